// Whole roamer traces from scripted draws: the scheduler's order, the
// waypoint leg and both output modes, compared byte for byte with traces
// worked out by hand. u(r) = r / 2147483647 is the unit draw; L, M and H
// are the draws 0, 1073741823 and 2147483647, so u(L) = 0, u(H) = 1 and
// u(M) = 0.49999999976716936 (not 0.5). The moving flag is the raw draw:
// M and H make a node begin with a pause, L with a leg.
#include "expected_text.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testing_support;

// Both pause arguments 0: every arrival still writes a stop line, and the
// node is taken again at once while it has the highest number among the
// nodes at that time. Speed is always 10 (delta 0), pauses 0, so the draws
// for speed and pause (written 0 below) do not matter.
TEST(RoamerScheduler, ZeroPausesTiesAndEventsAtTheEndTime)
{
    const std::vector<long> draws = {
        L, L, L,    // node 0: leg first, at (0, 0)
        L, H, H,    // node 1: leg first, at (100, 100)
        0, H, L,    // t0 node 0 leg to (100, 0): 100 / 10, next at 10
        0, H, H,    // t0 node 1 leg to its own position: travel 0, next at 0
        0,          // t0 node 1 again (highest at 0): stop, pause 0
        0, H, L,    // t0 node 1 again: leg to (100, 0), next at 10
        0,          // t10 tie, node 1 first: stop, pause 0
        0, L, L,    // t10 node 1 again: leg to (0, 0), next at 20
        0,          // t10 node 0: stop at (100, 0)
        0, L, L,    // t10 node 0: leg to (0, 0), next at 20
        0,          // t20 = endTime, still processed: node 1 stop
        0, L, H,    // node 1 leg to (0, 100), next at 30
        0,          // node 0 stop
        0, L, H,    // node 0 leg to (0, 100), next at 30 > 20: the end
    };
    const std::string expected =
        echoBlock(Program::roamer, {2, 100, 100, 20, 10, 0, 0, 0, 'N'}) + ns2Opening +
        initialLines(0, "0.000000000000", "0.000000000000") +
        initialLines(1, "100.000000000000", "100.000000000000") + movementsHeading +
        "$ns_ at 0.000000000000 \"$node_(0) setdest 100.000000000000 0.000000000000 10.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 100.000000000000 100.000000000000 10.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 100.000000000000 100.000000000000 0.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 100.000000000000 0.000000000000 10.000000000000\"\n"
        "$ns_ at 10.000000000000 \"$node_(1) setdest 100.000000000000 0.000000000000 0.000000000000\"\n"
        "$ns_ at 10.000000000000 \"$node_(1) setdest 0.000000000000 0.000000000000 10.000000000000\"\n"
        "$ns_ at 10.000000000000 \"$node_(0) setdest 100.000000000000 0.000000000000 0.000000000000\"\n"
        "$ns_ at 10.000000000000 \"$node_(0) setdest 0.000000000000 0.000000000000 10.000000000000\"\n"
        "$ns_ at 20.000000000000 \"$node_(1) setdest 0.000000000000 0.000000000000 0.000000000000\"\n"
        "$ns_ at 20.000000000000 \"$node_(1) setdest 0.000000000000 100.000000000000 10.000000000000\"\n"
        "$ns_ at 20.000000000000 \"$node_(0) setdest 0.000000000000 0.000000000000 0.000000000000\"\n"
        "$ns_ at 20.000000000000 \"$node_(0) setdest 0.000000000000 100.000000000000 10.000000000000\"\n" +
        ns2Trailer;
    expectTrace(runRoamer({"2", "100", "100", "20", "10", "0", "0", "0", "N"}, draws), expected);
}

