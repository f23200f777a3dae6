// The link engine at scale: a roamer trace at 50 nodes per km² (if the
// unit is the metre), range 250, and side by side at 2,000 nodes of the
// same density a plain scan of all node pairs with the same exact solver.
//
//   build/bench/links_bench            100,000 nodes over 900 s
//   build/bench/links_bench --quick    a small run, for a smoke test
//   build/bench/links_bench --nodes N --end T --threads K
#include "link_pieces.h"
#include "link_finder.h"
#include "link_stats.h"
#include "worker_pool.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A parsed scenario. initial is indexed by node number and holds the leg each node is on before
// its first setdest; legs pairs a node with each later leg, in the order of the script's lines.
struct Trace {
    std::vector<mobstat::Leg> initial;
    std::vector<std::pair<std::int32_t, mobstat::Leg>> legs; // in order of start
    double end = 0.0;
};

// Runs roamer and turns its script into legs.
Trace roamerTrace(int nodes, double side, double end)
{
    char command[512];
    std::snprintf(command, sizeof command, "%s %d %.3f %.3f %.3f 10 5 30 10 N", LINKS_BENCH_ROAMER,
                  nodes, side, side, end);
    std::FILE* in = popen(command, "r");
    if (!in) {
        std::perror("roamer");
        std::exit(1);
    }
    Trace trace;
    trace.end = end;
    // The leg each node is on at this point of the script: position lines fill it in, and each
    // setdest replaces the node's entry.
    std::vector<mobstat::Leg> last;
    char line[512];
    while (std::fgets(line, sizeof line, in)) {
        int node = 0;
        char axis = 0;
        double value = 0, t = 0, x = 0, y = 0, speed = 0;
        if (std::sscanf(line, "$node_(%d) set %c_ %lf", &node, &axis, &value) == 3) {
            if (static_cast<std::size_t>(node) >= last.size())
                last.resize(static_cast<std::size_t>(node) + 1);
            // From and to get the same value, so the node rests at its start until a setdest moves
            // it. Another axis, such as Z, changes no coordinate.
            mobstat::Leg& leg = last[static_cast<std::size_t>(node)];
            if (axis == 'X')
                leg.fromX = leg.toX = value;
            else if (axis == 'Y')
                leg.fromY = leg.toY = value;
        } else if (std::sscanf(line, "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf", &t, &node, &x, &y,
                               &speed) == 5) {
            // The first setdest freezes the starting positions, before the code below overwrites
            // an entry of last. This relies on all position lines coming ahead of the first
            // setdest.
            if (trace.initial.empty())
                trace.initial = last;
            // The old leg is evaluated at t before it is replaced: a setdest that comes before
            // arrival must start from the point reached so far, or the node would jump to its old
            // destination.
            mobstat::Leg& leg = last[static_cast<std::size_t>(node)];
            double px, py;
            mobstat::positionAt(leg, t, px, py);
            const double length = std::hypot(x - px, y - py);
            // A leg that stays put, arriving as it starts. It is kept as is for speed 0 or length
            // 0, which also avoids a division by zero. Otherwise 50 units at speed 10 from t = 100
            // give an arrival at 110.
            leg = mobstat::Leg{t, t, px, py, px, py};
            if (speed > 0 && length > 0) {
                leg.arrive = t + length / speed;
                leg.toX = x;
                leg.toY = y;
            }
            trace.legs.push_back({node, leg});
        }
    }
    pclose(in);
    // A script without a single setdest never took the copy inside the loop.
    if (trace.initial.empty())
        trace.initial = last;
    return trace;
}

// The timings and results of one pass. finderSeconds runs up to the last event and includes
// statsSeconds, the time spent handing events to the statistics; runScan fills in only seconds and
// changes.
struct EngineRun {
    double seconds = 0.0;
    double finderSeconds = 0.0;
    double statsSeconds = 0.0;
    std::int64_t changes = 0;
    mobstat::LinkFigures figures;
};

