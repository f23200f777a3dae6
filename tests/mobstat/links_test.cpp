// The link engine against hand-worked cases and against the brute-force
// reference on real traces of both generators.
#include "link_finder.h"
#include "link_stats.h"
#include "worker_pool.h"
#include "links_reference.h"

#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <numeric>
#include <string>

namespace {

using mobstat::Leg;
using mobstat::LinkEvent;
using mobstat::LinkFigures;
using links_reference::Paths;

Leg rest(double t, double x, double y) { return Leg{t, t, x, y, x, y}; }

// A leg from (x0, y0) at time t to (x1, y1) at `speed`.
Leg move(double t, double x0, double y0, double x1, double y1, double speed)
{
    return Leg{t, t + std::hypot(x1 - x0, y1 - y0) / speed, x0, y0, x1, y1};
}

// Each node's path at `begin` and the legs that start later, in order of
// their start times.
struct Feed {
    std::vector<Leg> initial;
    std::vector<std::pair<std::int32_t, Leg>> later;
};

Feed feedFrom(const Paths& paths, double begin)
{
    Feed feed;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::size_t k = 0;
        while (k + 1 < paths[i].size() && paths[i][k + 1].start <= begin)
            ++k;
        feed.initial.push_back(paths[i][k]);
        for (++k; k < paths[i].size(); ++k)
            feed.later.push_back({static_cast<std::int32_t>(i), paths[i][k]});
    }
    std::stable_sort(feed.later.begin(), feed.later.end(),
                     [](const auto& x, const auto& y) { return x.second.start < y.second.start; });
    return feed;
}

struct Window {
    double range = 250.0;
    bool inclusive = false;
    double begin = 0.0, end = 0.0;
    unsigned threads = 1;
    double window = 0.0;
    std::size_t stripeNodes = 0; // the finder's choice
    std::size_t partNodes = 0;   // the finder's choice
    double takeEvery = 0.0; // 0: ask for the events after every leg
    bool touches = false;
    std::size_t limit = SIZE_MAX; // the events the finder hands out at once
    int* stoppedShort = nullptr;  // counts the calls that stopped at the limit
};

// The finder's events, asked for while the legs are added.
std::vector<LinkEvent> findEvents(const Paths& paths, const Window& run)
{
    const Feed feed = feedFrom(paths, run.begin);
    mobstat::LinkSettings settings;
    settings.range = run.range;
    settings.inclusive = run.inclusive;
    settings.begin = run.begin;
    mobstat::WorkerPool pool; // outlives the finder
    std::string error;
    EXPECT_TRUE(pool.startFor(run.threads, error)) << error;
    settings.pool = &pool;
    settings.window = run.window;
    settings.stripeNodes = run.stripeNodes;
    settings.partNodes = run.partNodes;
    settings.touches = run.touches;
    mobstat::LinkFinder finder(feed.initial, settings);
    std::vector<LinkEvent> events;
    // Calls until the finder has handed out all it has, each into a
    // vector of its own, as a caller that passes them on would.
    auto take = [&](const auto& call) {
        std::vector<LinkEvent> chunk;
        bool more = true;
        while (more) {
            chunk.clear();
            more = call(chunk);
            if (more) {
                EXPECT_GE(chunk.size(), run.limit);
                if (run.stoppedShort)
                    ++*run.stoppedShort;
            }
            events.insert(events.end(), chunk.begin(), chunk.end());
        }
    };
    double asked = run.begin;
    for (const auto& [node, leg] : feed.later) {
        if (leg.start > run.end)
            break;
        if (leg.start >= asked + run.takeEvery) {
            // clang before 16 cannot capture a structured binding.
            take([&, start = leg.start](std::vector<LinkEvent>& out) {
                return finder.take(start, out, run.limit);
            });
            asked = leg.start;
        }
        finder.addLeg(node, leg);
    }
    take([&](std::vector<LinkEvent>& out) { return finder.finish(run.end, out, run.limit); });
    return events;
}

std::vector<double> sampleTimes(double begin, double end, double step)
{
    std::vector<double> times;
    for (int k = 0; begin + k * step <= end + 1e-9 * step; ++k)
        times.push_back(std::min(begin + k * step, end));
    return times;
}

// The events go in batches of `batchSize` (0: in three batches, as a caller
// streaming them would).
LinkFigures figuresOf(const std::vector<LinkEvent>& events, std::int32_t nodes, const Window& run,
                      double step, unsigned threads = 1, std::FILE* links = nullptr,
                      std::size_t batchSize = 0)
{
    mobstat::WorkerPool pool; // outlives the statistics
    std::string error;
    EXPECT_TRUE(pool.startFor(threads, error)) << error;
    mobstat::LinkStats stats(nodes, run.range, run.inclusive, run.begin, run.end, {run.begin, step}, links, &pool);
    const std::size_t batch = batchSize > 0 ? batchSize : events.size() / 3 + 1;
    for (std::size_t k = 0; k < events.size(); k += batch) {
        std::vector<LinkEvent> part(events.begin() + static_cast<std::ptrdiff_t>(k),
                                    events.begin() +
                                        static_cast<std::ptrdiff_t>(std::min(k + batch, events.size())));
        stats.add(part);
    }
    LinkFigures figures;
    EXPECT_TRUE(stats.finish(figures));
    return figures;
}