// Arguments 3 200 100 6 3 2 1 1 N: speed = 4u + 1, pause = 2u, x = 200u,
// y = 100u; draws M L H L M repeated. 200 u(M) = 99.999999953434,
// 100 u(M) = 49.999999976717, 4 u(M) + 1 = 2.999999999069,
// 2 u(M) = 0.999999999534.
//   node 0: M L H -> pause first, at (0, 100)
//   node 1: L M M -> leg first, at (99.99.., 49.99..)
//   node 2: L H L -> leg first, at (200, 0)
//   t0 node 0 first: stop; pause M -> next at 0.999999999534
//   t0 node 2 (highest of 1, 2): M L H, speed 2.99.. to (0, 100); next ~74.5
//   t0 node 1: L M M, speed 1 to its own position: travel 0
//   t0 node 1: stop, pause L = 0; node 1 again: H L M, speed 5 to
//        (0, 49.99..): 99.99.. / 5 = 20, next at 20 > 6
//   t0.99.. node 0: M L H, to its own position (0, 100): travel 0; stop,
//        pause L = 0; M M L, to (99.99.., 0), next ~48.1. Then 20 > 6: end.
TEST(RoamerTrace, ThreeNodesNs2)
{
    const std::string expected =
        echoBlock(Program::roamer, {3, 200, 100, 6, 3, 2, 1, 1, 'N'}) + ns2Opening +
        initialLines(0, "0.000000000000", "100.000000000000") +
        initialLines(1, "99.999999953434", "49.999999976717") +
        initialLines(2, "200.000000000000", "0.000000000000") + movementsHeading +
        "$ns_ at 0.000000000000 \"$node_(0) setdest 0.000000000000 100.000000000000 0.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(2) setdest 0.000000000000 100.000000000000 2.999999999069\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 99.999999953434 49.999999976717 1.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 99.999999953434 49.999999976717 0.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 0.000000000000 49.999999976717 5.000000000000\"\n"
        "$ns_ at 0.999999999534 \"$node_(0) setdest 0.000000000000 100.000000000000 2.999999999069\"\n"
        "$ns_ at 0.999999999534 \"$node_(0) setdest 0.000000000000 100.000000000000 0.000000000000\"\n"
        "$ns_ at 0.999999999534 \"$node_(0) setdest 99.999999953434 0.000000000000 2.999999999069\"\n" +
        ns2Trailer;
    expectTrace(runRoamer({"3", "200", "100", "6", "3", "2", "1", "1", "N"}, {M, L, H, L, M}),
                expected);
}

// Arguments 1 80 60 40 4 2 3 2 G: speed = 4u + 2, pause = 4u + 1, x = 80u,
// y = 60u; draws L M H repeated.
//   placement L M H: leg first; the drawn point is replaced by the centre
//        (40, 30)
//   t0 leg L M H: speed 2 to (39.999999981374, 60): distance 30.0000000000
//        (dx -1.9e-8), travel 15.0000000000
//   t15 pause L: 1, next at 16 (nothing written)
//   t16 leg M H L: speed 3.9999999991 to (80, 0): distance
//        sqrt(40.0000000186^2 + 60^2) = 72.1110255196, travel 18.0277563836,
//        next at 34.0277563836
//   pause M: 2.9999999991, next at 37.0277563827
//   leg H L M: speed 6 to (0, 29.999999986030), about 14.2 long: next > 40.
// The times were summed in double precision; the printed digits (10) are
// far from a rounding boundary.
TEST(RoamerTrace, OneNodeGnuplot)
{
    const std::string expected =
        echoBlock(Program::roamer, {1, 80, 60, 40, 4, 2, 3, 2, 'G'}) + gnuplotOpening(Program::roamer) +
        "40.000000000000 30.000000000000\n"
        "39.999999981374 60.000000000000 # node 0 at 0.0000000000 speed=2.0000000000\n"
        "80.000000000000 0.000000000000 # node 0 at 16.0000000000 speed=3.9999999991\n"
        "0.000000000000 29.999999986030 # node 0 at 37.0277563832 speed=6.0000000000\n"
        "e\n\n";
    expectTrace(runRoamer({"1", "80", "60", "40", "4", "2", "3", "2", "G"}, {L, M, H}), expected);
}

