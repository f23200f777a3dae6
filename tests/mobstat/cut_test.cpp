// mobstat --cut: a small trace cut by hand, the faults that stop a cut,
// and traces of both generators whose cut describes the same movement
// and gives the same figures from the cut on.
#include "analysis.h"
#include "consumer_support.h"
#include "mobstat_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using consumers::ScratchDir;
using consumers::writeFile;
using testing_support::ProgramRun;
using testing_support::runProgram;

namespace {

const auto mobstat = mobstat_support::runMobstat;
const auto mobstatFromPipe = mobstat_support::runMobstatFromPipe;

// Node 0 goes from (10, 10) up to (10, 50) at 2 from time 0 (arrives at
// 20). Node 1 stops at 5, then goes from (100, 0) to (40, 80), 100 away,
// at 10 from 8 (arrives at 18). Node 2, never placed, starts at (0, 0)
// and leaves at 12.5, the cut.
const std::string handTrace = "#~~~~\n"
                              "#\tendTime    =     50.00\n"
                              "#\n"
                              "$node_(0) set X_ 10\n"
                              "$node_(0) set Y_ 10\n"
                              "$node_(0) set Z_ 0\n"
                              "$node_(1) set X_ 100\n"
                              "$node_(1) set Y_ 0\n"
                              "$god_ set-dist 0 1 16777215\n"
                              "$ns_ at 0 \"$node_(0) setdest 10 50 2\"\n"
                              "$ns_ at 5 \"$node_(1) setdest 100 0 0\"\n"
                              "# a comment among the events\n"
                              "$ns_ at 8 \"$node_(1) setdest 40 80 10\"\n"
                              "$ns_   at 12.5 \"$node_(2) setdest 3 4 1\"\n"
                              "$ns_ at 12.5 \"$god_ set-dist 0 1 1\"\n"
                              "\n"
                              "$ns_ at 20 \"$node_(0) setdest 10 50 0\"\n"
                              "$ns_ at 30.25\t\"$node_(1) setdest 0 0 5\"\n";

// At 12.5 node 0 is 25 up its leg, at (10, 35); node 1 is 45 along its
// leg, at (100 - 0.6 * 45, 0.8 * 45) = (73, 36); node 2 still at (0, 0).
const std::string handCut = "#~~~~\n"
                            "#\tendTime    =     37.50\n"
                            "#\n"
                            "# Starts at time 12.5 of the input, cut there by mobstat --cut: every time is 12.5 "
                            "less.\n"
                            "$node_(0) set X_ 10.000000000000\n"
                            "$node_(0) set Y_ 35.000000000000\n"
                            "$node_(0) set Z_ 0.000000000000\n"
                            "$node_(1) set X_ 73.000000000000\n"
                            "$node_(1) set Y_ 36.000000000000\n"
                            "$node_(1) set Z_ 0.000000000000\n"
                            "$node_(2) set X_ 0.000000000000\n"
                            "$node_(2) set Y_ 0.000000000000\n"
                            "$node_(2) set Z_ 0.000000000000\n"
                            "$ns_ at 0.000000000000 \"$node_(0) setdest 10.000000000000 50.000000000000 "
                            "2.000000000000\"\n"
                            "$ns_ at 0.000000000000 \"$node_(1) setdest 40.000000000000 80.000000000000 "
                            "10.000000000000\"\n"
                            "$ns_   at 0.000000000000 \"$node_(2) setdest 3 4 1\"\n"
                            "$ns_ at 7.500000000000 \"$node_(0) setdest 10 50 0\"\n"
                            "$ns_ at 17.750000000000\t\"$node_(1) setdest 0 0 5\"\n";

TEST(MobstatCut, ACutWorkedOutByHand)
{
    ScratchDir dir;
    writeFile(dir.file("t.tcl"), handTrace);
    const ProgramRun run = mobstat({"--cut", "12.5", dir.file("t.tcl")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, handCut);
    // From a pipe the same: every node is named before the cut.
    const ProgramRun piped = mobstatFromPipe(dir.file("t.tcl"), "--cut 12.5");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, handCut);
    // A cut at 0 keeps every event; the legs of time 0 come twice, once
    // from the positions and once as the input has them.
    const ProgramRun zero = mobstat({"--cut", "0", dir.file("t.tcl")});
    EXPECT_EQ(zero.status, 0);
    EXPECT_NE(zero.out.find("#\tendTime    =     50.00\n"), std::string::npos) << zero.out;
    EXPECT_NE(zero.out.find("$node_(0) set Y_ 10.000000000000\n"
                            "$node_(0) set Z_ 0.000000000000\n"
                            "$node_(1) set X_ 100.000000000000\n"),
              std::string::npos)
        << zero.out;
    EXPECT_NE(zero.out.find("$ns_ at 0.000000000000 \"$node_(0) setdest 10 50 2\"\n"
                            "$ns_ at 5.000000000000 \"$node_(1) setdest 100 0 0\"\n"),
              std::string::npos)
        << zero.out;
}

// The leading comment block ends at the first line of another kind,
// whatever kind it is: the comments after it are dropped alike from a
// file in order, from a file out of order (node 1's line at 0.5 after
// node 0's at 5) and from a pipe.
TEST(MobstatCut, TheLeadingBlockEndsAtTheFirstOtherLineFromAFileOrAPipe)
{
    const char* firstOther[] = {"$god_ set-dist 0 1 2", "$ns_ at 1 \"$god_ set-dist 0 1 2\"", "$node_(0) set Y_ 0"};
    const std::string event = "$ns_ at 5 \"$node_(0) setdest 1 10 1\"\n";
    const std::string late = "$ns_ at 0.5 \"$node_(1) setdest 0 0 0\"\n";
    const std::string lead = "# lead\n# Starts at time 1.5 of the input, cut there by mobstat --cut: every time is "
                             "1.5 less.\n";
    const std::string node0 = "$node_(0) set X_ 0.000000000000\n$node_(0) set Y_ 0.000000000000\n"
                              "$node_(0) set Z_ 0.000000000000\n";
    const std::string node1 = "$node_(1) set X_ 0.000000000000\n$node_(1) set Y_ 0.000000000000\n"
                              "$node_(1) set Z_ 0.000000000000\n";
    const std::string leg = "$ns_ at 3.500000000000 \"$node_(0) setdest 1 10 1\"\n";
    ScratchDir dir;
    for (const char* other : firstOther) {
        const std::string head = std::string("# lead\n") + other + "\n# after it\n\n";
        const struct {
            std::string trace, cut;
        } cases[] = {{head + event, lead + node0 + leg}, {head + event + late, lead + node0 + node1 + leg}};
        for (const auto& c : cases) {
            writeFile(dir.file("t.tcl"), c.trace);
            const ProgramRun run = mobstat({"--cut", "1.5", dir.file("t.tcl")});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.cut) << "from a file:\n" << c.trace;
            const ProgramRun piped = mobstatFromPipe(dir.file("t.tcl"), "--cut 1.5");
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.out, c.cut) << "from a pipe:\n" << c.trace;
        }
    }
}

