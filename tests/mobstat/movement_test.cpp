// The movement figures on small traces whose figures are worked out by
// hand from the lines: where each node is, how far it goes, when it moves
// and when it rests.
#include "analysis.h"
#include "mobstat_support.h"
#include "report.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace mobstat;
using mobstat_support::analyseText;

namespace {

std::string at(double t, int node, double x, double y, double s)
{
    char text[200];
    std::snprintf(text, sizeof text, "$ns_ at %.6f \"$node_(%d) setdest %.6f %.6f %.6f\"\n", t, node, x, y, s);
    return text;
}

std::string place(int node, double x, double y)
{
    return "$node_(" + std::to_string(node) + ") set X_ " + std::to_string(x) + "\n$node_(" +
           std::to_string(node) + ") set Y_ " + std::to_string(y) + "\n$node_(" + std::to_string(node) +
           ") set Z_ 0.0\n";
}

struct Expected {
    std::int32_t nodes;
    double distance, meanSpeed, movingFraction;
    std::int64_t legs;
    double legLength, legDuration;
    std::int64_t pauses;
    double pause;
    double minX, maxX, minY, maxY;
};

struct MovementCase {
    const char* name;
    std::string trace;
    double begin, end;
    Expected want;
};

void expectFigures(const Analysis& a, const Expected& e, const char* name)
{
    SCOPED_TRACE(name);
    const MovementFigures& m = a.movement;
    EXPECT_EQ(a.nodes, e.nodes);
    EXPECT_NEAR(m.totalDistance, e.distance, 1e-9);
    EXPECT_NEAR(m.meanSpeed, e.meanSpeed, 1e-9);
    EXPECT_NEAR(m.movingFraction, e.movingFraction, 1e-9);
    EXPECT_EQ(m.legs, e.legs);
    // A mean over no leg, or no pause, has no value.
    auto expectMean = [](double got, double want, std::int64_t count, const char* what) {
        if (count == 0)
            EXPECT_TRUE(std::isnan(got)) << what << " over none is " << got;
        else
            EXPECT_NEAR(got, want, 1e-9) << what;
    };
    expectMean(m.meanLegLength, e.legLength, e.legs, "mean leg length");
    expectMean(m.meanLegDuration, e.legDuration, e.legs, "mean leg duration");
    EXPECT_EQ(m.pauses, e.pauses);
    expectMean(m.meanPause, e.pause, e.pauses, "mean pause");
    EXPECT_NEAR(m.minX, e.minX, 1e-9);
    EXPECT_NEAR(m.maxX, e.maxX, 1e-9);
    EXPECT_NEAR(m.minY, e.minY, 1e-9);
    EXPECT_NEAR(m.maxY, e.maxY, 1e-9);
}

TEST(Movement, HandWorkedCases)
{
    const std::vector<MovementCase> cases = {
        {"a node that never moves, another never placed", place(0, 3, 4) + at(1, 1, 0, 0, 0), 0, 10,
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4}},
        {"one 3-4-5 leg of 50 at speed 5, arriving at 10", at(0, 0, 30, 40, 5), 0, 20,
         {1, 50, 2.5, 0.5, 1, 50, 10, 0, 0, 0, 30, 0, 40}},
        // At 5 the node is at (50, 0) and turns to (50, 50), 10 s at 5; it
        // never reaches x = 100.
        {"a setdest that replaces an unfinished leg", at(0, 0, 100, 0, 10) + at(5, 0, 50, 50, 5), 0, 20,
         {1, 100, 5, 0.75, 2, 50, 7.5, 0, 0, 0, 50, 0, 50}},
        // A stop line at the arrival, a pause from 10 to 14, a leg of 5.
        {"a speed-0 line at the arrival", at(0, 0, 10, 0, 1) + at(10, 0, 10, 0, 0) + at(14, 0, 10, 5, 1), 0,
         20, {1, 15, 0.75, 0.75, 2, 7.5, 7.5, 1, 4, 0, 10, 0, 5}},
        // The stop at 4 leaves the node at (4, 0), whatever its point says;
        // it rests until 6 and goes 3 up.
        {"a speed-0 line that stops a leg early", at(0, 0, 10, 0, 1) + at(4, 0, 99, 99, 0) + at(6, 0, 4, 3, 1),
         0, 10, {1, 7, 0.7, 0.7, 2, 3.5, 3.5, 1, 2, 0, 4, 0, 3}},
        // The first of two lines at one instant is replaced before it
        // moves the node: one leg from (0, 0).
        {"two events of a node at the same instant", at(2, 0, 10, 0, 1) + at(2, 0, 0, 5, 1), 0, 10,
         {1, 5, 0.5, 0.5, 1, 5, 5, 0, 0, 0, 0, 0, 5}},
        // Replaced by a stop at its start, the line at 2 never moves the
        // node: it rests from 0 to its first leg at 6, which is no pause.
        {"a leg replaced at its start by a stop", at(2, 0, 10, 0, 1) + at(2, 0, 10, 0, 0) + at(6, 0, 0, 5, 1), 0,
         10, {1, 4, 0.4, 0.4, 1, 5, 5, 0, 0, 0, 0, 0, 4}},
        // The leg to (0, 10) taken over at 4 is replaced at once by a stop:
        // the node rests at (4, 0) from 4 to 6, a pause, then goes 3 up.
        {"a leg stopped through one replaced at its start",
         at(0, 0, 10, 0, 1) + at(4, 0, 0, 10, 1) + at(4, 0, 0, 0, 0) + at(6, 0, 4, 3, 1), 0, 10,
         {1, 7, 0.7, 0.7, 2, 3.5, 3.5, 1, 2, 0, 4, 0, 3}},
        // A leg of (1, 1) in units of the smallest denormal, at that speed:
        // sqrt(2) long in time, moving for 1.414214 of 10 s.
        {"a leg among the denormals",
         "$ns_ at 0 \"$node_(0) setdest 4.9406564584124654e-324 4.9406564584124654e-324 "
         "4.9406564584124654e-324\"\n",
         0, 10, {1, 0, 0, 0.1414213562373095, 1, 0, 1.4142135623730951, 0, 0, 0, 0, 0, 0}},
        // Inside [5, 15] the node goes from (15, 20) to (30, 40); the leg
        // started before the window and does not count.
        {"a window that cuts a leg", at(0, 0, 30, 40, 5), 5, 15,
         {1, 25, 2.5, 0.5, 0, 0, 0, 0, 0, 15, 30, 20, 40}},
        // The pause begins at 10 inside the window and ends at 30 after it.
        {"a pause that ends after the window", at(0, 0, 10, 0, 1) + at(30, 0, 0, 0, 1), 0, 20,
         {1, 10, 0.5, 0.5, 1, 10, 10, 1, 20, 0, 10, 0, 0}},
        // A leg back to back with the next: a pause of length 0.
        {"legs back to back", place(0, 0, 0) + at(0, 0, 6, 8, 2) + at(5, 0, 6, 0, 4), 0, 10,
         {1, 18, 1.8, 0.7, 2, 9, 3.5, 1, 0, 0, 6, 0, 8}},
        // Three nodes, a trace time-ordered across them.
        {"nodes moving at once", place(0, 0, 0) + place(1, 10, 10) + place(2, 5, 5) + at(0, 0, 0, 10, 1) +
                                     at(0, 1, 10, 0, 2) + at(2, 2, 5, 5, 0),
         0, 10, {3, 20, 20.0 / 30, 15.0 / 30, 2, 10, 7.5, 0, 0, 0, 10, 0, 10}},
    };
    for (const MovementCase& c : cases) {
        Analysis a;
        std::string error;
        ASSERT_TRUE(analyseText(c.trace, c.begin, c.end, a, error)) << c.name << ": " << error;
        expectFigures(a, c.want, c.name);
    }
}

