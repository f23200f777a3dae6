// The event loop's order, in-process, against the scan that defines it:
// from endTime + 1 look at nodes 0 .. n-1 in turn and take node i when the
// current time is >= nextTime[i] (highest number first among equal times)
// or > nextTime[i] (lowest first); stop when the time taken lies after the
// end time. Node 0's first event comes before any scan. The legs come from
// a stand-in model with scripted durations full of ties, zeros, an
// infinite and an undefined one. And placement, which stops at the first
// failed write.
#include "calendar_queue.h"
#include "event_loop.h"
#include "event_queue.h"
#include "memory_sink.h"
#include "node_table.h"
#include "random_waypoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const double infTime = std::numeric_limits<double>::infinity();
const double nanTime = std::numeric_limits<double>::quiet_NaN();

// Durations of the legs in the order they start, repeated.
const double legDurations[] = {1, 0, 2, 0, 1, 3, 0, 2, infTime, 1, 0, nanTime, 2, 1, 0, 0, 3};
constexpr int legDurationCount = sizeof legDurations / sizeof legDurations[0];

int legsStarted = 0;

double nextLegDuration() { return legDurations[legsStarted++ % legDurationCount]; }

// Writes a leg line (speed 1, so it differs from a stop line's speed 0)
// and returns the next scripted duration.
template <bool LowestFirst>
struct ScriptedModel {
    static constexpr scenario::ProgramVariant variant{
        .name = "scripted",
        .pauseArguments = "",
        .labelWidth = 11,
        .legDigits = 12,
        .initialHeadingInGnuplot = true,
        .lowestNodeFirst = LowestFirst,
        .skipsZeroPauses = false,
    };
    static void configure(const scenario::ScenarioParameters&) {}
    static const char* checkArena(const scenario::ScenarioParameters&) { return nullptr; }
    static unsigned clockSeed() { return 0; }
    static void adjustInitialPosition(double&, double&) {}
    static double startLeg(scenario::Run& run, scenario::NodeTable& t, int g)
    {
        scenario::writeLegLine(run.out, scenario::ns2Mode, 12, t.nodes[g].nextTime, g, 0, 0, 1);
        return nextLegDuration();
    }
};

struct Event {
    int node;
    double time;
    bool leg;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os)
{
    *os << (e.leg ? "leg " : "stop ") << e.node << " at " << e.time;
}

struct Case {
    int numNodes;
    double endTime;
    double pause;
    bool noPause;
    bool lowestFirst;
};

// Initial flags: nodes 1, 2 and 4 begin with a pause.
int initialFlag(int i) { return (i == 1 || i == 2 || i == 4) ? 1 : 0; }

std::vector<Event> referenceOrder(const Case& c)
{
    legsStarted = 0;
    std::vector<int> moving(c.numNodes);
    std::vector<double> next(c.numNodes, 0.0);
    for (int i = 0; i < c.numNodes; ++i)
        moving[i] = initialFlag(i);
    std::vector<Event> events;
    int current = 0;
    double currentTime = c.endTime;
    while (c.endTime >= currentTime) {
        const int g = current;
        if (moving[g] != 0 && !c.noPause) {
            moving[g] = 0;
            events.push_back({g, next[g], false});
            next[g] += c.pause;
        } else {
            moving[g] = 1;
            events.push_back({g, next[g], true});
            next[g] += nextLegDuration();
        }
        currentTime = c.endTime + 1;
        bool taken = false;
        for (int i = 0; i < c.numNodes; ++i) {
            if (c.lowestFirst ? currentTime > next[i] : currentTime >= next[i]) {
                current = i;
                currentTime = next[i];
                taken = true;
            }
        }
        // No node at or before endTime + 1 ends the run even where adding 1
        // leaves the end time unchanged (-inf here).
        if (!taken)
            break;
    }
    return events;
}

// The loop's order with either of the scheduler's queues.
template <bool LowestFirst, class Queue>
void loopOrder(const Case& c, std::vector<Event>& events)
{
    legsStarted = 0;
    scenario::NodeTable table;
    Queue queue;
    // Written through below: without them the test cannot go on.
    ASSERT_TRUE(scenario::createNodeTable(table, c.numNodes));
    ASSERT_TRUE(scenario::createEventQueue(queue, c.numNodes));
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    auto writer = std::make_unique<scenario::TraceWriter>();
    scenario::initTraceWriter(*writer, stream);
    scenario::ScenarioParameters p;
    p.numNodes = c.numNodes;
    p.endTime = c.endTime;
    p.output = scenario::ns2Mode;
    for (int i = 0; i < c.numNodes; ++i) {
        table.nodes[i] = {0, 0, 0, initialFlag(i)};
    }
    // Pause = unitDraw() * 0 + pause, whatever rand() gives.
    scenario::Run run{p, *writer, 0, 0, c.pause, 0, c.noPause};
    scenario::runEvents<ScriptedModel<LowestFirst>>(run, table, queue);
    EXPECT_TRUE(scenario::flushTrace(*writer));
    std::fclose(stream);
    scenario::releaseEventQueue(queue);
    scenario::releaseNodeTable(table);

    int node = 0;
    double time = 0;
    double x = 0;
    double y = 0;
    double speed = 0;
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::sscanf(line, "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf\"", &time, &node, &x,
                        &y, &speed) == 5) {
            events.push_back({node, time, speed != 0});
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    std::free(text);
}