// Lines as long as an input line may be: a leading comment block that
// fills the output buffer several times over, and an event line with a
// long run of blanks before its time. Both are copied whole.
TEST(MobstatCut, LinesOfAnyLengthAreCopiedWhole)
{
    std::string block;
    for (int k = 0; k < 100; ++k)
        block += "# " + std::string(4000, static_cast<char>('a' + k % 26)) + "\n";
    const std::string blanks(3000, ' ');
    const auto widen = [&](std::string text) {
        const std::size_t at = text.find("$ns_   at ");
        return text.replace(at, 7, "$ns_" + blanks);
    };
    ScratchDir dir;
    writeFile(dir.file("t.tcl"), block + widen(handTrace));
    const ProgramRun run = mobstat({"--cut", "12.5", dir.file("t.tcl")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, block + widen(handCut));
}

// The end time of an echo block in other forms.
TEST(MobstatCut, EchoEndTimeKeepsItsForm)
{
    ScratchDir dir;
    const std::string leg = "$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n";
    struct Case {
        std::string echo, cut, want;
    } cases[] = {
        {"#\tendTime    =    900.00", "500", "#\tendTime    =    400.00"},
        // A difference two decimals cannot show comes in full.
        {"#\tendTime    =    900.00", "0.125", "#\tendTime    =   899.875"},
        {"# endTime = 1e3", "1", "# endTime = 999"},
        // Every decimal is kept, however many there are.
        {"# endTime = 900." + std::string(600, '0'), "500", "# endTime = 400." + std::string(600, '0')},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("t.tcl"), c.echo + "\n" + leg);
        const ProgramRun run = mobstat({"--cut", c.cut, dir.file("t.tcl")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.want);
    }
}

struct Fault {
    std::string trace;
    std::string args;
    bool pipe;
    std::string message; // after "mobstat: FILE"
};

TEST(MobstatCut, FaultsGiveTheirMessageAndStatusOne)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    const Fault faults[] = {
        {"#\tendTime    =     50.00\n$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n", "--cut 50", false,
         ": the cut at 50 is not before the trace's end time 50"},
        {"#\tendTime    =     50.00\n$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n", "--cut 50", true,
         ": the cut at 50 is not before the trace's end time 50"},
        // Node 1 is first named after the cut's positions are written.
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n$ns_ at 4 \"$node_(0) setdest 1 1 1\"\n"
         "$ns_ at 5 \"$node_(1) setdest 1 1 1\"\n",
         "--cut 2", true,
         ":3: node 1 first appears after the cut point; give the trace as a file, which is read twice, instead "
         "of a pipe"},
    };
    for (const Fault& f : faults) {
        writeFile(file, f.trace);
        const ProgramRun run = f.pipe ? mobstatFromPipe(file, f.args) : mobstat({"--cut", "50", file});
        EXPECT_EQ(run.status, 1) << f.message;
        EXPECT_EQ(run.err, "mobstat: " + (f.pipe ? std::string("standard input") : file) + f.message + "\n");
        EXPECT_EQ(run.out, "") << f.message;
    }
    // A position line after an event sets where the node starts, from a
    // file and from a pipe.
    writeFile(file, "$node_(1) set X_ 3\n$ns_ at 4 \"$node_(0) setdest 1 1 1\"\n$node_(1) set Y_ 3\n");
    for (const ProgramRun& run : {mobstat({"--cut", "2", file}), mobstatFromPipe(file, "--cut 2")}) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("$node_(1) set X_ 3.000000000000\n$node_(1) set Y_ 3.000000000000\n"),
                  std::string::npos);
    }
}