TEST(Movement, SettlingComparesTheFirstAndTheLastTenth)
{
    Analysis a;
    std::string error;
    // Speed 5 until 10, then at rest: the first tenth [0, 2] at 5, the
    // last [18, 20] at 0.
    ASSERT_TRUE(analyseText(at(0, 0, 30, 40, 5), 0, 20, a, error)) << error;
    EXPECT_NEAR(a.movement.firstTenthSpeed, 5, 1e-12);
    EXPECT_NEAR(a.movement.lastTenthSpeed, 0, 1e-12);
    EXPECT_FALSE(a.movement.settled);

    // One speed all through: settled.
    ASSERT_TRUE(analyseText(at(0, 0, 1000, 0, 2), 0, 100, a, error)) << error;
    EXPECT_NEAR(a.movement.firstTenthSpeed, 2, 1e-12);
    EXPECT_NEAR(a.movement.lastTenthSpeed, 2, 1e-12);
    EXPECT_TRUE(a.movement.settled);

    // 10% is the limit: speed 1 over [0, 1], then 1.1 from 9 to 10
    // (two nodes, so the tenths are 0.5 and 0.55).
    const std::string edge = place(1, 0, 0) + at(0, 0, 1, 0, 1) + at(9, 1, 1.1, 0, 1.1);
    ASSERT_TRUE(analyseText(edge, 0, 10, a, error)) << error;
    EXPECT_NEAR(a.movement.firstTenthSpeed, 0.5, 1e-12);
    EXPECT_NEAR(a.movement.lastTenthSpeed, 0.55, 1e-12);
    const std::string beyond = place(1, 0, 0) + at(0, 0, 1, 0, 1) + at(9, 1, 1.2, 0, 1.2);
    ASSERT_TRUE(analyseText(beyond, 0, 10, a, error)) << error;
    EXPECT_FALSE(a.movement.settled);

    // A speed of 2^490 (3.2e147) for the first tenth, [0, 10], and on
    // to 16: the warning gives both figures whole, the first with its 148
    // digits.
    ASSERT_TRUE(analyseText("$ns_ at 0 \"$node_(0) setdest 0x1p494 0 0x1p490\"\n", 0, 100, a, error)) << error;
    EXPECT_FALSE(a.movement.settled);
    const std::string warning = settlingWarning(a.movement);
    const std::size_t first = warning.find("the mean speed is 3");
    const std::size_t point = warning.find(".000000 over the first tenth of the window, 0.000000 over the last. ");
    ASSERT_NE(first, std::string::npos) << warning;
    ASSERT_NE(point, std::string::npos) << warning;
    EXPECT_EQ(point - (first + std::string("the mean speed is ").size()), 148u) << warning;
}

