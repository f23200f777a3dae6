// How the programs scale: the cost of one trace line at 10 to 1,000,000
// nodes, the cost of formatting trace lines against snprintf, and the
// peak memory per node of a 1,000,000-node run. Everything is written to
// a stream that discards it; the figures come from one run, side by side.
//
//   build/bench/scale_bench            the full run (under a minute)
//   build/bench/scale_bench --quick    smaller sizes, for a smoke run
//   build/bench/scale_bench --against DIR
//                                      the full run, then the whole programs
//                                      in DIR against this build's (bench/run
//                                      builds an earlier commit for it)
#include "event_loop.h"
#include "memory_sink.h"
#include "random_direction.h"
#include "random_waypoint.h"
#include "side_by_side.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stream that throws its bytes away, counting the lines.
using Sink = testing_support::MemorySink;
using testing_support::openSink;

scenario::ScenarioParameters waypointParameters(int numNodes, double endTime)
{
    scenario::ScenarioParameters p;
    p.numNodes = numNodes;
    p.maxX = 1000;
    p.maxY = 1000;
    p.endTime = endTime;
    p.speedMean = 10;
    p.speedDelta = 5;
    p.pauseMean = 30;
    p.pauseDelta = 10;
    p.output = scenario::ns2Mode;
    return p;
}

scenario::TraceWriter writer;

struct LoopFigures {
    long long lines = 0;     // trace lines written by the event loop
    double seconds = 0;      // time spent in the event loop
    double placeSeconds = 0; // time spent placing the nodes
    long long placeLines = 0;
};

// Places the nodes, then runs the event loop on its own clock, with the
// scheduler's index the programs choose for the node count.
template <class Model, class Queue>
LoopFigures runLoopOn(const scenario::ScenarioParameters& p, unsigned seed)
{
    Model::configure(p);
    Sink sink;
    std::FILE* f = openSink(sink);
    scenario::initTraceWriter(writer, f);
    std::srand(seed);
    scenario::NodeTable table;
    Queue queue;
    if (!scenario::createNodeTable(table, p.numNodes) ||
        !scenario::createEventQueue(queue, p.numNodes)) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    scenario::Run run = scenario::makeRun<Model>(p, writer);
    LoopFigures figures;
    auto start = Clock::now();
    scenario::placeNodes<Model>(run, table);
    scenario::flushTrace(writer);
    figures.placeSeconds = secondsSince(start);
    figures.placeLines = sink.lines;
    start = Clock::now();
    scenario::runEvents<Model>(run, table, queue);
    scenario::flushTrace(writer);
    figures.seconds = secondsSince(start);
    figures.lines = sink.lines - figures.placeLines;
    scenario::releaseEventQueue(queue);
    scenario::releaseNodeTable(table);
    std::fclose(f);
    return figures;
}

template <class Model>
LoopFigures runLoop(const scenario::ScenarioParameters& p, unsigned seed)
{
    return scenario::usesCalendarQueue(p.numNodes)
               ? runLoopOn<Model, scenario::CalendarQueue>(p, seed)
               : runLoopOn<Model, scenario::EventQueue>(p, seed);
}

// The end time that gives about targetLines event lines at numNodes
// nodes, from the rate of events per node and time unit at 1,000 nodes.
template <class Model>
double endTimeFor(int numNodes, long long targetLines)
{
    static double rate = 0;
    if (rate == 0) {
        const double calibrationEnd = 20000;
        LoopFigures f = runLoop<Model>(waypointParameters(1000, calibrationEnd), 7);
        rate = static_cast<double>(f.lines - 1000) / (1000 * calibrationEnd);
    }
    const double afterStart = static_cast<double>(targetLines - numNodes);
    return afterStart > 0 ? afterStart / (numNodes * rate) : 0;
}

// Each node count runs `rounds` times, the counts taking turns, and the
// fastest round counts: other work on the machine only ever adds time.
template <class Model>
double reportLoopCosts(const char* name, const std::vector<int>& counts, long long targetLines,
                       int rounds)
{
    std::printf("\nCost per trace line, %s, NS2 mode (arena 1000 x 1000, speed 10 +- 5, pause 30 "
                "+- 10), best of %d:\n",
                name, rounds);
    std::printf("  %9s %10s %10s %12s %16s\n", "nodes", "end time", "lines", "ns / line",
                "placing ns/line");
    std::vector<double> endTimes;
    for (int n : counts)
        endTimes.push_back(endTimeFor<Model>(n, targetLines));
    std::vector<LoopFigures> best(counts.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < counts.size(); ++i) {
            LoopFigures f =
                runLoop<Model>(waypointParameters(counts[i], endTimes[i]), 12345 + round);
            if (round == 0 || f.seconds / static_cast<double>(f.lines) <
                                  best[i].seconds / static_cast<double>(best[i].lines))
                best[i] = f;
        }
    double smallest = 1e300;
    double largest = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const LoopFigures& f = best[i];
        const double perLine = f.seconds * 1e9 / static_cast<double>(f.lines);
        smallest = std::min(smallest, perLine);
        largest = std::max(largest, perLine);
        std::printf("  %9d %10.1f %10lld %12.1f %16.1f\n", counts[i], endTimes[i], f.lines,
                    perLine, f.placeSeconds * 1e9 / static_cast<double>(f.placeLines));
    }
    const double ratio = largest / smallest;
    std::printf("  ratio largest / smallest: %.2f (at most 2: %s)\n", ratio,
                ratio <= 2 ? "met" : "NOT MET");
    return ratio;
}

