// The god table benchmark of mobstat: the time and peak memory of
// mobstat --ns2-god on the 100-node, 900-second scenario of
//
//   roamer 100 1000 1000 900 10 5 30 10 N        (range 250)
//
// and, on the same link events, the incremental hop counts against a
// plain recomputation of all pairs (a breadth-first search from every
// node) after every instant, both measured in this run.
//
//   build/bench/god_bench            the scenario above
//   build/bench/god_bench --quick    20 nodes for 100 s, a smoke run that judges nothing
//
// The trace and the outputs go to scratch files (TMPDIR, else /tmp),
// removed at the end. mobstat runs three times and the best time counts,
// since other work on the machine only ever adds time.
#include "god_table.h"

#include <algorithm>
#include "child_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Run;

Run run(const std::vector<std::string>& args, const std::string& outPath)
{
    return bench::run(args, outPath.c_str());
}

std::string scratch(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/god_bench-" + name + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

// The value after `label` in the merged trace's closing statistics.
long long statistic(const std::string& path, const std::string& label)
{
    std::ifstream in(path);
    std::string line;
    long long value = -1;
    while (std::getline(in, line))
        if (line.rfind(label, 0) == 0)
            value = std::atoll(line.c_str() + label.size());
    return value;
}

// The link events of the "i j up down" intervals mobstat --links writes,
// in time order; a link alive at the end has the end as its down, which
// is no event.
std::vector<mobstat::LinkEvent> linkEvents(const std::string& path, double end)
{
    std::vector<mobstat::LinkEvent> events;
    std::ifstream in(path);
    int a = 0, b = 0;
    double up = 0, down = 0;
    while (in >> a >> b >> up >> down) {
        events.push_back({up, a, b, true});
        if (down < end)
            events.push_back({down, a, b, false});
    }
    std::stable_sort(events.begin(), events.end(), [](const mobstat::LinkEvent& x, const mobstat::LinkEvent& y) {
        if (x.time != y.time)
            return x.time < y.time;
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    return events;
}

// Each instant's events: [first, last) of `events`.
template <class Apply>
void forEachInstant(const std::vector<mobstat::LinkEvent>& events, Apply apply)
{
    for (std::size_t first = 0; first < events.size();) {
        std::size_t last = first;
        while (last < events.size() && events[last].time == events[first].time)
            ++last;
        apply(events.data() + first, events.data() + last);
        first = last;
    }
}

// The plain way: after every instant a breadth-first search from every
// node; returns the number of changed pairs i < j over all instants after
// the first.
long long recomputeEveryInstant(int n, const std::vector<mobstat::LinkEvent>& events)
{
    std::vector<std::vector<int>> neighbours(static_cast<std::size_t>(n));
    std::vector<std::uint16_t> before(static_cast<std::size_t>(n) * n, 0xffff), after(before.size());
    std::vector<int> queue;
    long long changes = 0;
    bool first = true;
    forEachInstant(events, [&](const mobstat::LinkEvent* e, const mobstat::LinkEvent* last) {
        for (; e != last; ++e) {
            auto& na = neighbours[static_cast<std::size_t>(e->a)];
            auto& nb = neighbours[static_cast<std::size_t>(e->b)];
            if (e->up) {
                na.push_back(e->b);
                nb.push_back(e->a);
            } else {
                na.erase(std::find(na.begin(), na.end(), e->b));
                nb.erase(std::find(nb.begin(), nb.end(), e->a));
            }
        }
        std::fill(after.begin(), after.end(), 0xffff);
        for (int s = 0; s < n; ++s) {
            std::uint16_t* row = &after[static_cast<std::size_t>(s) * n];
            row[s] = 0;
            queue.assign(1, s);
            for (std::size_t k = 0; k < queue.size(); ++k)
                for (int w : neighbours[static_cast<std::size_t>(queue[k])])
                    if (row[w] == 0xffff) {
                        row[w] = static_cast<std::uint16_t>(row[queue[k]] + 1);
                        queue.push_back(w);
                    }
        }
        if (!first)
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j)
                    changes += after[static_cast<std::size_t>(i) * n + j] != before[static_cast<std::size_t>(i) * n + j];
        first = false;
        before.swap(after);
    });
    return changes;
}

long long incremental(int n, const std::vector<mobstat::LinkEvent>& events)
{
    mobstat::GodTable table;
    mobstat::initGodTable(table, n);
    std::vector<mobstat::HopChange> changed;
    long long changes = 0;
    bool first = true;
    forEachInstant(events, [&](const mobstat::LinkEvent* e, const mobstat::LinkEvent* last) {
        changed.clear();
        mobstat::applyInstant(table, e, last, changed);
        if (!first)
            changes += static_cast<long long>(changed.size());
        first = false;
    });
    return changes;
}

template <class F>
double timed(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::vector<std::string> args = quick ? std::vector<std::string>{"20", "1000", "1000", "100", "10", "5",
                                                                             "30", "10", "N"}
                                                : std::vector<std::string>{"100", "1000", "1000", "900", "10", "5",
                                                                           "30", "10", "N"};
    const int nodes = std::atoi(args[0].c_str());
    const double end = std::atof(args[3].c_str());
    const std::string trace = scratch("trace"), merged = scratch("merged"), links = scratch("links");
    std::vector<std::string> roamer{GOD_BENCH_ROAMER};
    roamer.insert(roamer.end(), args.begin(), args.end());
    std::string shown;
    for (std::size_t k = 1; k < roamer.size(); ++k)
        shown += " " + roamer[k];
    std::printf("roamer%s, mobstat --ns2-god -r 250\n", shown.c_str());

    const Run generated = run(roamer, trace);
    Run best;
    best.seconds = 1e300;
    for (int round = 0; round < 3; ++round) {
        const Run r = run({GOD_BENCH_MOBSTAT, "--ns2-god", "-r", "250", trace}, merged);
        if (r.status != 0) {
            best = r;
            break;
        }
        if (r.seconds < best.seconds)
            best = r;
    }
    const Run linked = run({GOD_BENCH_MOBSTAT, "--links", links, "-r", "250", trace}, "/dev/null");
    if (generated.status != 0 || best.status != 0 || linked.status != 0) {
        std::fprintf(stderr, "god_bench: roamer exited with %d, mobstat with %d and %d\n", generated.status,
                     best.status, linked.status);
        return 1;
    }
    const long long routeChanges = statistic(merged, "# Route Changes: ");
    const long long linkChanges = statistic(merged, "# Link Changes: ");
    std::printf("link changes                  %10lld\n", linkChanges);
    std::printf("timed god lines               %10lld\n", routeChanges);
    std::printf("mobstat --ns2-god             %10.3f s   (goal under 1 s)\n", best.seconds);
    std::printf("mobstat peak memory           %10.1f MiB\n", static_cast<double>(best.peakKiB) / 1024.0);

    // The hop counts alone, on the same link events, both ways.
    const std::vector<mobstat::LinkEvent> events = linkEvents(links, end);
    long long fast = 0, plain = 0;
    const double fastSeconds = timed([&] { fast = incremental(nodes, events); });
    const double plainSeconds = timed([&] { plain = recomputeEveryInstant(nodes, events); });
    std::printf("hop counts, kept up to date   %10.3f s\n", fastSeconds);
    std::printf("hop counts, all pairs again   %10.3f s   after every instant\n", plainSeconds);
    std::printf("ratio, again / kept           %10.1f\n", plainSeconds / fastSeconds);
    unlink(trace.c_str());
    unlink(merged.c_str());
    unlink(links.c_str());
    if (fast != plain || fast != routeChanges) {
        std::fprintf(stderr, "god_bench: %lld changes kept up to date, %lld recomputed, %lld in the trace\n", fast,
                     plain, routeChanges);
        return 1;
    }
    return 0;
}