TEST(Movement, ALegWhoseTimeOverflowsKeepsItsLength)
{
    // 100 at a speed of 1e-320 takes longer than any double: the node
    // moves all through the window, the leg is 100 long and never ends.
    Analysis a;
    std::string error;
    ASSERT_TRUE(analyseText("$ns_ at 0 \"$node_(0) setdest 100 0 1e-320\"\n", 0, 10, a, error)) << error;
    EXPECT_EQ(a.movement.movingFraction, 1);
    EXPECT_EQ(a.movement.legs, 1);
    EXPECT_EQ(a.movement.meanLegLength, 100);
    EXPECT_EQ(a.movement.meanLegDuration, std::numeric_limits<double>::infinity());
    EXPECT_LT(a.movement.totalDistance, 1e-300);
}

TEST(Movement, PerNodeDistanceAndMovingFractionAddUpToTheTotals)
{
    Analysis a;
    std::string error;
    const std::string trace = place(0, 0, 0) + place(1, 10, 10) + at(0, 0, 0, 10, 1) + at(0, 1, 10, 0, 2) +
                              at(12, 0, 0, 0, 5);
    ASSERT_TRUE(analyseText(trace, 0, 20, a, error)) << error;
    ASSERT_EQ(a.movement.nodeDistance.size(), 2u);
    // Node 0: 10 up in 10 s, then 10 down in 2 s; node 1: 10 in 5 s.
    EXPECT_NEAR(a.movement.nodeDistance[0], 20, 1e-12);
    EXPECT_NEAR(a.movement.nodeDistance[1], 10, 1e-12);
    EXPECT_NEAR(a.movement.nodeMovingFraction[0], 12.0 / 20, 1e-12);
    EXPECT_NEAR(a.movement.nodeMovingFraction[1], 5.0 / 20, 1e-12);
    EXPECT_NEAR(a.movement.totalDistance, 30, 1e-12);
    EXPECT_NEAR(a.movement.movingFraction, 17.0 / 40, 1e-12);
}