// The values of one leg line.
struct LegValues {
    double t;
    int node;
    double x;
    double y;
    double speed;
};

// snprintf into a buffer that is handed on in blocks, as the project's is.
double timeSnprintf(const std::vector<LegValues>& values, int digits, Sink& sink)
{
    std::FILE* f = openSink(sink);
    static char buffer[scenario::traceBufferSize + scenario::maxTraceLine];
    std::size_t used = 0;
    const auto start = Clock::now();
    for (const auto& v : values) {
        used += static_cast<std::size_t>(
            std::snprintf(buffer + used, sizeof buffer - used,
                          "$ns_ at %.*f \"$node_(%d) setdest %.*f %.*f %.*f\"\n", digits, v.t,
                          v.node, digits, v.x, digits, v.y, digits, v.speed));
        if (used >= scenario::traceBufferSize) {
            std::fwrite(buffer, 1, used, f);
            used = 0;
        }
    }
    std::fwrite(buffer, 1, used, f);
    std::fflush(f);
    const double seconds = secondsSince(start);
    std::fclose(f);
    return seconds;
}

// The digits are a constant, as they are in the programs.
template <int Digits>
double timeTraceWriter(const std::vector<LegValues>& values, Sink& sink)
{
    std::FILE* f = openSink(sink);
    scenario::initTraceWriter(writer, f);
    const auto start = Clock::now();
    for (const auto& v : values)
        scenario::writeLegLine(writer, scenario::ns2Mode, Digits, v.t, v.node, v.x, v.y, v.speed);
    scenario::flushTrace(writer);
    const double seconds = secondsSince(start);
    std::fclose(f);
    return seconds;
}

double reportFormatting(int lines, int rounds)
{
    std::vector<LegValues> values(static_cast<std::size_t>(lines));
    std::srand(99);
    for (auto& v : values) {
        v.t = scenario::unitDraw() * 900;
        v.node = static_cast<int>(scenario::unitDraw() * 999999);
        v.x = scenario::unitDraw() * 1000;
        v.y = scenario::unitDraw() * 1000;
        v.speed = scenario::unitDraw() * 10 + 5;
    }
    std::printf("\nFormatting %d leg lines (\"$ns_ at %%.Nf \\\"$node_(%%d) setdest %%.Nf %%.Nf "
                "%%.Nf\\\"\\n\"), best of %d:\n",
                lines, rounds);
    std::printf("  %8s %14s %14s %8s\n", "digits", "snprintf ns", "scenario ns", "ratio");
    double worst = 1e300;
    for (int digits : {12, 10}) {
        double theirs = 1e300;
        double mine = 1e300;
        for (int round = 0; round < rounds; ++round) {
            Sink a;
            Sink b;
            theirs = std::min(theirs, timeSnprintf(values, digits, a));
            mine = std::min(mine, digits == 12 ? timeTraceWriter<12>(values, b)
                                               : timeTraceWriter<10>(values, b));
            if (a.bytes != b.bytes || a.lines != b.lines) {
                std::printf("  the two formatters wrote different text\n");
                return 0;
            }
        }
        const double ratio = theirs / mine;
        worst = std::min(worst, ratio);
        std::printf("  %8d %14.1f %14.1f %8.2f\n", digits, theirs * 1e9 / lines,
                    mine * 1e9 / lines, ratio);
    }
    std::printf("  snprintf / scenario: %.2f at least (at least 3: %s)\n", worst,
                worst >= 3 ? "met" : "NOT MET");

    // What a line costs at the least, whatever the scheduler and the
    // memory layout: its formatting and its draws, each measured alone.
    // In roamer a leg line (three draws) and a stop line (one draw, for
    // the pause) take turns.
    double leg = 1e300;
    double stop = 1e300;
    double draws = 1e300;
    for (int round = 0; round < rounds; ++round) {
        Sink a;
        leg = std::min(leg, timeTraceWriter<12>(values, a));
        Sink b;
        std::FILE* f = openSink(b);
        scenario::initTraceWriter(writer, f);
        auto start = Clock::now();
        for (const auto& v : values)
            scenario::writeStopLine(writer, v.t, v.node, v.x, v.y);
        scenario::flushTrace(writer);
        stop = std::min(stop, secondsSince(start));
        std::fclose(f);
        start = Clock::now();
        double sum = 0;
        for (int i = 0; i < lines; ++i)
            sum += scenario::unitDraw();
        draws = std::min(draws, secondsSince(start) + (sum < 0 ? 1 : 0));
    }
    const double perLine = 1e9 / lines;
    std::printf("  a roamer line's formatting and draws alone: formatting a leg line %.1f and a stop line %.1f, one "
                "draw %.1f: (%.1f + %.1f) / 2 + 2 x %.1f = %.1f ns\n",
                leg * perLine, stop * perLine, draws * perLine, leg * perLine, stop * perLine,
                draws * perLine, ((leg + stop) / 2 + 2 * draws) * perLine);
    return worst;
}