// The leg draws speed, x, y in that order; 0 and 2147483647 put the
// destination on the arena edges; the travel time is distance / speed and
// the stop line stands at the destination. Arguments 1 30 40 100 6 2 1000 0:
// speed = 4u + 4. From (0, 0), speed L = 4 to (30, 40): 50 / 4 = 12.5. (Any
// other draw order gives speed 8 or a destination off the corner.)
TEST(WaypointLeg, DrawOrderEdgesAndTravelTime)
{
    const std::vector<long> draws = {L, L, L, L, H, H, L};
    const std::string expected =
        echoBlock(Program::roamer, {1, 30, 40, 100, 6, 2, 1000, 0, 'N'}) + ns2Opening +
        initialLines(0, "0.000000000000", "0.000000000000") + movementsHeading +
        "$ns_ at 0.000000000000 \"$node_(0) setdest 30.000000000000 40.000000000000 4.000000000000\"\n"
        "$ns_ at 12.500000000000 \"$node_(0) setdest 30.000000000000 40.000000000000 0.000000000000\"\n" +
        ns2Trailer;
    expectTrace(runRoamer({"1", "30", "40", "100", "6", "2", "1000", "0", "N"}, draws), expected);
}

// Mode G starts the node at the centre (15, 20) although the placement draws
// (H, H: the far corner) still take place. First leg speed H = 8 to (0, 0):
// 25 / 8 = 3.125, pause 1, so the second leg starts at 4.125 (from the drawn
// corner it would start at 50 / 8 + 1 = 7.25, after the end time 5). The
// second leg, speed 4 to (30, 40), ends after 5.
TEST(WaypointLeg, GnuplotStartsFromTheCentre)
{
    const std::vector<long> draws = {L, H, H, H, L, L, L, L, H, H};
    const std::string expected =
        echoBlock(Program::roamer, {1, 30, 40, 5, 6, 2, 1, 0, 'G'}) + gnuplotOpening(Program::roamer) +
        "15.000000000000 20.000000000000\n"
        "0.000000000000 0.000000000000 # node 0 at 0.0000000000 speed=8.0000000000\n"
        "30.000000000000 40.000000000000 # node 0 at 4.1250000000 speed=4.0000000000\n"
        "e\n\n";
    expectTrace(runRoamer({"1", "30", "40", "5", "6", "2", "1", "0", "G"}, draws), expected);
}

// A speed range starting at 0 is accepted; a leg of speed 0 is written and
// its node never comes back (travel infinite, or undefined for a leg of
// length 0).
TEST(WaypointLeg, SpeedZeroLegEndsTheNodesEvents)
{
    const std::vector<long> draws = {
        L, L, L, // node 0 at (0, 0), leg first
        L, L, L, // node 1 at (0, 0), leg first
        L, H, L, // t0 node 0: speed 0 to (100, 0): travel inf
        L, L, L, // t0 node 1: speed 0 to (0, 0): travel 0 / 0
    };
    const std::string expected =
        echoBlock(Program::roamer, {2, 100, 100, 50, 10, 10, 0, 0, 'N'}) + ns2Opening +
        initialLines(0, "0.000000000000", "0.000000000000") +
        initialLines(1, "0.000000000000", "0.000000000000") + movementsHeading +
        "$ns_ at 0.000000000000 \"$node_(0) setdest 100.000000000000 0.000000000000 0.000000000000\"\n"
        "$ns_ at 0.000000000000 \"$node_(1) setdest 0.000000000000 0.000000000000 0.000000000000\"\n" +
        ns2Trailer;
    expectTrace(runRoamer({"2", "100", "100", "50", "10", "10", "0", "0", "N"}, draws), expected);
}