// The finder and the statistics as the analyser drives them: legs in
// order, the events asked for as the trace time advances.
EngineRun runEngine(const Trace& trace, unsigned threads, bool withStats, int samples = 1000)
{
    const auto start = Clock::now();
    // Declared before the finder and the statistics, which are given its address, so that it is
    // destroyed after them.
    mobstat::WorkerPool pool; // shared by the finder and the statistics, as in the analyser
    std::string error;
    if (!pool.startFor(threads, error))
        std::fprintf(stderr, "links_bench: %s\n", error.c_str());
    // Range and inclusive keep their defaults here, while runScan spells its rule out; the two
    // must describe the same links, or the comparison of change counts in main fails.
    mobstat::LinkSettings settings;
    settings.pool = &pool;
    mobstat::LinkFinder finder(trace.initial, settings);
    // The samples start at 0 with a step of end / samples: 900 s and 1000 samples give 0.9 s, and
    // samples = 1 gives a step of the whole span, hence the 2 samples main prints.
    mobstat::LinkStats stats(static_cast<std::int32_t>(trace.initial.size()), settings.range, settings.inclusive, 0.0,
                             trace.end, {0.0, trace.end / samples}, nullptr, &pool);
    std::vector<mobstat::LinkEvent> events;
    EngineRun run;
    auto consume = [&] {
        // Links already up at time 0 are the starting state, not changes; runScan filters the same
        // way.
        for (const mobstat::LinkEvent& e : events)
            run.changes += e.time > 0.0;
        if (withStats) {
            const auto t = Clock::now();
            stats.add(events);
            run.statsSeconds += secondsSince(t);
        }
        events.clear();
    };
    // The last time events were asked for. Legs that share a start are all added before the next
    // request: starts of 0, 0, 12.5, 12.5 and 20 lead to requests at 12.5 and 20 only, each made
    // before the first leg of that time is added.
    double asked = 0.0;
    for (const auto& [node, leg] : trace.legs) {
        if (leg.start > asked) {
            finder.take(leg.start, events);
            consume();
            asked = leg.start;
        }
        finder.addLeg(node, leg);
    }
    // Collects what is left up to the end of the trace; without the second consume these events
    // would be neither counted nor passed to the statistics.
    finder.finish(trace.end, events);
    consume();
    run.finderSeconds = secondsSince(start);
    if (withStats)
        stats.finish(run.figures);
    run.seconds = secondsSince(start);
    return run;
}

// Every pair of nodes, every common piece, no grid.
EngineRun runScan(const Trace& trace)
{
    const auto start = Clock::now();
    const std::size_t n = trace.initial.size();
    // Each node's legs, the initial one first. They stay in order of start because trace.legs is,
    // and the loop below needs that to find where each leg ends.
    std::vector<std::vector<mobstat::Leg>> legs(n);
    for (std::size_t i = 0; i < n; ++i)
        legs[i].push_back(trace.initial[i]);
    for (const auto& [node, leg] : trace.legs)
        legs[static_cast<std::size_t>(node)].push_back(leg);
    const mobstat::EventSpan span{0.0, trace.end, true};
    std::vector<std::vector<mobstat::Segment>> segments(n);
    // A leg holds until the next leg of the same node starts, even if the node arrived earlier and
    // is waiting; the last leg has no successor and gets infinity.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < legs[i].size(); ++j)
            mobstat::appendSegments(legs[i][j], legs[i][j].start,
                                    j + 1 < legs[i].size() ? legs[i][j + 1].start
                                                           : std::numeric_limits<double>::infinity(),
                                    span, segments[i]);
    // The range is given squared, 62,500 for 250.
    const mobstat::LinkRule rule{250.0 * 250.0, false};
    std::vector<mobstat::PairEvent> events;
    EngineRun run;
    for (std::size_t a = 0; a < n; ++a) {
        // Starting at a + 1 visits each unordered pair once: 1,999,000 pairs for 2,000 nodes.
        for (std::size_t b = a + 1; b < n; ++b) {
            mobstat::pairLinkEvents(segments[a].data(), segments[a].size(), segments[b].data(),
                                    segments[b].size(), static_cast<std::int32_t>(a),
                                    static_cast<std::int32_t>(b), rule, span, events);
            for (const mobstat::PairEvent& e : events)
                run.changes += e.time > 0.0;
            events.clear();
        }
    }
    run.seconds = secondsSince(start);
    return run;
}

