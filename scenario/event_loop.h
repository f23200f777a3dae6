// Initial placement, the event loop and the trailer: the part of a run
// that both programs share. The movement model is a template parameter,
// a MovementModel (below).
#pragma once

#include "calendar_queue.h"
#include "event_queue.h"
#include "node_table.h"
#include "parameters.h"
#include "program_text.h"
#include "trace_writer.h"

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace scenario {

// What the event loop and the model read while a run is under way.
struct Run {
    const ScenarioParameters& params;
    TraceWriter& out;
    double speedBase; // speeds are unitDraw() * speedSpan + speedBase
    double speedSpan;
    double pauseBase; // pauses likewise
    double pauseSpan;
    bool noPause;     // every event starts a leg
};

// What a program's movement model provides, all of it static:
//
//   variant                 the program's text and rules (a constant)
//   configure(p)            takes in the parsed parameters, before any check
//   checkArena(p)           the model's own check of the arena: the message
//                           to report, or nullptr
//   clockSeed()             the seed of rand(), read from the clock
//   adjustInitialPosition(x, y)
//                           moves a drawn initial point where the model
//                           wants it
//   startLeg(run, table, node)
//                           draws the leg, writes its line stamped with
//                           the node's nextTime, stores the end point in its
//                           x / y and returns the travel time
template <class M>
concept MovementModel = requires(const ScenarioParameters& p, Run& run, NodeTable& table, int node,
                                 double& x, double& y) {
    requires std::same_as<std::remove_cv_t<decltype(M::variant)>, ProgramVariant>;
    // The variant's rules select code at compile time.
    typename std::bool_constant<M::variant.lowestNodeFirst>;
    { M::configure(p) } -> std::same_as<void>;
    { M::checkArena(p) } -> std::same_as<const char*>;
    { M::clockSeed() } -> std::same_as<unsigned>;
    { M::adjustInitialPosition(x, y) } -> std::same_as<void>;
    { M::startLeg(run, table, node) } -> std::same_as<double>;
};

// Flushes the trace, then writes message on err, so the two appear in
// order on a terminal. When the trace cannot be written, the write error
// comes first and the message still follows: the user learns both why
// the output is missing and what was wrong with the run.
void reportError(TraceWriter& out, std::FILE* err, const char* message);

// Flushes the trace; reports a failed write on err. Returns false after a
// failure.
bool finishTrace(TraceWriter& out, std::FILE* err);

template <MovementModel Model>
void placeNodes(Run& run, NodeTable& t)
{
    const OutputMode mode = run.params.output;
    if (mode == ns2Mode || Model::variant.initialHeadingInGnuplot)
        writeInitialHeading(run.out);
    for (int i = 0; i < t.numNodes && !traceFailed(run.out); ++i) {
        NodeState& node = t.nodes[i];
        node.moving = initialMovingFlag();
        double x = unitDraw() * run.params.maxX;
        double y = unitDraw() * run.params.maxY;
        Model::adjustInitialPosition(x, y);
        if (mode == gnuplotMode) {
            x = run.params.maxX / 2;
            y = run.params.maxY / 2;
        }
        writeInitialPosition(run.out, mode, i, x, y);
        node.x = x;
        node.y = y;
        node.nextTime = 0.0;
    }
    if (mode == ns2Mode)
        writeMovementsHeading(run.out);
}

// One event of node g: the end of its leg and the start of a pause, or
// the start of a new leg.
template <MovementModel Model>
void processEvent(Run& run, NodeTable& t, int g)
{
    NodeState& node = t.nodes[g];
    if (node.moving != 0 && !run.noPause) {
        node.moving = 0;
        if (run.params.output == ns2Mode)
            writeStopLine(run.out, node.nextTime, g, node.x, node.y);
        const double pause = unitDraw() * run.pauseSpan + run.pauseBase;
        node.nextTime = node.nextTime + pause;
    } else {
        node.moving = 1;
        const double travel = Model::startLeg(run, t, g);
        node.nextTime = node.nextTime + travel;
    }
}

// Fetches the node's record.
inline void prefetchNode(const NodeTable& t, int node) { prefetch(t.nodes + node); }

// The matches node g will replay, and the table entries of the node
// likely to come next, are fetched while its event is written.
template <bool LowestNodeFirst>
void prefetchAhead(const EventQueue& q, const NodeTable& t, int g)
{
    prefetchPath(q, g);
    const int next = likelyNext<LowestNodeFirst>(q);
    if (next >= 0)
        prefetchNode(t, next);
}

// The table entries of the nodes of the bucket after the current one,
// four at each event, so that they are there when that bucket's turn
// comes: a bucket of the usual eight is then fetched in its first two
// events (two at each event measured 3 to 4 per cent slower at 1,000,000
// nodes, eight the same as four).
template <bool LowestNodeFirst>
void prefetchAhead(CalendarQueue& q, const NodeTable& t, int)
{
    for (int i = 0; i < 4; ++i) {
        const int node = nodeToFetch<LowestNodeFirst>(q);
        if (node >= 0)
            prefetchNode(t, node);
    }
}

// Node 0's first event comes first, whatever the end time (unless it is
// undefined); after it, always the earliest next time, ties by the
// program's rule, until that time lies after the end time.
// The queue is the tournament tree (EventQueue) or the calendar queue
// (CalendarQueue); both give the same order.
template <MovementModel Model, class Queue>
void runEvents(Run& run, NodeTable& t, Queue& q)
{
    constexpr bool lowestFirst = Model::variant.lowestNodeFirst;
    const double endTime = run.params.endTime;
    // After a failed write during placement the nodes not yet placed hold
    // no values, and nothing more could be written anyway.
    if (!(endTime >= endTime) || traceFailed(run.out))
        return;
    processEvent<Model>(run, t, 0);
    const NodeState* const nodes = t.nodes;
    buildEventQueueFrom<lowestFirst>(q, [nodes](std::size_t i) { return nodes[i].nextTime; },
                                     t.numNodes);
    while (!traceFailed(run.out)) {
        const int g = earliestNode<lowestFirst>(q);
        if (!(t.nodes[g].nextTime <= endTime))
            break;
        prefetchAhead<lowestFirst>(q, t, g);
        processEvent<Model>(run, t, g);
        rescheduleTop<lowestFirst>(q, t.nodes[g].nextTime);
    }
}

// The state of a run of parameters that have been checked, writing to out.
template <MovementModel Model>
Run makeRun(const ScenarioParameters& p, TraceWriter& out)
{
    return {p,
            out,
            p.speedMean - p.speedDelta,
            2 * p.speedDelta,
            p.pauseMean - p.pauseDelta,
            2 * p.pauseDelta,
            Model::variant.skipsZeroPauses && p.pauseMean == 0.0 && p.pauseDelta == 0.0};
}

// Which index the scheduler uses: by node count, the tree below
// calendarQueueFrom nodes, where its path stays in the caches, and the
// calendar queue from there on; or either one (for the tests).
enum class SchedulerChoice { byNodeCount, tree, calendar };

constexpr int calendarQueueFrom = 32768;

// Whether a run of numNodes nodes uses the calendar queue.
constexpr bool usesCalendarQueue(int numNodes,
                                 SchedulerChoice choice = SchedulerChoice::byNodeCount)
{
    return choice == SchedulerChoice::calendar ||
           (choice == SchedulerChoice::byNodeCount && numNodes >= calendarQueueFrom);
}

// The run itself on the given queue; the generator is seeded.
template <MovementModel Model, class Queue>
int runScenarioOn(const ScenarioParameters& p, TraceWriter& out, std::FILE* err)
{
    NodeTable table;
    Queue queue;
    int result = -1;
    if (!createNodeTable(table, p.numNodes) || !createEventQueue(queue, p.numNodes)) {
        char message[80];
        std::snprintf(message, sizeof message, "Cannot allocate the node table for %d nodes.\n",
                      p.numNodes);
        reportError(out, err, message);
    } else {
        Run run = makeRun<Model>(p, out);
        placeNodes<Model>(run, table);
        runEvents<Model>(run, table, queue);
        writeTrailer(out, p.output);
        result = finishTrace(out, err) ? 0 : -1;
    }
    releaseEventQueue(queue);
    releaseNodeTable(table);
    return result;
}

// Runs a scenario whose parameters have been checked: seeds the generator,
// places the nodes, runs the events and writes the trailer. Returns 0, or
// -1 after reporting on err that memory or output failed.
template <MovementModel Model>
int runScenario(const ScenarioParameters& p, unsigned seed, TraceWriter& out, std::FILE* err,
                SchedulerChoice choice = SchedulerChoice::byNodeCount)
{
    std::srand(seed);
    return usesCalendarQueue(p.numNodes, choice) ? runScenarioOn<Model, CalendarQueue>(p, out, err)
                                                 : runScenarioOn<Model, EventQueue>(p, out, err);
}

} // namespace scenario
