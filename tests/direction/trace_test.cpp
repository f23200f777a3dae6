// Whole zigwalk traces from scripted draws, compared byte for byte.
//
// Derivations use u(r) = r / 2147483647: u(L) = 0, u(M) = 0.49999999976716936,
// u(H) = 1. Angles u * 2Pi: u(L) gives heading 0 (cos 1, sin 0); u(H)
// gives 2Pi (cos 1, sin -2.449e-16); u(M) gives 3.141592652126875, just
// short of Pi in the second range (cos -1, sin 1.4629183534635463e-09):
// left, very slightly up. Initial draws give x = u * maxX, y = u * maxY,
// clamped: L -> 0.00001, H -> max - 0.00001, M -> 49.999999976716936 of
// 100 and 24.999999988358468 of 50. The flag draw H or M means "pause
// first", L "leg first".
#include "expected_text.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace testing_support;

// NS2 mode, pauses on, three nodes; speed u * 6 + 2, pause u * 2 + 0.
TEST(DirectionTrace, Ns2WithPausesAndTies)
{
    const Args args = {"3", "100", "50", "13", "5", "3", "1", "1", "N"};
    const std::vector<long> draws = {
        H, L, H, // node 0: pause first at (0.00001, 49.99999)
        M, H, L, // node 1: pause first at (99.99999, 0.00001)
        L, M, M, // node 2: leg first at the unclamped mid point
        H,       // t=0 node 0 stops: pause 2
        L,       // t=0 node 1 stops: pause 0, so it is again at t=0
        H, M,    // t=0 node 1 (lowest of 1, 2) leg: speed 8, heading ~Pi
        L, H,    // t=0 node 2 leg: speed 2, heading 2Pi
        M, L,    // t=2 node 0 leg: speed 4.999999998603016, heading 0
        M,       // t=12.49999875 node 1 stops: pause 0.99999999953
    };
    // Node 1 at t=0 from (99.99999, 0.00001), heading ~Pi at 8: tX =
    // 99.99999 / 8 = 12.49999875, tY = 49.99999 / (1.46e-9 * 8) huge: the
    // left edge, clamped to 0.00001; y = 0.00001 + 1.46e-9 * 8 * tX =
    // 1.0146291820717172e-05.
    // Node 2 at t=0, heading 2Pi at 2: tX = 50.000000023283064 / 2 =
    // 25.000000011641532, y = 24.999999988358468 - 2.449e-16 * 2 * tX =
    // 24.999999988358457, x clamped to 99.99999.
    // Node 0 at t=2, heading 0 at 4.999999998603016: right edge, y kept,
    // tX = 99.99999 / speed = 19.999998005587933, next at 21.999998.
    // Node 1 stops at 12.49999875, next at 13.4999987 > 13: the end (node 2
    // is next at 25).
    const std::string expected =
        echoBlock(Program::zigwalk, args) + ns2Opening +
        initialLines(0, "0.000010000000", "49.999990000000") +
        initialLines(1, "99.999990000000", "0.000010000000") +
        initialLines(2, "49.999999976717", "24.999999988358") + movementsHeading +
        setdest("0.000000000000", 0, "0.000010000000", "49.999990000000", "0.000000000000") +
        setdest("0.000000000000", 1, "99.999990000000", "0.000010000000", "0.000000000000") +
        setdest("0.0000000000", 1, "0.0000100000", "0.0000101463", "8.0000000000") +
        setdest("0.0000000000", 2, "99.9999900000", "24.9999999884", "2.0000000000") +
        setdest("2.0000000000", 0, "99.9999900000", "49.9999900000", "4.9999999986") +
        setdest("12.499998750000", 1, "0.000010000000", "0.000010146292", "0.000000000000") +
        ns2Trailer;
    expectTrace(runZigwalk(args, draws), expected);
}

// Mode G: no initial heading, the centre replaces the drawn point (whose
// draws are still taken), pauses write nothing, 12 / 10 digits.
TEST(DirectionTrace, GnuplotWithPauses)
{
    const Args args = {"1", "100", "50", "7.25", "5", "3", "1", "1", "G"};
    const std::vector<long> draws = {
        H, M, L, // pause first; x, y drawn and dropped
        L,       // t=0 pause of 0
        H, L,    // t=0 leg: speed 8, heading 0 from (50, 25): 50 / 8 = 6.25
        M,       // t=6.25 pause 0.9999999995343387 -> 7.249999999534339
        L, H,    // leg: speed 2, heading 2Pi from (99.99999, 25): tX =
                 // 1.0000000003174137e-05 / 2, y = 25 - 2.449e-16 * 2 * tX
                 // rounds to 25; next at 7.2500049995 > 7.25
    };
    const std::string expected =
        echoBlock(Program::zigwalk, args) + gnuplotModeLines + "50.000000000000 25.000000000000\n" +
        "99.999990000000 25.000000000000 # node 0 at 0.0000000000 speed=8.0000000000\n" +
        "99.999990000000 25.000000000000 # node 0 at 7.2499999995 speed=2.0000000000\n" +
        gnuplotTrailer;
    expectTrace(runZigwalk(args, draws), expected);
}