struct CutCase {
    const char* name;
    bool zigwalk;
    std::vector<std::string> args;
    double cut;
    double range;
};

std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }

const CutCase cutCases[] = {
    {"roamer", false, {"25", "800", "800", "300", "10", "9", "5", "5", "N"}, 100.25, 200},
    {"roamer_no_pause", false, {"20", "600", "600", "300", "6", "4", "0", "0", "N"}, 37.125, 150},
    {"zigwalk", true, {"25", "800", "800", "300", "10", "9", "5", "5", "N"}, 150.5, 200},
    {"zigwalk_no_pause", true, {"20", "600", "600", "300", "6", "4", "0", "0", "N"}, 222.75, 150},
};

class MobstatCutTraces : public testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        const CutCase& c = GetParam();
        const ProgramRun gen = runProgram(c.zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath(),
                                          c.args, {.env = {"FAKE_TIME=1700000000", "FAKE_PID=4242"}});
        ASSERT_EQ(gen.status, 0) << gen.err;
        input = gen.out;
        writeFile(dir.file("in.tcl"), input);
        char at[32];
        std::snprintf(at, sizeof at, "%.17g", c.cut);
        const ProgramRun run = mobstat({"--cut", at, dir.file("in.tcl")});
        ASSERT_EQ(run.status, 0) << run.err;
        cut = run.out;
        writeFile(dir.file("cut.tcl"), cut);
    }

    ScratchDir dir;
    std::string input, cut;
};

// Every node is where the input has it at the same time from the cut on,
// by the motion the consumer checks read from each trace.
TEST_P(MobstatCutTraces, DescribeTheSameMovementFromTheCutOn)
{
    const CutCase& c = GetParam();
    const consumers::Motion before = consumers::parseNs2Trace(input);
    const consumers::Motion after = consumers::parseNs2Trace(cut);
    EXPECT_EQ(after.unreadLines, 0);
    EXPECT_TRUE(after.god.empty());
    ASSERT_EQ(after.initial.size(), before.initial.size());
    const double end = std::stod(c.args[3]);
    for (double t = 0; t <= end - c.cut + 10; t += 0.731)
        for (int i = 0; i < static_cast<int>(before.initial.size()); ++i) {
            const consumers::Point a = consumers::positionAt(before, i, t + c.cut);
            const consumers::Point b = consumers::positionAt(after, i, t);
            ASSERT_NEAR(b.x, a.x, 1e-7) << "node " << i << " at " << t;
            ASSERT_NEAR(b.y, a.y, 1e-7) << "node " << i << " at " << t;
        }
}

struct Figure {
    const char* name;
    double got, want;
};

// A figure with no value (over an empty set) must have none on both sides.
void expectClose(double got, double want, const std::string& what)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

mobstat::Analysis analyse(const std::string& path, double begin, bool endGiven, double end, double range)
{
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, path)) << reader.fault.text();
    mobstat::AnalysisOptions options;
    options.begin = begin;
    options.endGiven = endGiven;
    options.end = end;
    options.ranges = {range};
    mobstat::Analysis result;
    EXPECT_TRUE(mobstat::analyseTrace(reader, options, result)) << reader.fault.text();
    return result;
}