TEST(Movement, SeriesSamplesTheStateAfterTheEventsOfEachInstant)
{
    Analysis a;
    std::string error;
    // Moving at speed 1 during [0, 10) and [14, 19); the stop line at 10
    // and the start at 14 count at their own instants.
    const std::string trace = at(0, 0, 10, 0, 1) + at(10, 0, 10, 0, 0) + at(14, 0, 10, 5, 1);
    ASSERT_TRUE(analyseText(trace, 0, 20, a, error, 2.0)) << error;
    const double expected[] = {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0};
    ASSERT_EQ(a.series.size(), std::size(expected));
    for (std::size_t k = 0; k < a.series.size(); ++k) {
        EXPECT_DOUBLE_EQ(a.series[k].time, 2.0 * static_cast<double>(k));
        EXPECT_EQ(a.series[k].meanSpeed, expected[k]) << "at " << a.series[k].time;
        EXPECT_EQ(a.series[k].movingFraction, expected[k]) << "at " << a.series[k].time;
    }
    // 3 * 0.1 is a little more than 0.3 in doubles: the last instant is
    // the end itself, as the link engine counts its samples.
    ASSERT_TRUE(analyseText(at(0, 0, 10, 0, 1), 0, 0.3, a, error, 0.1)) << error;
    ASSERT_EQ(a.series.size(), 4u);
    EXPECT_EQ(a.series[3].time, 0.3);
    EXPECT_EQ(a.series[3].meanSpeed, 1);
}

TEST(Movement, AFileAndAPipeGiveTheSameFigures)
{
    const std::string trace = place(0, 1, 2) + place(3, 7, 7) + at(0, 0, 30, 40, 5) + at(3, 3, 0, 0, 1) +
                              at(4, 0, 5, 5, 2) + at(9, 1, 2, 2, 1);
    Analysis fromFile, fromPipe;
    std::string error;
    ASSERT_TRUE(analyseText(trace, 0, 30, fromFile, error)) << error;
    ASSERT_TRUE(mobstat_support::analyseStream(trace, 0, 30, fromPipe, error)) << error;
    EXPECT_EQ(fromFile.nodes, 4);
    EXPECT_EQ(fromPipe.nodes, fromFile.nodes);
    EXPECT_EQ(fromPipe.movement.totalDistance, fromFile.movement.totalDistance);
    EXPECT_EQ(fromPipe.movement.movingFraction, fromFile.movement.movingFraction);
    EXPECT_EQ(fromPipe.movement.meanLegLength, fromFile.movement.meanLegLength);
    EXPECT_EQ(fromPipe.movement.minX, fromFile.movement.minX);
    EXPECT_EQ(fromPipe.movement.maxY, fromFile.movement.maxY);
}

} // namespace