// Checks that both formatters give the same bytes for the same values.
bool sameText(int lines)
{
    std::srand(5);
    std::string mine;
    std::string theirs;
    for (int i = 0; i < lines; ++i) {
        const double t = scenario::unitDraw() * 900;
        const double x = scenario::unitDraw() * 1000;
        const double y = scenario::unitDraw() * 1000;
        char line[512];
        std::snprintf(line, sizeof line, "$ns_ at %.12f \"$node_(%d) setdest %.12f %.12f %.12f\"\n",
                      t, i, x, y, 0.0);
        theirs += line;
        scenario::initTraceWriter(writer, nullptr);
        scenario::writeStopLine(writer, t, i, x, y);
        mine.append(writer.buffer, writer.used);
    }
    return mine == theirs;
}

// Runs a whole scenario in a fresh process, which reports its peak
// resident memory (VmHWM, counted from its exec on) in bytes.
long long peakMemory(const char* self, int numNodes, double endTime)
{
    return bench::peakFromCommand(std::string("'") + self + "' --memory-child " +
                                  std::to_string(numNodes) + " " + std::to_string(endTime));
}

int memoryChild(int numNodes, double endTime)
{
    std::FILE* devNull = std::fopen("/dev/null", "w");
    scenario::initTraceWriter(writer, devNull);
    if (scenario::runScenario<roamer::RandomWaypoint>(waypointParameters(numNodes, endTime), 1,
                                                      writer, stderr) != 0)
        return 1;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1)
            break;
    std::fclose(status);
    std::printf("%lld\n", kib);
    return kib > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(std::atoi(argv[2]), std::atof(argv[3]));
    if (argc >= 2 && std::strcmp(argv[1], "--floor-child") == 0)
        return bench::floorChild(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--peak-child") == 0)
        return bench::peakChild(argc, argv);
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    // --against DIR: the whole programs in DIR (an earlier build) against
    // this build's, after the figures below.
    const char* against = argc == 3 && std::strcmp(argv[1], "--against") == 0 ? argv[2] : nullptr;
    zigwalk::initAngles();

    const std::vector<int> counts =
        quick ? std::vector<int>{10, 1000} : std::vector<int>{10, 1000, 100000, 1000000};
    const long long targetLines = quick ? 20000 : 4000000;
    const int rounds = quick ? 1 : 2;
    std::printf("scale_bench: %s run\n", quick ? "quick" : "full");
    const double roamerRatio =
        reportLoopCosts<roamer::RandomWaypoint>("roamer", counts, targetLines, rounds);
    const double zigwalkRatio =
        reportLoopCosts<zigwalk::RandomDirection>("zigwalk", counts, targetLines, rounds);

    if (!sameText(10000)) {
        std::printf("\nThe formatter and snprintf disagree.\n");
        return 1;
    }
    const double formatRatio = reportFormatting(quick ? 20000 : 500000, rounds);

    const int memoryNodes = quick ? 10000 : 1000000;
    const long long one = peakMemory(argv[0], 1, 100);
    const long long many = peakMemory(argv[0], memoryNodes, 100);
    std::printf("\nPeak memory of a whole roamer run to end time 100 (resident, VmHWM):\n");
    std::printf("  1 node: %lld KiB; %d nodes: %lld KiB\n", one / 1024, memoryNodes,
                many / 1024);
    const bool calendar = scenario::usesCalendarQueue(memoryNodes);
    std::printf("  per node: %.1f bytes (node table %zu + scheduler index, %s, %.1f allocated)\n",
                static_cast<double>(many - one) / memoryNodes, sizeof(scenario::NodeState),
                calendar ? "calendar queue" : "tree",
                calendar ? static_cast<double>(scenario::calendarQueueBytes(
                               static_cast<std::size_t>(memoryNodes))) /
                               memoryNodes
                         : static_cast<double>(sizeof(scenario::EventQueueEntry)));

    // The quick run compares this build with itself, to try the code.
    const int compared =
        quick ? bench::compareBuilds(SCENARIO_PROGRAM_DIR, SCENARIO_PROGRAM_DIR, true)
              : against != nullptr ? bench::compareBuilds(against, SCENARIO_PROGRAM_DIR, false)
                                   : 0;

    const bool met = quick || (roamerRatio <= 2 && zigwalkRatio <= 2 && formatRatio >= 3);
    return met && one > 0 && many > 0 && compared == 0 ? 0 : 1;
}