double peakMegabytes()
{
    // ru_maxrss is in KiB on Linux and is a high-water mark for the whole process: it never falls,
    // so a reading also covers all earlier work.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    int nodes = 100000;
    double end = 900;
    int scanNodes = 2000;
    unsigned threads = 0;
    // Options apply from left to right: --nodes after --quick overrides its 400, while --quick
    // after --nodes discards the given number. An option lacking its value ends in the usage
    // message.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            nodes = 400;
            end = 100;
            scanNodes = 100;
        } else if (!std::strcmp(argv[i], "--nodes") && i + 1 < argc) {
            nodes = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--end") && i + 1 < argc) {
            end = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: links_bench [--quick] [--nodes N] [--end T] [--threads K]\n");
            return 2;
        }
    }
    // 50 nodes per 1,000,000 square units: 44,721 wide for 100,000 nodes.
    auto sideFor = [](int count) { return std::sqrt(count / 50e-6); };

    std::printf("link engine, range 250, roamer <n> <side> <side> <end> 10 5 30 10 N, %u threads\n\n",
                mobstat::resolveThreads(threads));
    // The scan and the engine share this one trace, so their counts can be compared exactly. 2,000
    // nodes at this density need a side of about 6,325.
    const Trace small = roamerTrace(scanNodes, sideFor(scanNodes), end);
    const EngineRun scan = runScan(small);
    const EngineRun engineSmall = runEngine(small, threads, false);
    if (scan.changes != engineSmall.changes) {
        std::fprintf(stderr, "the scan and the engine disagree: %lld and %lld link changes\n",
                     static_cast<long long>(scan.changes), static_cast<long long>(engineSmall.changes));
        return 1;
    }
    // Time per link change lets runs of different size be compared; the floor of 1 keeps a trace
    // without changes from dividing by zero.
    const double scanPer = scan.seconds / static_cast<double>(std::max<std::int64_t>(scan.changes, 1));
    const double enginePer =
        engineSmall.seconds / static_cast<double>(std::max<std::int64_t>(engineSmall.changes, 1));
    std::printf("%d nodes, side %.0f, %.0f s: %lld link changes\n", scanNodes, sideFor(scanNodes), end,
                static_cast<long long>(scan.changes));
    std::printf("  plain scan of all pairs  %8.3f s  %8.1f ns per link change\n", scan.seconds,
                scanPer * 1e9);
    std::printf("  engine (finder only)     %8.3f s  %8.1f ns per link change\n", engineSmall.seconds,
                enginePer * 1e9);
    std::printf("  ratio scan / engine per link change: %.1f\n\n", scanPer / enginePer);

    const auto readStart = Clock::now();
    const Trace big = roamerTrace(nodes, sideFor(nodes), end);
    const double readSeconds = secondsSince(readStart);
    const double before = peakMegabytes();
    // The full run first, so that the peak memory is its own.
    const EngineRun full = runEngine(big, threads, true);
    const double peak = peakMegabytes();
    const EngineRun finderOnly = runEngine(big, threads, false);
    // Same work with the fewest samples: the gap to the full run shows what the sampling costs.
    const EngineRun fewSamples = runEngine(big, threads, true, 1);
    std::printf("%d nodes, side %.0f, %.0f s (%zu legs, generated and parsed in %.1f s, %.0f MB)\n",
                nodes, sideFor(nodes), end, big.legs.size(), readSeconds, before);
    std::printf("  link changes                %lld\n", static_cast<long long>(full.changes));
    std::printf("  finder + figures            %7.3f s  %6.2f M link changes/s\n", full.seconds,
                static_cast<double>(full.changes) / full.seconds / 1e6);
    // Finishing is the time after finderSeconds was taken, which is the final statistics call.
    std::printf("    of which adding events    %7.3f s, finishing %.3f s\n", full.statsSeconds,
                full.seconds - full.finderSeconds);
    std::printf("  peak memory                 %7.0f MB (the parsed legs included)\n", peak);
    std::printf("  finder alone                %7.3f s  %6.2f M link changes/s\n", finderOnly.seconds,
                static_cast<double>(finderOnly.changes) / finderOnly.seconds / 1e6);
    std::printf("  finder + figures, 2 samples %7.3f s\n", fewSamples.seconds);
    // This side of the ratio includes the statistics, while the scan's cost comes from the small
    // trace and has none.
    const double bigPer = full.seconds / static_cast<double>(std::max<std::int64_t>(full.changes, 1));
    std::printf("  ratio per link change, %d-node scan / this run (finder + figures): %.1f\n",
                scanNodes, scanPer / bigPer);
    std::printf("  mean degree %.3f, mean link duration %.2f s, %lld pairs ever linked, "
                "largest component %.4f, connected %.3f\n",
                full.figures.meanDegree, full.figures.durationMean,
                static_cast<long long>(full.figures.pairsEverLinked), full.figures.largestFraction,
                full.figures.connectedFraction);
    // Turning the statistics on must not alter what the finder reports.
    return full.changes == finderOnly.changes ? 0 : 1;
}