// Node 0's first event comes first whatever the end time: a negative (or
// -inf) end time gives only that event, an undefined one none at all.
TEST(RoamerScheduler, NegativeAndUndefinedEndTimes)
{
    // Speed 10, pause 1. node 0: L H M -> leg first at (100, 49.99..);
    // node 1: H L L -> pause first at (0, 0); node 2: M M M at (49.99..,
    // 49.99..); node 0's leg: L H L, to (100, 0).
    const std::vector<long> draws = {L, H, M, H, L, L, M, M, M, L, H, L};
    const std::string placed = initialLines(0, "100.000000000000", "49.999999976717") +
                               initialLines(1, "0.000000000000", "0.000000000000") +
                               initialLines(2, "49.999999976717", "49.999999976717") +
                               movementsHeading;
    const std::string firstEvent =
        "$ns_ at 0.000000000000 \"$node_(0) setdest 100.000000000000 0.000000000000 10.000000000000\"\n";
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* endTime;
        double value;
        std::string events;
    } cases[] = {
        {"-5", -5, firstEvent},
        {"-1e300", -1e300, firstEvent},
        {"-inf", -inf, firstEvent},
        {"nan", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endTime);
        expectTrace(runRoamer({"3", "100", "100", c.endTime, "10", "0", "1", "0", "N"}, draws),
                    echoBlock(Program::roamer, {3, 100, 100, c.value, 10, 0, 1, 0, 'N'}) + ns2Opening + placed +
                        c.events + ns2Trailer);
    }
}

// End times so large that adding 1 leaves them unchanged still end: the
// loop stops at the first next time after the end time. One node at (0, 0)
// with a pause first; every leg goes to (0, 0) (travel 0) at speed 1 and
// every pause lasts pauseMean, so events fall at 0, P, 2P, ...; those not
// after the end time are processed, those at exactly the end time too.
TEST(RoamerScheduler, HugeEndTimesStillEnd)
{
    const double p53 = 9007199254740992.0; // 2^53
    const struct {
        const char* endTime;
        double end;
        const char* pause;
        double p;
        int stops; // stop lines after the one at 0
    } cases[] = {
        {"9007199254740992", p53, "4503599627370496", p53 / 2, 2}, // events at 2^52, 2^53
        {"1e300", 1e300, "6e299", 6e299, 1},                      // 1.2e300 is after 1e300
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endTime);
        std::string events = setdest(0, 0, 0, 0, 0);
        for (int k = 1; k <= c.stops; ++k) {
            events += setdest(k * c.p, 0, 0, 0, 1);
            events += setdest(k * c.p, 0, 0, 0, 0);
        }
        const ProgramRun run =
            runRoamer({"1", "10", "10", c.endTime, "1", "0", c.pause, "0", "N"}, {H, L, L, L},
                      {.timeoutSeconds = 10});
        expectTrace(run, echoBlock(Program::roamer, {1, 10, 10, c.end, 1, 0, c.p, 0, 'N'}) + ns2Opening +
                             initialLines(0, "0.000000000000", "0.000000000000") +
                             movementsHeading + events + ns2Trailer);
    }
}

namespace {

// Node numbers of the movement lines, in order.
std::vector<int> movementNodes(const std::string& out)
{
    std::vector<int> nodes;
    const std::string key = "\"$node_(";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        nodes.push_back(std::stoi(out.substr(at + key.size())));
    return nodes;
}

} // namespace

// At time 0, after node 0: roamer takes the highest number first, zigwalk
// the lowest. End time 0, every node begins with a leg of positive length
// (draws all M: speed 5, destinations away from the initial points for
// roamer, a heading of about Pi for zigwalk), so exactly the time-0 events
// appear.
TEST(Scheduler, TieOrderAtTimeZero)
{
    const std::vector<std::string> args = {"4", "100", "100", "0", "5", "0", "0", "0", "N"};
    // roamer: L L L per node puts each at (0, 0) with a leg first; the leg
    // draws M M M go to (49.99.., 49.99..).
    std::vector<long> draws(12, L);
    draws.insert(draws.end(), 12, M);
    const ProgramRun roamer = runRoamer(args, draws);
    ASSERT_EQ(roamer.status, 0) << roamer.err;
    EXPECT_EQ(movementNodes(roamer.out), (std::vector<int>{0, 3, 2, 1}));
    const ProgramRun zigwalk = runZigwalk(args, {M});
    ASSERT_EQ(zigwalk.status, 0) << zigwalk.err;
    EXPECT_EQ(movementNodes(zigwalk.out), (std::vector<int>{0, 1, 2, 3}));
}