std::string describe(const LinkEvent& e)
{
    return std::to_string(e.time) + " " + std::to_string(e.a) + "-" + std::to_string(e.b) +
           (e.up ? " up" : " down");
}

// Same events, times within `tolerance`.
void expectEvents(const std::vector<LinkEvent>& expected, const std::vector<LinkEvent>& actual,
                  double tolerance)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const LinkEvent& x = expected[k];
        const LinkEvent& y = actual[k];
        ASSERT_TRUE(x.a == y.a && x.b == y.b && x.up == y.up &&
                    std::fabs(x.time - y.time) <= tolerance)
            << "event " << k << ": expected " << describe(x) << ", got " << describe(y);
    }
}

// Time, then a, then b, an up before a down.
bool finderOrder(const LinkEvent& x, const LinkEvent& y)
{
    return x.time < y.time ||
           (x.time == y.time &&
            (x.a < y.a || (x.a == y.a && (x.b < y.b || (x.b == y.b && x.up && !y.up)))));
}

void expectOrdered(const std::vector<LinkEvent>& events)
{
    for (std::size_t k = 1; k < events.size(); ++k)
        ASSERT_TRUE(finderOrder(events[k - 1], events[k]))
            << describe(events[k - 1]) << " before " << describe(events[k]);
}

// Alternating ups and downs per pair, starting with an up.
void expectAlternating(const std::vector<LinkEvent>& events)
{
    std::map<std::pair<std::int32_t, std::int32_t>, bool> up;
    for (const LinkEvent& e : events) {
        ASSERT_LT(e.a, e.b);
        bool& state = up[{e.a, e.b}];
        ASSERT_NE(state, e.up) << describe(e);
        state = e.up;
    }
}

void expectSameFigures(const LinkFigures& x, const LinkFigures& y, double tolerance)
{
    EXPECT_EQ(x.ups, y.ups);
    EXPECT_EQ(x.downs, y.downs);
    EXPECT_EQ(x.completedLinks, y.completedLinks);
    EXPECT_EQ(x.cutOffLinks, y.cutOffLinks);
    EXPECT_EQ(x.pairsEverLinked, y.pairsEverLinked);
    EXPECT_NEAR(x.changesPerNodeSecond, y.changesPerNodeSecond, tolerance);
    EXPECT_NEAR(x.meanDegree, y.meanDegree, tolerance);
    EXPECT_NEAR(x.isolatedFraction, y.isolatedFraction, tolerance);
    // Without a completed link the durations have no value on either side.
    for (auto duration : {&LinkFigures::durationMean, &LinkFigures::durationMedian, &LinkFigures::durationP90}) {
        if (std::isnan(y.*duration))
            EXPECT_TRUE(std::isnan(x.*duration)) << x.*duration;
        else
            EXPECT_NEAR(x.*duration, y.*duration, tolerance);
    }
    EXPECT_NEAR(x.meanComponents, y.meanComponents, tolerance);
    EXPECT_NEAR(x.largestFraction, y.largestFraction, tolerance);
    EXPECT_NEAR(x.pathAvailability, y.pathAvailability, tolerance);
    EXPECT_NEAR(x.connectedFraction, y.connectedFraction, tolerance);
    ASSERT_EQ(x.samples.size(), y.samples.size());
    for (std::size_t k = 0; k < x.samples.size(); ++k) {
        EXPECT_EQ(x.samples[k].time, y.samples[k].time);
        EXPECT_EQ(x.samples[k].components, y.samples[k].components) << "at " << x.samples[k].time;
        EXPECT_NEAR(x.samples[k].meanDegree, y.samples[k].meanDegree, tolerance);
        EXPECT_NEAR(x.samples[k].largestFraction, y.samples[k].largestFraction, tolerance);
        EXPECT_NEAR(x.samples[k].pathAvailability, y.samples[k].pathAvailability, tolerance);
    }
    EXPECT_EQ(x.nodeChanges, y.nodeChanges);
    ASSERT_EQ(x.nodeDegree.size(), y.nodeDegree.size());
    for (std::size_t i = 0; i < x.nodeDegree.size(); ++i)
        EXPECT_NEAR(x.nodeDegree[i], y.nodeDegree[i], tolerance) << "node " << i;
}

// ---------------------------------------------------------------------------
// Hand-worked cases.

struct HandCase {
    const char* name;
    Paths paths;
    bool inclusive;
    double end;
    std::vector<LinkEvent> events;
};

std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }

std::vector<HandCase> handCases()
{
    return {
        // Closing at 10 from 1000 apart: up at (1000 - 250) / 10, down once
        // they are 250 apart again on the far side, at (1000 + 250) / 10.
        {"HeadOn",
         {{move(0, 0, 0, 2000, 0, 5)}, {move(0, 1000, 0, -1000, 0, 5)}},
         false, 300,
         {{75, 0, 1, true}, {125, 0, 1, false}}},
        // Passing at exactly the range: no link, or one that lasts no time.
        {"TangentStrict",
         {{rest(0, 0, 0)}, {move(0, -1000, 250, 1000, 250, 10)}},
         false, 300, {}},
        {"TangentInclusive",
         {{rest(0, 0, 0)}, {move(0, -1000, 250, 1000, 250, 10)}},
         true, 300,
         {{100, 0, 1, true}, {100, 0, 1, false}}},
        // Two nodes reach node 0's range at one instant from either side and
        // stop 100 short of it; they meet each other at (2000 - 250) / 20.
        {"SameInstant",
         {{rest(0, 0, 0)}, {move(0, -1000, 0, -100, 0, 10)}, {move(0, 1000, 0, 100, 0, 10)}},
         false, 200,
         {{75, 0, 1, true}, {75, 0, 2, true}, {87.5, 1, 2, true}}},
        // A leg turned back at 80, 200 from node 0, before its arrival; it
        // is out of range 5 s later.
        {"LegReplaced",
         {{rest(0, 0, 0)}, {move(0, 1000, 0, 0, 0, 10), move(80, 200, 0, 1000, 0, 10)}},
         false, 200,
         {{75, 0, 1, true}, {85, 0, 1, false}}},
        // Turned back at 50, 500 away: never in range.
        {"LegReplacedEarly",
         {{rest(0, 0, 0)}, {move(0, 1000, 0, 0, 0, 10), move(50, 500, 0, 1000, 0, 10)}},
         false, 200, {}},
        // Nodes at rest: linked from the start for good, or never; a leg at
        // speed 0 (arrival at its start) changes nothing.
        {"AtRest",
         {{rest(0, 0, 0)}, {rest(0, 100, 0), rest(40, 100, 0)}, {rest(0, 600, 0)}},
         false, 100,
         {{0, 0, 1, true}}},
        // Nothing moves until 50; then a node closes 1000 at 10 and stops
        // at the other's place: linked from 125 on.
        {"StartsLate",
         {{rest(0, 0, 0)}, {rest(0, 1000, 0), rest(20, 1000, 0), move(50, 1000, 0, 0, 0, 10)}},
         false, 300,
         {{125, 0, 1, true}}},
        // Linked at the start until 25; another link from 75 to past the end.
        {"AliveAtStartAndEnd",
         {{rest(0, 0, 0)}, {rest(0, 100, 0), move(10, 100, 0, 1000, 0, 10)},
          {move(0, 0, 1000, 0, 50, 10)}},
         false, 200,
         {{0, 0, 1, true}, {25, 0, 1, false}, {75, 0, 2, true}}},
        // A drift so slow that the squared speed is lost below the
        // smallest double: 100 apart, linked all along.
        {"CrawlingStrict",
         {{rest(0, 0, 0)}, {move(0, 100, 0, 200, 0, 1e-170)}},
         false, 100,
         {{0, 0, 1, true}}},
        {"CrawlingInclusive",
         {{rest(0, 0, 0)}, {move(0, 100, 0, 200, 0, 1e-170)}},
         true, 100,
         {{0, 0, 1, true}}},
        // Moving together side by side, 200 apart, then one stops.
        {"ParallelThenStop",
         {{move(0, 0, 0, 500, 0, 10)}, {move(0, 0, 200, 1000, 200, 10)}},
         false, 200,
         // Apart 250 once |x1 - 500| = 150, at 65 s.
         {{0, 0, 1, true}, {65, 0, 1, false}}},
    };
}