// No pauses: legs back to back with no pause draw between them, whatever
// the flag; a leg ending exactly at the end time is followed by the next.
TEST(DirectionTrace, GnuplotNoPauseLegAtEndTime)
{
    const Args args = {"1", "100", "50", "6.25", "5", "3", "0", "0", "G"};
    const std::vector<long> draws = {
        H, L, L, // the flag says "pause first", which no-pause ignores
        H, L,    // t=0: speed 8, heading 0 from (50, 25), arrives at 6.25
        L, M,    // t=6.25: speed 2, heading ~Pi from (99.99999, 25): tX =
                 // 99.99999 / 2 = 49.999995, y = 25 + 1.46e-9 * 2 * tX =
                 // 25.00000014629182, x clamped to 0.00001
    };
    const std::string expected =
        echoBlock(Program::zigwalk, args) + gnuplotModeLines + "50.000000000000 25.000000000000\n" +
        "99.999990000000 25.000000000000 # node 0 at 0.0000000000 speed=8.0000000000\n" +
        "0.000010000000 25.000000146292 # node 0 at 6.2500000000 speed=2.0000000000\n" +
        gnuplotTrailer;
    const auto r = runZigwalk(args, draws);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

// With pauses, a leg ending exactly at the end time still gets its stop.
TEST(DirectionTrace, Ns2LegAtEndTimeStillStops)
{
    // From x = 0.00001 heading 0 at speed 8 the leg lasts (100 - 0.00001) / 8,
    // which is the double 12.49999875 (an exact division by 8).
    const Args args = {"1", "100", "50", "12.49999875", "5", "3", "1", "1", "N"};
    const std::vector<long> draws = {L, L, M, H, L, M};
    const std::string expected =
        echoBlock(Program::zigwalk, args) + ns2Opening + initialLines(0, "0.000010000000", "24.999999988358") +
        movementsHeading +
        setdest("0.0000000000", 0, "99.9999900000", "24.9999999884", "8.0000000000") +
        setdest("12.499998750000", 0, "99.999990000000", "24.999999988358", "0.000000000000") +
        ns2Trailer;
    const auto r = runZigwalk(args, draws);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

// A speed of exactly 0 (speedMean == |speedDelta|) leaves the node where it
// is with an infinite travel time: its line has its own position and speed
// 0, and it is never scheduled again. Both draws are still taken.
TEST(DirectionTrace, SpeedZeroLeavesTheNodeInPlace)
{
    // Speed u * 10 + 0 for delta 5, u * -10 + 10 for delta -5.
    const struct {
        const char* delta;
        std::vector<long> draws;
    } cases[] = {
        {"5", {L, M, M, L, H, H, L, M, H, L, L, H}},
        {"-5", {L, M, M, L, H, H, H, M, L, L, H, H}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        const Args args = {"2", "100", "50", "10", "5", c.delta, "0", "0", "N"};
        // t=0 node 0: speed 0 (angle drawn), stays at the mid point.
        // t=0 node 1: speed 10, heading 0 from (99.99999, 49.99999): a leg
        // of (100 - 99.99999) / 10 = 1.0000000003174137e-06 to the same
        // clamped point. Then node 1 draws speed 0 and stays too; with both
        // nodes at +inf nothing is left before the end time 10.
        const std::string expected =
            echoBlock(Program::zigwalk, args) + ns2Opening + initialLines(0, "49.999999976717", "24.999999988358") +
            initialLines(1, "99.999990000000", "49.999990000000") + movementsHeading +
            setdest("0.0000000000", 0, "49.9999999767", "24.9999999884", "0.0000000000") +
            setdest("0.0000000000", 1, "99.9999900000", "49.9999900000", "10.0000000000") +
            setdest("0.0000010000", 1, "99.9999900000", "49.9999900000", "0.0000000000") +
            ns2Trailer;
        const auto r = runZigwalk(args, c.draws);
        expectTrace(r, expected);
        EXPECT_EQ(r.out.find("nan"), std::string::npos);
    }
}

// A positive speed too small for the node ever to reach an edge: the time
// to it overflows to infinity, and the node stays where it stands, as at
// speed 0 (it does not jump to the edge the infinite time would give).
TEST(DirectionTrace, SpeedTooSmallToReachAnEdgeLeavesTheNodeInPlace)
{
    // Speed 1e-307 whatever the draw. Node 0 at the mid point, leg first,
    // heading M (~Pi: left, very slightly up): 49.99.. / 1e-307 and 50 /
    // (1.46e-9 * 1e-307) both overflow. Taken as a leg to the wall, x would
    // be 49.99.. - 1e-307 * inf, clamped to 0.00001, and y the top edge.
    const Args args = {"1", "100", "100", "100", "1e-307", "0", "0", "0", "N"};
    const std::string expected =
        echoBlock(Program::zigwalk, args) + ns2Opening +
        initialLines(0, "49.999999976717", "49.999999976717") + movementsHeading +
        setdest("0.0000000000", 0, "49.9999999767", "49.9999999767", "0.0000000000") +
        ns2Trailer;
    const auto r = runZigwalk(args, {L, M, M, M, M});
    expectTrace(r, expected);
}

// Both pause arguments exactly 0 (as numbers: "-0" and "0e7" count) means
// no pauses at all; anything else pauses, even a pause of length 0.
TEST(DirectionTrace, NoPauseOnlyWhenBothPauseArgumentsAreZero)
{
    // Both nodes draw "pause first"; speed u * 6 + 2.
    const std::vector<long> draws = {H, L, H, H, H, L, H, L, L, M, M, M};
    // Without pauses: t=0 node 0 heading 0 at 8 from (0.00001, 49.99999),
    // arriving at 99.99999 / 8 = 12.49999875; t=0 node 1 heading ~Pi at 2
    // from (99.99999, 0.00001): left edge, y = 0.00001 + 1.46e-9 * 2 *
    // 49.999995; t=12.49999875 node 0 heading ~Pi at 4.999999998603016: tY =
    // 0.00001 / (1.46e-9 * 5) = 1367 > tX = 20, so the left edge, y =
    // 49.99999 + 1.46e-9 * 5 * 20 = 49.999990146291815. Next events at
    // 32.5 and 50, past 20.
    const std::string noPauseMoves =
        setdest("0.0000000000", 0, "99.9999900000", "49.9999900000", "8.0000000000") +
        setdest("0.0000000000", 1, "0.0000100000", "0.0000101463", "2.0000000000") +
        setdest("12.4999987500", 0, "0.0000100000", "49.9999901463", "4.9999999986") +
        ns2Trailer;
    const std::string firstStop =
        setdest("0.000000000000", 0, "0.000010000000", "49.999990000000", "0.000000000000");
    const struct {
        const char* mean;
        const char* delta;
        bool pauses;
    } cases[] = {
        {"0", "0", false},    {"-0", "0", false},       {"0", "-0", false},
        {"0e7", "-0.0", false}, {"1e-300", "0", true}, {"1", "1", true},
        {"0.5", "-0.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mean) + " " + c.delta);
        const Args args = {"2", "100", "50", "20", "5", "3", c.mean, c.delta, "N"};
        const auto r = runZigwalk(args, draws);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find(movementsHeading);
        ASSERT_NE(at, std::string::npos);
        const std::string moves = r.out.substr(at + movementsHeading.size());
        if (c.pauses) {
            EXPECT_EQ(moves.substr(0, firstStop.size()), firstStop);
        } else {
            EXPECT_EQ(moves, noPauseMoves);
            EXPECT_EQ(moves.find(" 0.000000000000\""), std::string::npos);
        }
    }
}

// Among equal event times the lowest node number goes first, also with
// more nodes than fit in one level of any index the scheduler keeps.
TEST(DirectionTrace, EqualTimesLowestNodeFirst)
{
    // Draws cycle H, M, M: every node pauses first at the same mid point.
    // The 9 stops at t=0 take draws 27..35: H for nodes 0, 3, 6 (pause 2),
    // M for the others (pause 0.9999999995343387). At that time nodes 1, 2,
    // 4, 5, 7, 8 start legs of at least 50 / 8 = 6.25; nodes 0, 3, 6 come
    // at 2, after the end time 1.5.
    const Args args = {"9", "100", "50", "1.5", "5", "3", "1", "1", "N"};
    const auto r = runZigwalk(args, {H, M, M});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out.substr(r.out.find(movementsHeading) + movementsHeading.size()));
    std::vector<int> nodes;
    std::vector<std::string> times;
    for (std::string line; std::getline(in, line);) {
        char t[64];
        int node = -1;
        if (std::sscanf(line.c_str(), "$ns_ at %63s \"$node_(%d)", t, &node) == 2) {
            times.push_back(t);
            nodes.push_back(node);
        }
    }
    EXPECT_EQ(nodes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 4, 5, 7, 8}));
    std::vector<std::string> wantTimes(9, "0.000000000000");
    wantTimes.resize(15, "0.9999999995");
    EXPECT_EQ(times, wantTimes);
}

TEST(DirectionTrace, UsageTextAndSeed)
{
    const auto usage = runZigwalk({"1", "2", "3"}, {});
    EXPECT_EQ(usage.status, 255);
    EXPECT_EQ(usage.out, usageText(Program::zigwalk));

    // The seed is the clock plus the process id.
    const std::string log =
        ::testing::TempDir() + "zigwalk_seed_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    const auto r = runZigwalk({"1", "100", "50", "1", "5", "3", "1", "1", "N"}, {},
                              {.env = {"FAKE_TIME=1000000000", "FAKE_PID=4242",
                                       "FAKE_SRAND_LOG=" + log}});
    EXPECT_EQ(r.status, 0);
    std::ifstream seeds(log);
    std::string seed;
    EXPECT_TRUE(std::getline(seeds, seed));
    EXPECT_EQ(seed, "1000004242");
    std::remove(log.c_str());
}

} // namespace