namespace {

TEST(NodePaths, ALegStartsWhereTheNodeStandsAndNeverJumps)
{
    NodePaths paths;
    ASSERT_TRUE(ensureNode(paths, 2));
    EXPECT_EQ(nodeCount(paths), 3);
    setInitialPosition(paths, 1, 'X', 3);
    setInitialPosition(paths, 1, 'Y', 4);
    setInitialPosition(paths, 1, 'Z', 99); // ignored
    double x = -1, y = -1;
    positionAt(nodePath(paths, 1).leg, 0, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    positionAt(nodePath(paths, 2).leg, 1e9, x, y); // never placed: (0, 0)
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // From (3, 4) to (3, 14) at 2 from time 1: at 3.5 half way, on
    // arrival at 6 exactly at the end point.
    applySetdest(paths, 1, 1, 3, 14, 2);
    const Leg leg = nodePath(paths, 1).leg;
    EXPECT_EQ(leg.start, 1);
    EXPECT_EQ(leg.arrive, 6);
    EXPECT_EQ(nodePath(paths, 1).speed, 2);
    EXPECT_TRUE(movingAt(paths, 1, 1));
    EXPECT_FALSE(movingAt(paths, 1, 6));
    positionAt(leg, 3.5, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 9);
    // Taken over at 2 by a stop: the node rests at (3, 6).
    applySetdest(paths, 1, 2, 50, 50, 0);
    EXPECT_EQ(nodePath(paths, 1).leg.fromY, 6);
    EXPECT_EQ(nodePath(paths, 1).leg.toX, 3);
    EXPECT_EQ(nodePath(paths, 1).speed, 0);
    EXPECT_FALSE(movingAt(paths, 1, 2));
    // A destination where the node stands is a rest at any speed.
    applySetdest(paths, 1, 3, 3, 6, 5);
    EXPECT_EQ(nodePath(paths, 1).leg.arrive, 3);
    EXPECT_EQ(nodePath(paths, 1).speed, 0);

    // A way too short for its time to show at t = 100 takes the smallest
    // time after 100 instead of none.
    applySetdest(paths, 0, 100, 1, 0, 1e300);
    const Leg jump = nodePath(paths, 0).leg;
    EXPECT_GT(jump.arrive, jump.start);
    EXPECT_EQ(jump.arrive, std::nextafter(100.0, 200.0));
    positionAt(jump, jump.arrive, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
}

} // namespace

namespace {

// An independent reading of a generator's trace: every node's events,
// its position found by walking them, sampled every `dt`.
struct Sampled {
    double distance = 0, movingTime = 0;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    std::int64_t legs = 0, pauses = 0;
    double legLength = 0, pauseTime = 0;
    int nodes = 0;
};

struct Event {
    double t, x, y, s;
};

Sampled sampleTrace(const std::string& trace, double end, double dt)
{
    std::vector<std::array<double, 2>> start;
    std::vector<std::vector<Event>> events;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        int node = 0;
        char axis = 0;
        double v = 0, t = 0, x = 0, y = 0, s = 0;
        if (std::sscanf(line.c_str(), "$node_(%d) set %c_ %lf", &node, &axis, &v) == 3) {
            if (start.size() <= static_cast<std::size_t>(node))
                start.resize(static_cast<std::size_t>(node) + 1, {0, 0});
            if (axis != 'Z')
                start[static_cast<std::size_t>(node)][axis == 'X' ? 0 : 1] = v;
        } else if (std::sscanf(line.c_str(), "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf\"", &t, &node, &x, &y,
                               &s) == 5) {
            if (events.size() <= static_cast<std::size_t>(node))
                events.resize(static_cast<std::size_t>(node) + 1);
            events[static_cast<std::size_t>(node)].push_back({t, x, y, s});
        }
    }
    Sampled r;
    r.nodes = static_cast<int>(std::max(start.size(), events.size()));
    start.resize(static_cast<std::size_t>(r.nodes), {0, 0});
    events.resize(static_cast<std::size_t>(r.nodes));
    for (int i = 0; i < r.nodes; ++i) {
        const auto& ev = events[static_cast<std::size_t>(i)];
        // Where the node is at time t: from the last event at or before
        // t, towards its point at its speed, stopping there.
        double px = start[static_cast<std::size_t>(i)][0], py = start[static_cast<std::size_t>(i)][1];
        std::vector<std::array<double, 2>> from(ev.size());
        for (std::size_t k = 0; k < ev.size(); ++k) {
            from[k] = {px, py};
            const double until = k + 1 < ev.size() ? ev[k + 1].t : 1e300;
            const double d = std::hypot(ev[k].x - px, ev[k].y - py);
            const double go = ev[k].s > 0 ? std::min(1.0, ev[k].s * (until - ev[k].t) / d) : 0.0;
            if (ev[k].s > 0 && d > 0) {
                if (ev[k].t >= 0 && ev[k].t < end) {
                    ++r.legs;
                    r.legLength += d * go;
                }
                px += (ev[k].x - px) * go;
                py += (ev[k].y - py) * go;
            }
            // A stop line right after a leg begins a pause that the next
            // leg ends.
            if (ev[k].s == 0 && k > 0 && ev[k - 1].s > 0 && k + 1 < ev.size() && ev[k + 1].s > 0 &&
                ev[k].t >= 0 && ev[k].t < end) {
                ++r.pauses;
                r.pauseTime += ev[k + 1].t - ev[k].t;
            }
        }
        auto at = [&](double t, double& x, double& y) {
            std::size_t k = 0;
            while (k < ev.size() && ev[k].t <= t)
                ++k;
            if (k == 0) {
                x = start[static_cast<std::size_t>(i)][0];
                y = start[static_cast<std::size_t>(i)][1];
                return;
            }
            const Event& e = ev[k - 1];
            const auto [fx, fy] = from[k - 1];
            const double d = std::hypot(e.x - fx, e.y - fy);
            const double go = e.s > 0 && d > 0 ? std::min(1.0, e.s * (t - e.t) / d) : 0.0;
            x = fx + (e.x - fx) * go;
            y = fy + (e.y - fy) * go;
        };
        double x0 = 0, y0 = 0;
        at(0, x0, y0);
        const auto steps = static_cast<std::int64_t>(std::llround(end / dt));
        for (std::int64_t k = 1; k <= steps; ++k) {
            double x1 = 0, y1 = 0;
            at(static_cast<double>(k) * dt, x1, y1);
            const double step = std::hypot(x1 - x0, y1 - y0);
            r.distance += step;
            if (step > 0)
                r.movingTime += dt;
            r.minX = std::min(r.minX, x0);
            r.maxX = std::max(r.maxX, x0);
            r.minY = std::min(r.minY, y0);
            r.maxY = std::max(r.maxY, y0);
            x0 = x1;
            y0 = y1;
        }
    }
    return r;
}

TEST(Movement, AgreesWithSampledPathsOnGeneratorTraces)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {testing_support::roamerPath(), {"12", "400", "300", "200", "6", "4", "5", "4", "N"}},
        {testing_support::roamerPath(), {"8", "300", "300", "150", "5", "5", "0", "0", "N"}},
        {testing_support::zigwalkPath(), {"10", "300", "200", "150", "6", "3", "4", "2", "N"}},
    };
    for (const Case& c : cases) {
        const auto run = testing_support::runProgram(c.program, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const double end = std::stod(c.args[3]);
        Analysis a;
        std::string error;
        ASSERT_TRUE(analyseText(run.out, 0, end, a, error)) << error;
        const double dt = 0.005;
        const Sampled s = sampleTrace(run.out, end, dt);
        SCOPED_TRACE(c.args[0] + " nodes, " + c.program);
        ASSERT_EQ(a.nodes, s.nodes);
        const double nodeTime = s.nodes * end;
        // Sampling cuts the corners at the turns inside a step and misses
        // at most one step at each start and stop.
        EXPECT_NEAR(a.movement.totalDistance, s.distance, 5e-4 * s.distance);
        EXPECT_NEAR(a.movement.meanSpeed, s.distance / nodeTime, 5e-4 * s.distance / nodeTime);
        EXPECT_NEAR(a.movement.movingFraction, s.movingTime / nodeTime, 2e-3);
        EXPECT_EQ(a.movement.legs, s.legs);
        EXPECT_NEAR(a.movement.meanLegLength, s.legLength / static_cast<double>(s.legs), 1e-6);
        EXPECT_EQ(a.movement.pauses, s.pauses);
        // A pause begins at the arrival the printed points give; the stop
        // line of zigwalk stands at the time to the wall itself, up to
        // 0.00001 / speed away.
        if (s.pauses > 0) {
            EXPECT_NEAR(a.movement.meanPause, s.pauseTime / static_cast<double>(s.pauses), 1e-5);
        }
        const double slack = 20 * dt; // the fastest speed times a step, and more
        EXPECT_NEAR(a.movement.minX, s.minX, slack);
        EXPECT_NEAR(a.movement.maxX, s.maxX, slack);
        EXPECT_NEAR(a.movement.minY, s.minY, slack);
        EXPECT_NEAR(a.movement.maxY, s.maxY, slack);
    }
}

} // namespace
