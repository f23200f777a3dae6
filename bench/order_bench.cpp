// The cost of traces out of time order for mobstat: one large roamer
// trace read in order, a little out of order (neighbouring events
// swapped, as zigwalk's 10- and 12-decimal times can be: the reorder
// window), wholly shuffled (the index), and in order from a pipe (the
// window again), each against the trace in order from a file, measured
// side by side in one run, with the peak memory of each.
//
//   build/bench/order_bench            roamer 100000 1000 1000 300 10 5 5 5 N
//   build/bench/order_bench --quick    2,000 nodes, a smoke run that judges nothing
//
// The traces go to scratch files (TMPDIR, else /tmp), removed at the end.
// Each run is made twice and the better time counts.
#include "child_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using bench::best;
using bench::run;
using bench::Run;

namespace {

std::string scratch(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/order_bench-" + name + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(std::move(l));
    return lines;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path);
    for (const std::string& l : lines)
        out << l << '\n';
}

// The event lines shuffled among their places (reach 0), or each swapped
// with one of the next `reach` event lines.
std::vector<std::string> reordered(std::vector<std::string> lines, std::size_t reach)
{
    std::vector<std::size_t> events;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("$ns_", 0) == 0)
            events.push_back(i);
    std::mt19937 random(17);
    std::vector<std::size_t> order = events;
    if (reach == 0)
        std::shuffle(order.begin(), order.end(), random);
    else
        for (std::size_t k = 0; k + 1 < order.size(); k += 2)
            std::swap(order[k], order[std::min(order.size() - 1, k + 1 + random() % reach)]);
    std::vector<std::string> out = lines;
    for (std::size_t k = 0; k < events.size(); ++k)
        out[events[k]] = lines[order[k]];
    return out;
}

struct Case {
    const char* name;
    std::string trace;
    bool pipe;
};

Run measure(const std::vector<std::string>& mode, const Case& c)
{
    std::vector<std::string> args;
    if (c.pipe) {
        std::string command = "cat '" + c.trace + "' | '" ORDER_BENCH_MOBSTAT "'";
        for (const std::string& m : mode)
            command += " " + m;
        args = {"/bin/sh", "-c", command + " -"};
    } else {
        args = {ORDER_BENCH_MOBSTAT};
        args.insert(args.end(), mode.begin(), mode.end());
        args.push_back(c.trace);
    }
    return best(run(args, "/dev/null"), run(args, "/dev/null"));
}

} // namespace

int main(int argc, char* argv[])
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string nodes = quick ? "2000" : "100000";
    const std::string sorted = scratch("sorted"), little = scratch("little"), shuffled = scratch("shuffled");
    const Run gen = run({ORDER_BENCH_ROAMER, nodes, "1000", "1000", "300", "10", "5", "5", "5", "N"}, sorted.c_str());
    if (gen.status != 0) {
        std::fprintf(stderr, "order_bench: roamer exited with %d\n", gen.status);
        return 1;
    }
    // The reordered traces are made by a child of their own: the memory
    // of the lines would count in the peak of every later child.
    const pid_t maker = fork();
    if (maker == 0) {
        const std::vector<std::string> lines = linesOf(sorted);
        writeLines(little, reordered(lines, 3));
        writeLines(shuffled, reordered(lines, 0));
        std::printf("roamer %s 1000 1000 300 10 5 5 5 N: %zu lines\n", nodes.c_str(), lines.size());
        std::fflush(stdout);
        _exit(0);
    }
    int made = -1;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) {
        std::fprintf(stderr, "order_bench: the reordered traces could not be made\n");
        return 1;
    }

    const Case cases[] = {
        {"in order, from a file", sorted, false},
        {"in order, from a pipe (window)", sorted, true},
        {"a little out of order (window)", little, false},
        {"shuffled (index)", shuffled, false},
    };
    // The reading and the writing, where the order costs; the link
    // analysis after the first pass is the same for every order.
    const std::vector<std::vector<std::string>> modes = {
        {"--no-links", "--end", "300"}, {"--no-links"}, {"--cut", "150"}};
    const int status = bench::printModeTable("order_bench", modes, cases, measure, 34, 2);
    unlink(sorted.c_str());
    unlink(little.c_str());
    unlink(shuffled.c_str());
    return status;
}