template <bool LowestFirst, class Queue>
std::vector<Event> loopOrder(const Case& c)
{
    std::vector<Event> events;
    loopOrder<LowestFirst, Queue>(c, events);
    return events;
}

} // namespace

TEST(SchedulerOrder, MatchesTheDefiningScan)
{
    std::vector<Case> cases;
    for (bool lowestFirst : {false, true})
        for (int numNodes : {1, 2, 5})
            for (double endTime : {-1.0, 0.0, 4.0, 12.0, -infTime})
                for (double pause : {0.0, 1.0})
                    for (bool noPause : {false, true})
                        cases.push_back({numNodes, endTime, pause, noPause, lowestFirst});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lowestFirst ? "lowest" : "highest") + " first, " +
                     std::to_string(c.numNodes) + " nodes, end " + std::to_string(c.endTime) +
                     ", pause " + std::to_string(c.pause) + (c.noPause ? ", no pauses" : ""));
        const std::vector<Event> expected = referenceOrder(c);
        EXPECT_EQ((c.lowestFirst ? loopOrder<true, scenario::EventQueue>(c)
                                 : loopOrder<false, scenario::EventQueue>(c)),
                  expected);
        EXPECT_EQ((c.lowestFirst ? loopOrder<true, scenario::CalendarQueue>(c)
                                 : loopOrder<false, scenario::CalendarQueue>(c)),
                  expected);
        if (c.endTime >= 4) { // the scripted legs reach past time 0
            EXPECT_GT(expected.size(), static_cast<std::size_t>(c.numNodes) + 2);
        }
    }
}

// An undefined end time processes nothing, not even node 0's first event.
TEST(SchedulerOrder, UndefinedEndTimeProcessesNothing)
{
    for (bool lowestFirst : {false, true}) {
        const Case c{3, nanTime, 1, false, lowestFirst};
        EXPECT_TRUE(referenceOrder(c).empty());
        EXPECT_TRUE((lowestFirst ? loopOrder<true, scenario::EventQueue>(c)
                                 : loopOrder<false, scenario::EventQueue>(c))
                        .empty());
        EXPECT_TRUE((lowestFirst ? loopOrder<true, scenario::CalendarQueue>(c)
                                 : loopOrder<false, scenario::CalendarQueue>(c))
                        .empty());
    }
}

// Placement stops at the first failed write: the nodes after it are not
// drawn, adjusted or written (with a large node count that would take a
// long time for nothing), and the event loop then starts no leg.
TEST(Placement, StopsAtTheFirstFailedWrite)
{
    static int placed;
    static int legs;
    struct CountingWaypoint : roamer::RandomWaypoint {
        static void adjustInitialPosition(double&, double&) { ++placed; }
        static double startLeg(scenario::Run& run, scenario::NodeTable& table, int node)
        {
            ++legs;
            return roamer::RandomWaypoint::startLeg(run, table, node);
        }
    };
    placed = 0;
    legs = 0;
    const int numNodes = 100000;
    const scenario::ScenarioParameters p{numNodes, 1000, 1000, 100, 10, 5, 2, 1, 'N'};
    scenario::NodeTable table;
    scenario::EventQueue queue;
    ASSERT_TRUE(scenario::createNodeTable(table, numNodes));
    ASSERT_TRUE(scenario::createEventQueue(queue, numNodes));
    testing_support::MemorySink sink; // accepts nothing
    sink.budget = 0;
    std::FILE* stream = testing_support::openSink(sink);
    auto writer = std::make_unique<scenario::TraceWriter>();
    scenario::initTraceWriter(*writer, stream);
    scenario::Run run = scenario::makeRun<CountingWaypoint>(p, *writer);
    std::srand(1);
    scenario::placeNodes<CountingWaypoint>(run, table);
    EXPECT_TRUE(scenario::traceFailed(*writer));
    EXPECT_TRUE(sink.overflowed);
    // The buffer holds the lines of about 700 nodes; the write that fails
    // is the one that makes room for the next node's.
    EXPECT_GT(placed, 100);
    EXPECT_LT(placed, 1000) << "placement went on after the write failed";
    scenario::runEvents<CountingWaypoint>(run, table, queue);
    EXPECT_EQ(legs, 0);
    EXPECT_EQ(sink.bytes, 0);
    std::fclose(stream);
    scenario::releaseEventQueue(queue);
    scenario::releaseNodeTable(table);
}