class HandCases : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandCases, EventsAsWorkedOut)
{
    const HandCase& c = GetParam();
    for (unsigned threads : {1u, 3u}) {
        Window run;
        run.inclusive = c.inclusive;
        run.end = c.end;
        run.threads = threads;
        expectEvents(c.events, findEvents(c.paths, run), 1e-9);
        // The reference agrees with the hand-worked events too.
        expectEvents(c.events,
                     links_reference::intervalEvents(
                         links_reference::linkIntervals(c.paths, run.range, c.inclusive, 0), c.end),
                     1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, HandCases, ::testing::ValuesIn(handCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The figures of the case with a link alive at the start (0-1, until 25)
// and one alive at the end (0-2, from 75), over [0, 200] sampled every 50:
// no link completes, both are cut off; degree time 25 + 125 per end.
TEST(LinkFigures, CutOffLinksByHand)
{
    const Paths paths = {{rest(0, 0, 0)},
                         {rest(0, 100, 0), move(10, 100, 0, 1000, 0, 10)},
                         {move(0, 0, 1000, 0, 50, 10)}};
    Window run;
    run.end = 200;
    const LinkFigures f = figuresOf(findEvents(paths, run), 3, run, 50);
    EXPECT_EQ(f.ups, 1);
    EXPECT_EQ(f.downs, 1);
    EXPECT_EQ(f.completedLinks, 0);
    EXPECT_EQ(f.cutOffLinks, 2);
    EXPECT_EQ(f.pairsEverLinked, 2);
    EXPECT_DOUBLE_EQ(f.changesPerNodeSecond, 2.0 / 3 / 200);
    EXPECT_DOUBLE_EQ(f.meanDegree, 2 * (25.0 + 125.0) / 3 / 200);
    // Node 0 is alone over (25, 75), node 1 from 25 on, node 2 until 75.
    EXPECT_DOUBLE_EQ(f.isolatedFraction, (50.0 + 175.0 + 75.0) / 3 / 200);
    EXPECT_EQ(f.nodeChanges, (std::vector<std::int64_t>{2, 1, 1}));
    EXPECT_DOUBLE_EQ(f.nodeDegree[0], 150.0 / 200);
    EXPECT_DOUBLE_EQ(f.nodeDegree[1], 25.0 / 200);
    EXPECT_DOUBLE_EQ(f.nodeDegree[2], 125.0 / 200);
    // Samples at 0, 50, 100, 150, 200: {0,1} + {2}; then three alone; then
    // {0,2} + {1} three times.
    ASSERT_EQ(f.samples.size(), 5u);
    const std::int64_t components[] = {2, 3, 2, 2, 2};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(f.samples[k].time, 50.0 * k);
        EXPECT_EQ(f.samples[k].components, components[k]);
    }
    EXPECT_DOUBLE_EQ(f.samples[1].largestFraction, 1.0 / 3);
    EXPECT_DOUBLE_EQ(f.samples[0].pathAvailability, 2.0 / 6);
    EXPECT_DOUBLE_EQ(f.meanComponents, 11.0 / 5);
    EXPECT_DOUBLE_EQ(f.connectedFraction, 0.0);
}

// A pair exactly at the range at begin, moving apart: with --inclusive a
// link of no duration, up and down at begin, so no change inside (begin,
// end] and no completed link, but a link cut off by begin, a pair ever
// linked, and linked at the sample at begin. Strictly, no link at all.
TEST(LinkFigures, ALinkOfNoDurationAtBeginIsNoChange)
{
    const Paths paths = {{rest(0, 0, 0)}, {move(0, 250, 0, 1000, 0, 10)}};
    for (const bool inclusive : {false, true}) {
        Window run;
        run.inclusive = inclusive;
        run.end = 100;
        const std::vector<LinkEvent> events = findEvents(paths, run);
        expectEvents(inclusive ? std::vector<LinkEvent>{{0, 0, 1, true}, {0, 0, 1, false}}
                               : std::vector<LinkEvent>{},
                     events, 0.0);
        const LinkFigures f = figuresOf(events, 2, run, 50);
        EXPECT_EQ(f.ups, 0);
        EXPECT_EQ(f.downs, 0);
        EXPECT_EQ(f.completedLinks, 0);
        EXPECT_EQ(f.cutOffLinks, inclusive ? 1 : 0);
        EXPECT_EQ(f.pairsEverLinked, inclusive ? 1 : 0);
        EXPECT_EQ(f.nodeChanges, (std::vector<std::int64_t>{0, 0}));
        ASSERT_EQ(f.samples.size(), 3u);
        EXPECT_EQ(f.samples[0].components, inclusive ? 1 : 2);
        EXPECT_EQ(f.samples[1].components, 2);
        const LinkFigures reference = links_reference::intervalFigures(
            links_reference::linkIntervals(paths, run.range, inclusive, 0), paths, 2, run.range, inclusive,
            0, run.end, sampleTimes(0, run.end, 50));
        expectSameFigures(reference, f, 1e-12);
    }
}

// The smallest range there is, over nodes all at one point: its half was
// 0, and the grid of cells of side 0 never ended. The nodes are linked,
// 0 apart; with --inclusive the engine finds the links. Strictly its
// square, 0 in doubles, links nobody: the figures of a range whose
// square underflows are none the program can promise, and the engine has
// only to finish.
TEST(LinkEvents, TheSmallestRangeOverNodesAtOnePoint)
{
    const Paths paths = {{rest(0, 0, 0)}, {rest(0, 0, 0)}, {rest(0, 0, 0)}};
    for (const bool inclusive : {false, true}) {
        Window run;
        run.range = std::numeric_limits<double>::denorm_min();
        run.inclusive = inclusive;
        run.end = 10;
        const std::vector<LinkEvent> expected =
            links_reference::intervalEvents(links_reference::linkIntervals(paths, run.range, inclusive, 0), run.end);
        EXPECT_EQ(expected.size(), 3u);
        const std::vector<LinkEvent> found = findEvents(paths, run);
        if (inclusive)
            expectEvents(expected, found, 0.0);
    }
}

// Samples exactly at link events: a sample reports the distances at its
// instant. Node 1 heads from (1000, 0) for (-1000, 0) at 10: within 250
// of node 0 at the origin over (75, 125), and of node 2, at rest at
// (-500, 0), over (125, 175), so at 125 one link goes down as the other
// comes up. Strictly a pair exactly at the range is not linked, so a
// sample at an up does not count the link and one at a down no longer
// does; with --inclusive it is, so both count it. A pass at exactly the
// range (at 100) is a link of no duration, there only with --inclusive.
struct SampleCase {
    const char* name;
    Paths paths;
    bool inclusive;
    double end, step;
    std::vector<std::int64_t> components; // per sample
    std::vector<std::int64_t> links;      // per sample
};

std::ostream& operator<<(std::ostream& os, const SampleCase& c) { return os << c.name; }

std::vector<SampleCase> sampleCases()
{
    const Paths pair = {{rest(0, 0, 0)}, {move(0, 1000, 0, -1000, 0, 10)}};
    const Paths handOver = {{rest(0, 0, 0)}, {move(0, 1000, 0, -1000, 0, 10)}, {rest(0, -500, 0)}};
    const Paths tangent = {{rest(0, 0, 0)}, {move(0, -1000, 250, 1000, 250, 10)}};
    // At the range at begin and closing in: linked over (0, 50), and at
    // begin under either rule, where a link that starts counts as present.
    const Paths closingIn = {{rest(0, 0, 0)}, {move(0, 250, 0, -1000, 0, 10)}};
    // From 100 inside out to the range at 150, and back: exactly at the
    // range at 150 alone, where the strict rule sees no link. The same
    // with the other node turning (to (0, 0), reached at 300), and with a
    // third node passing at 150 that cuts the pieces there too.
    const Paths turnBack = {{rest(0, 0, 0)}, {move(0, 100, 0, 250, 0, 1), move(150, 250, 0, 100, 0, 1)}};
    const Paths otherTurns = {{move(0, 0, 0, -150, 0, 1), move(150, -150, 0, 0, 0, 1)}, {rest(0, 100, 0)}};
    const Paths passing = {{rest(0, 0, 0)}, {move(0, 100, 0, 250, 0, 1), move(150, 250, 0, 100, 0, 1)},
                           {move(0, 5000, 5000, 5000, -5000, 10), move(150, 5000, 3500, 5000, 5000, 10)}};
    // Samples at 0, 25, ..., the end.
    return {
        {"UpAndDownStrict", pair, false, 200, 25,
         {2, 2, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"UpAndDownInclusive", pair, true, 200, 25,
         {2, 2, 2, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"HandOverStrict", handOver, false, 200, 25,
         {3, 3, 3, 3, 2, 3, 2, 3, 3}, {0, 0, 0, 0, 1, 0, 1, 0, 0}},
        {"HandOverInclusive", handOver, true, 200, 25,
         {3, 3, 3, 2, 2, 1, 2, 2, 3}, {0, 0, 0, 1, 1, 2, 1, 1, 0}},
        {"TangentStrict", tangent, false, 200, 25,
         {2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"TangentInclusive", tangent, true, 200, 25,
         {2, 2, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        // The window ending at the up, or at the down.
        {"EndAtUpStrict", pair, false, 75, 25, {2, 2, 2, 2}, {0, 0, 0, 0}},
        {"EndAtUpInclusive", pair, true, 75, 25, {2, 2, 2, 1}, {0, 0, 0, 1}},
        {"EndAtDownStrict", pair, false, 125, 25, {2, 2, 2, 2, 1, 2}, {0, 0, 0, 0, 1, 0}},
        {"EndAtDownInclusive", pair, true, 125, 25, {2, 2, 2, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        {"ClosingInAtBeginStrict", closingIn, false, 100, 25, {1, 1, 2, 2, 2}, {1, 1, 0, 0, 0}},
        {"ClosingInAtBeginInclusive", closingIn, true, 100, 25, {1, 1, 1, 2, 2}, {1, 1, 1, 0, 0}},
        {"TurnBackAtTheRangeStrict", turnBack, false, 300, 25,
         {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
        {"TurnBackAtTheRangeInclusive", turnBack, true, 300, 25,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"OtherTurnsAtTheRangeStrict", otherTurns, false, 300, 25,
         {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
        {"TurnBackWhileOthersPassStrict", passing, false, 300, 25,
         {2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
        // The window ending at the touch.
        {"EndAtTheTouchStrict", turnBack, false, 150, 25, {1, 1, 1, 1, 1, 1, 2}, {1, 1, 1, 1, 1, 1, 0}},
    };
}

class SamplesAtEvents : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SamplesAtEvents, SeeTheDistancesAtTheirInstant)
{
    const SampleCase& c = GetParam();
    const std::int32_t nodes = static_cast<std::int32_t>(c.paths.size());
    Window run;
    run.inclusive = c.inclusive;
    run.end = c.end;
    run.touches = true;
    const std::vector<LinkEvent> events = findEvents(c.paths, run);
    const std::size_t count = c.components.size();
    ASSERT_EQ(c.links.size(), count);
    std::int64_t componentSum = 0, connected = 0;
    for (std::size_t k = 0; k < count; ++k) {
        componentSum += c.components[k];
        connected += c.components[k] == 1;
    }
    auto check = [&](const LinkFigures& f, const char* what) {
        ASSERT_EQ(f.samples.size(), count) << what;
        for (std::size_t k = 0; k < count; ++k) {
            const mobstat::ConnectivitySample& s = f.samples[k];
            EXPECT_EQ(s.time, c.step * static_cast<double>(k)) << what;
            EXPECT_EQ(s.components, c.components[k]) << what << " at " << s.time;
            EXPECT_DOUBLE_EQ(s.meanDegree, 2.0 * static_cast<double>(c.links[k]) / nodes)
                << what << " at " << s.time;
        }
        EXPECT_DOUBLE_EQ(f.meanComponents, static_cast<double>(componentSum) / static_cast<double>(count))
            << what;
        EXPECT_DOUBLE_EQ(f.connectedFraction, static_cast<double>(connected) / static_cast<double>(count))
            << what;
    };
    // The events one by one, in batches of two and all at once, on one
    // thread and on several.
    for (unsigned threads : {1u, 3u})
        for (std::size_t batch : {std::size_t{1}, std::size_t{2}, events.size()})
            check(figuresOf(events, nodes, run, c.step, threads, nullptr, batch),
                  (std::to_string(threads) + " threads, batches of " + std::to_string(batch)).c_str());
    // The reference, from the distances at the sample instants.
    check(links_reference::intervalFigures(
              links_reference::linkIntervals(c.paths, run.range, c.inclusive, 0), c.paths, nodes,
              run.range, c.inclusive, 0, c.end, sampleTimes(0, c.end, c.step)),
          "the reference");
}

INSTANTIATE_TEST_SUITE_P(Links, SamplesAtEvents, ::testing::ValuesIn(sampleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The instants of a sample grid, with counts and last instants worked
// out in double arithmetic apart (begin + k step, the first one past the
// end by at most a billionth of a step taken as the end).
TEST(SampleGrid, OneRuleForTheInstants)
{
    struct Case {
        double begin, end, step;
        std::size_t count;
        double last;
    };
    const Case cases[] = {
        // The quotient (end - begin) / step rounds to 1000; instant 1000 is
        // 3.5982e-10 past the end, more than 3.5980e-10.
        {20.172519083969465, 379.97400791735657, 0.35980148883374691, 1000, 379.6142064288826},
        // 100 + 3 * 0.1 is 1.4e-14 past 100.3; the quotient rounds below 3.
        {100, 100.3, 0.1, 4, 100.3},
        {0, 0.9, 0.3, 4, 0.8999999999999999},
        {0, 1, 0.1, 11, 1.0},
        {0, 10, 3, 4, 9},
        {5, 5, 1, 1, 5},
        {5, 6, 0, 1, 5}, // no step: begin alone
    };
    for (const Case& c : cases) {
        const mobstat::SampleGrid grid{c.begin, c.step};
        EXPECT_EQ(mobstat::sampleCount(grid, c.end), c.count) << c.begin << " " << c.end << " " << c.step;
        EXPECT_EQ(mobstat::sampleInstant(grid, c.count - 1, c.end), c.last) << c.end;
        EXPECT_EQ(mobstat::sampleInstant(grid, 0, c.end), c.begin);
    }
    EXPECT_EQ(mobstat::sampleCount({7, 1}, 6), 0u);
}

// Durations of links that come and go inside the window: head-on passes
// of 50 s (closing at 10 over 500) and 25 s (closing at 20), and one of
// 100 s; median 50, 90th percentile the longest.
TEST(LinkFigures, DurationsByHand)
{
    const Paths paths = {{move(0, 0, 0, 3000, 0, 5)},
                         {move(0, 1000, 0, -2000, 0, 5)},
                         {move(0, 0, 5000, 3000, 5000, 10)},
                         {move(0, 1000, 5000, -2000, 5000, 10)},
                         {move(0, 0, 9000, 3000, 9000, 2.5)},
                         {move(0, 1000, 9000, -2000, 9000, 2.5)}};
    Window run;
    run.end = 500;
    const LinkFigures f = figuresOf(findEvents(paths, run), 6, run, 500);
    EXPECT_EQ(f.completedLinks, 3);
    EXPECT_EQ(f.ups, 3);
    EXPECT_EQ(f.downs, 3);
    EXPECT_DOUBLE_EQ(f.durationMean, (50.0 + 25.0 + 100.0) / 3);
    EXPECT_DOUBLE_EQ(f.durationMedian, 50.0);
    EXPECT_DOUBLE_EQ(f.durationP90, 100.0);
    EXPECT_EQ(f.cutOffLinks, 0);
}

// ---------------------------------------------------------------------------
// Real traces.

// The paths an NS2 trace describes, from time 0 on.
Paths pathsOf(const consumers::Motion& motion)
{
    Paths paths;
    for (const consumers::Point& p : motion.initial)
        paths.push_back({rest(0, p.x, p.y)});
    for (const consumers::SetDest& d : motion.setdests) {
        std::vector<Leg>& legs = paths.at(static_cast<std::size_t>(d.node));
        double x, y;
        mobstat::positionAt(legs.back(), d.time, x, y);
        const double length = std::hypot(d.target.x - x, d.target.y - y);
        if (d.speed > 0.0 && length > 0.0)
            legs.push_back(Leg{d.time, d.time + length / d.speed, x, y, d.target.x, d.target.y});
        else
            legs.push_back(rest(d.time, x, y));
    }
    return paths;
}

Paths generatorPaths(const std::string& program, const std::vector<std::string>& args)
{
    const testing_support::ProgramRun run = testing_support::runProgram(program, args);
    EXPECT_EQ(run.status, 0) << run.err;
    const consumers::Motion motion = consumers::parseNs2Trace(run.out);
    EXPECT_EQ(motion.unreadLines, 0);
    return pathsOf(motion);
}

struct TraceCase {
    const char* name;
    bool zigwalk;
    std::vector<std::string> args;
    double range;
    bool inclusive;
    double begin, end;
};

std::ostream& operator<<(std::ostream& os, const TraceCase& c) { return os << c.name; }

std::vector<TraceCase> traceCases()
{
    return {
        {"RoamerDense", false, {"30", "500", "500", "200", "10", "5", "5", "3", "N"}, 120, false, 0, 200},
        {"RoamerWide", false, {"40", "1500", "1500", "300", "8", "6", "20", "10", "N"}, 250, false, 0, 300},
        {"RoamerInclusiveLateWindow", false, {"30", "800", "600", "300", "10", "5", "10", "5", "N"}, 200, true, 70.5, 240},
        // Enough events that the statistics share a batch among threads.
        {"RoamerBusy", false, {"90", "700", "700", "300", "12", "6", "2", "1", "N"}, 130, false, 0, 300},
        {"ZigwalkDense", true, {"30", "500", "500", "200", "10", "5", "5", "3", "N"}, 150, false, 0, 200},
        {"ZigwalkPauses", true, {"35", "1000", "700", "300", "4", "3", "40", "30", "N"}, 250, true, 12.25, 300},
    };
}

Paths tracePaths(const TraceCase& c)
{
    return generatorPaths(c.zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath(),
                          c.args);
}

Window windowOf(const TraceCase& c)
{
    Window run;
    run.range = c.range;
    run.inclusive = c.inclusive;
    run.begin = c.begin;
    run.end = c.end;
    return run;
}

class Traces : public ::testing::TestWithParam<TraceCase> {};

// Event by event and figure by figure against the brute-force reference.
TEST_P(Traces, MatchTheReference)
{
    const TraceCase& c = GetParam();
    const Paths paths = tracePaths(c);
    ASSERT_FALSE(paths.empty());
    const std::int32_t nodes = static_cast<std::int32_t>(paths.size());
    Window run = windowOf(c);
    const std::vector<LinkEvent> events = findEvents(paths, run);
    const auto intervals = links_reference::linkIntervals(paths, c.range, c.inclusive, c.begin);
    const std::vector<LinkEvent> expected = links_reference::intervalEvents(intervals, c.end);
    ASSERT_GT(expected.size(), 50u);
    expectOrdered(events);
    expectAlternating(events);
    expectEvents(expected, events, 1e-7);

    const double step = (c.end - c.begin) / 40;
    const LinkFigures figures = figuresOf(events, nodes, run, step, 2);
    const LinkFigures reference = links_reference::intervalFigures(
        intervals, paths, nodes, c.range, c.inclusive, c.begin, c.end, sampleTimes(c.begin, c.end, step));
    expectSameFigures(reference, figures, 1e-6);
    EXPECT_GT(figures.completedLinks, 0);
    EXPECT_EQ(std::accumulate(figures.nodeChanges.begin(), figures.nodeChanges.end(), std::int64_t{0}),
              2 * (figures.ups + figures.downs));
}

// The same events and figures whatever the threads, the internal window
// and the pace at which the events are asked for.
TEST_P(Traces, IndependentOfThreadsAndWindows)
{
    const TraceCase& c = GetParam();
    const Paths paths = tracePaths(c);
    const std::int32_t nodes = static_cast<std::int32_t>(paths.size());
    const Window base = windowOf(c);
    const std::vector<LinkEvent> expected = findEvents(paths, base);
    const double step = (c.end - c.begin) / 25;
    const LinkFigures figures = figuresOf(expected, nodes, base, step, 1);
    struct Variant {
        unsigned threads;
        double window;
        double takeEvery;
        std::size_t limit = SIZE_MAX; // handed out at most about this many at a time
        std::size_t stripeNodes = 0;  // a window's pairs looked at in stripes of this many nodes
        std::size_t partNodes = 0;    // the work on every node in parts of this many
    };
    // Stripes of a few nodes: as many as the workers, or as the nodes
    // allow; parts of the work on every node of a few nodes each.
    for (const Variant v : {Variant{2, 0.37, 0}, Variant{5, 3, 7.5}, Variant{8, 40, 0},
                            Variant{3, 1000, 50}, Variant{1, 0.05, 1}, Variant{1, 0.37, 0, 1},
                            Variant{4, 0.37, 50, 7}, Variant{2, 3, 1000, 40}, Variant{5, 3, 7.5, SIZE_MAX, 4},
                            Variant{16, 0.37, 0, SIZE_MAX, 2}, Variant{3, 40, 50, 7, 1}, Variant{7, 1000, 0, SIZE_MAX, 9},
                            Variant{1, 0.37, 0, SIZE_MAX, 0, 1}, Variant{4, 3, 7.5, SIZE_MAX, 3, 7},
                            Variant{9, 0.37, 50, 7, 0, 16}}) {
        Window run = base;
        run.threads = v.threads;
        run.window = v.window;
        run.stripeNodes = v.stripeNodes;
        run.partNodes = v.partNodes;
        run.takeEvery = v.takeEvery;
        run.limit = v.limit;
        int stoppedShort = 0;
        run.stoppedShort = &stoppedShort;
        const std::vector<LinkEvent> events = findEvents(paths, run);
        if (v.limit < 10) {
            EXPECT_GT(stoppedShort, 0) << "limit " << v.limit;
        }
        ASSERT_EQ(events.size(), expected.size()) << v.threads << " threads, window " << v.window;
        for (std::size_t k = 0; k < events.size(); ++k)
            ASSERT_TRUE(events[k].time == expected[k].time && events[k].a == expected[k].a &&
                        events[k].b == expected[k].b && events[k].up == expected[k].up)
                << "event " << k << " with " << v.threads << " threads, window " << v.window;
        const LinkFigures other = figuresOf(events, nodes, base, step, v.threads);
        expectSameFigures(figures, other, 0.0);
    }
    // A window that ends at the instant of an event, the finder stopping
    // at a limit while it finishes: the events at the end come once.
    Window atEvent = base;
    atEvent.end = expected[expected.size() / 2].time;
    const std::vector<LinkEvent> toEvent = findEvents(paths, atEvent);
    ASSERT_EQ(toEvent.back().time, atEvent.end);
    for (const unsigned threads : {1u, 3u}) {
        Window run = atEvent;
        run.threads = threads;
        run.window = 3;
        run.takeEvery = 1e9;
        run.limit = 1;
        const std::vector<LinkEvent> events = findEvents(paths, run);
        ASSERT_EQ(events.size(), toEvent.size()) << threads << " threads";
        for (std::size_t k = 0; k < events.size(); ++k)
            ASSERT_TRUE(events[k].time == toEvent[k].time && events[k].a == toEvent[k].a &&
                        events[k].b == toEvent[k].b && events[k].up == toEvent[k].up)
                << "event " << k << " with " << threads << " threads";
    }
    // With few samples the statistics go through long runs of events at a
    // time, shared among their threads when there are many.
    const double wholeWindow = c.end - c.begin;
    const LinkFigures few = figuresOf(expected, nodes, base, wholeWindow, 1);
    for (unsigned threads : {2u, 7u})
        expectSameFigures(few, figuresOf(expected, nodes, base, wholeWindow, threads), 0.0);
}

// Renumbering the nodes renames the events and nothing else.
TEST_P(Traces, IndependentOfNumbering)
{
    const TraceCase& c = GetParam();
    const Paths paths = tracePaths(c);
    const std::size_t n = paths.size();
    std::vector<std::int32_t> renamed(n); // old number -> new number
    for (std::size_t i = 0; i < n; ++i)
        renamed[i] = static_cast<std::int32_t>((i * 11 + 3) % n);
    ASSERT_EQ(std::gcd(n, std::size_t{11}), 1u);
    Paths shuffled(n);
    for (std::size_t i = 0; i < n; ++i)
        shuffled[static_cast<std::size_t>(renamed[i])] = paths[i];
    Window run = windowOf(c);
    run.threads = 2;
    std::vector<LinkEvent> events = findEvents(paths, run);
    std::vector<LinkEvent> other = findEvents(shuffled, run);
    for (LinkEvent& e : events) {
        const std::int32_t a = renamed[static_cast<std::size_t>(e.a)];
        const std::int32_t b = renamed[static_cast<std::size_t>(e.b)];
        e.a = std::min(a, b);
        e.b = std::max(a, b);
    }
    std::sort(events.begin(), events.end(), finderOrder);
    expectEvents(events, other, 0.0);

    const double step = (c.end - c.begin) / 20;
    const std::int32_t nodes = static_cast<std::int32_t>(n);
    LinkFigures x = figuresOf(events, nodes, run, step);
    LinkFigures y = figuresOf(other, nodes, run, step);
    expectSameFigures(x, y, 1e-9);
}

// The links file: every interval, in order of up, a link alive at the end
// ending there.
TEST_P(Traces, LinksFileListsEveryInterval)
{
    const TraceCase& c = GetParam();
    const Paths paths = tracePaths(c);
    Window run = windowOf(c);
    consumers::ScratchDir dir;
    std::FILE* file = std::fopen(dir.file("links").c_str(), "w");
    ASSERT_NE(file, nullptr);
    figuresOf(findEvents(paths, run), static_cast<std::int32_t>(paths.size()), run, 0.0, 1, file);
    ASSERT_EQ(std::fclose(file), 0);

    auto intervals = links_reference::linkIntervals(paths, c.range, c.inclusive, c.begin);
    std::erase_if(intervals, [&](const auto& iv) { return iv.up > c.end; });
    std::stable_sort(intervals.begin(), intervals.end(), [](const auto& x, const auto& y) {
        return x.up < y.up || (x.up == y.up && (x.a < y.a || (x.a == y.a && x.b < y.b)));
    });
    const std::string text = consumers::readFile(dir.file("links"));
    std::size_t at = 0, k = 0;
    while (at < text.size()) {
        const std::size_t eol = text.find('\n', at);
        ASSERT_NE(eol, std::string::npos);
        int a = 0, b = 0, used = 0;
        double up = 0, down = 0;
        const std::string line = text.substr(at, eol - at);
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf %lf%n", &a, &b, &up, &down, &used), 4) << line;
        ASSERT_EQ(used, static_cast<int>(line.size()));
        ASSERT_LT(k, intervals.size());
        EXPECT_EQ(a, intervals[k].a) << line;
        EXPECT_EQ(b, intervals[k].b) << line;
        EXPECT_NEAR(up, intervals[k].up, 1e-7) << line;
        EXPECT_NEAR(down, std::min(intervals[k].down, c.end), 1e-7) << line;
        at = eol + 1;
        ++k;
    }
    EXPECT_EQ(k, intervals.size());
}

INSTANTIATE_TEST_SUITE_P(Links, Traces, ::testing::ValuesIn(traceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