// mobstat's figures of the cut trace over its whole window, [0, E - T]
// by its echo block, are those of the input over [T, E]. Only the legs
// differ: a leg under way at T is a leg of the cut trace from time 0.
TEST_P(MobstatCutTraces, GiveTheInputsFiguresFromTheCutOn)
{
    const CutCase& c = GetParam();
    const double end = std::stod(c.args[3]);
    const mobstat::Analysis a = analyse(dir.file("in.tcl"), c.cut, true, end, c.range);
    const mobstat::Analysis b = analyse(dir.file("cut.tcl"), 0, false, 0, c.range);
    EXPECT_TRUE(b.endFromEcho);
    expectClose(b.end, end - c.cut, "end");
    ASSERT_EQ(b.nodes, a.nodes);
    const mobstat::MovementFigures& ma = a.movement;
    const mobstat::MovementFigures& mb = b.movement;
    const Figure movement[] = {
        {"min_x", mb.minX, ma.minX},
        {"max_x", mb.maxX, ma.maxX},
        {"min_y", mb.minY, ma.minY},
        {"max_y", mb.maxY, ma.maxY},
        {"mean_speed", mb.meanSpeed, ma.meanSpeed},
        {"moving_fraction", mb.movingFraction, ma.movingFraction},
        {"total_distance", mb.totalDistance, ma.totalDistance},
        {"mean_pause", mb.meanPause, ma.meanPause},
        {"first_tenth_speed", mb.firstTenthSpeed, ma.firstTenthSpeed},
        {"last_tenth_speed", mb.lastTenthSpeed, ma.lastTenthSpeed},
    };
    for (const Figure& f : movement)
        expectClose(f.got, f.want, f.name);
    EXPECT_EQ(mb.pauses, ma.pauses);
    EXPECT_EQ(mb.settled, ma.settled);
    for (std::size_t i = 0; i < ma.nodeDistance.size(); ++i) {
        expectClose(mb.nodeDistance[i], ma.nodeDistance[i], "distance of node " + std::to_string(i));
        expectClose(mb.nodeMovingFraction[i], ma.nodeMovingFraction[i], "moving of node " + std::to_string(i));
    }
    // The legs: those of the input that start in [T, E), and one more for
    // every node moving at T.
    const consumers::Motion motion = consumers::parseNs2Trace(input);
    std::int64_t movingAtCut = 0;
    for (int i = 0; i < a.nodes; ++i) {
        const consumers::Point p = consumers::positionAt(motion, i, c.cut);
        const consumers::Point q = consumers::positionAt(motion, i, c.cut + 1e-6);
        movingAtCut += (p.x != q.x || p.y != q.y) ? 1 : 0;
    }
    ASSERT_GT(movingAtCut, 0);
    EXPECT_EQ(mb.legs, ma.legs + movingAtCut);

    ASSERT_EQ(a.links.size(), 1u);
    ASSERT_EQ(b.links.size(), 1u);
    const mobstat::LinkFigures& la = a.links[0];
    const mobstat::LinkFigures& lb = b.links[0];
    ASSERT_GT(la.ups + la.downs, 20) << "too few link changes to judge";
    EXPECT_EQ(lb.ups, la.ups);
    EXPECT_EQ(lb.downs, la.downs);
    EXPECT_EQ(lb.completedLinks, la.completedLinks);
    EXPECT_EQ(lb.cutOffLinks, la.cutOffLinks);
    EXPECT_EQ(lb.pairsEverLinked, la.pairsEverLinked);
    const Figure links[] = {
        {"changes_per_node_second", lb.changesPerNodeSecond, la.changesPerNodeSecond},
        {"mean_degree", lb.meanDegree, la.meanDegree},
        {"isolated_fraction", lb.isolatedFraction, la.isolatedFraction},
        {"duration_mean", lb.durationMean, la.durationMean},
        {"duration_median", lb.durationMedian, la.durationMedian},
        {"duration_p90", lb.durationP90, la.durationP90},
        {"mean_components", lb.meanComponents, la.meanComponents},
        {"largest_component_fraction", lb.largestFraction, la.largestFraction},
        {"path_availability", lb.pathAvailability, la.pathAvailability},
        {"connected_fraction", lb.connectedFraction, la.connectedFraction},
    };
    for (const Figure& f : links)
        expectClose(f.got, f.want, f.name);
    ASSERT_EQ(lb.nodeChanges, la.nodeChanges);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MobstatCutTraces, testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
