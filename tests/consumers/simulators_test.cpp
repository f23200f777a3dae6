// ns-2 and ns-3 load the NS2 mobility traces of both programs and move
// the nodes exactly as the trace says.
#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

using namespace consumers;
using testing_support::runProgram;

namespace {

struct Scenario {
    const char* name;
    bool zigwalk;
    std::vector<std::string> args; // the nine arguments
    std::vector<std::string> env;  // besides the fixed clock and pid
};

std::ostream& operator<<(std::ostream& os, const Scenario& s) { return os << s.name; }

// Arena sides with fractions, so that ns-2's truncation of the
// topography matters; pauses of both kinds.
const Scenario scenarios[] = {
    {"roamer", false, {"6", "150.5", "90.25", "300", "6", "4", "5", "5", "N"}, {}},
    {"roamer_no_pause", false, {"4", "150.5", "90.25", "300", "6", "4", "0", "0", "N"}, {}},
    {"zigwalk", true, {"6", "150.5", "90.25", "300", "6", "4", "5", "5", "N"}, {}},
    {"zigwalk_no_pause", true, {"4", "150.5", "90.25", "300", "6", "4", "0", "0", "N"}, {}},
    // Scripted draws of 2147483647 put roamer's destinations exactly on
    // the upper edges x = 99.5 and y = 60.5.
    {"roamer_upper_edges",
     false,
     {"2", "99.5", "60.5", "120", "5", "2", "2", "1", "N"},
     {testing_support::randScript({2147483647, 1073741823, 2147483647, 1500000000, 2147483647})}},
};

struct Trace {
    std::string text;
    Motion motion;
    int numNodes = 0;
    double maxX = 0.0;
    double maxY = 0.0;
    double endTime = 0.0;
};

Trace makeTrace(const Scenario& s)
{
    std::vector<std::string> env{"FAKE_TIME=1700000000", "FAKE_PID=4242"};
    env.insert(env.end(), s.env.begin(), s.env.end());
    const auto run = runProgram(s.zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath(),
                                s.args, {.env = env});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Trace t;
    t.text = run.out;
    t.motion = parseNs2Trace(run.out);
    t.numNodes = std::stoi(s.args[0]);
    t.maxX = std::stod(s.args[1]);
    t.maxY = std::stod(s.args[2]);
    t.endTime = std::stod(s.args[3]);
    EXPECT_EQ(t.motion.unreadLines, 0);
    EXPECT_EQ(t.motion.initial.size(), static_cast<std::size_t>(t.numNodes));
    EXPECT_GT(t.motion.setdests.size(), static_cast<std::size_t>(3 * t.numNodes));
    return t;
}

// The trace rewritten by mobstat with `args` (--ns2-god, --cut T), the
// same nodes in the same arena.
Trace rewritten(const Trace& t, const std::vector<std::string>& args, double endTime)
{
    ScratchDir dir;
    writeFile(dir.file("in.tcl"), t.text);
    std::vector<std::string> all = args;
    all.push_back(dir.file("in.tcl"));
    const auto run = runProgram(SCENARIO_MOBSTAT, all, {.fake = false});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Trace r = t;
    r.text = run.out;
    r.motion = parseNs2Trace(run.out);
    r.endTime = endTime;
    EXPECT_EQ(r.motion.unreadLines, 0);
    EXPECT_EQ(r.motion.initial.size(), static_cast<std::size_t>(t.numNodes));
    return r;
}

// Where the cut traces start.
constexpr double cutTime = 100.25;
const std::string cutArgument = "100.25";

// A trace written by hand for `nodes` nodes in a square arena of `side`;
// the test fills in its text.
Trace handTrace(int nodes, double side)
{
    Trace t;
    t.numNodes = nodes;
    t.maxX = side;
    t.maxY = side;
    return t;
}

// Probes spread over the run and some time after it, off the event times.
std::vector<double> probesFor(const Trace& t) { return probeTimes(0.5, 7.77, t.endTime + 20); }

// Every node at every probe time, where the trace puts it, within a
// millionth of the arena.
void expectPositions(const Trace& t, const std::vector<double>& times, const std::vector<Probe>& probes)
{
    const double tolerance = 1e-6 * std::max(t.maxX, t.maxY);
    ASSERT_EQ(probes.size(), times.size() * t.numNodes);
    std::map<std::pair<int, int>, int> seen;
    for (const Probe& p : probes) {
        const auto slot = std::find_if(times.begin(), times.end(),
                                       [&](double want) { return std::fabs(want - p.time) < 1e-9; });
        ASSERT_NE(slot, times.end()) << "unexpected probe time " << p.time;
        ASSERT_GE(p.node, 0);
        ASSERT_LT(p.node, t.numNodes);
        ++seen[{static_cast<int>(slot - times.begin()), p.node}];
        const Point want = positionAt(t.motion, p.node, p.time);
        EXPECT_NEAR(p.at.x, want.x, tolerance) << "node " << p.node << " at " << p.time;
        EXPECT_NEAR(p.at.y, want.y, tolerance) << "node " << p.node << " at " << p.time;
    }
    EXPECT_EQ(seen.size(), probes.size()) << "a node was reported twice at one time";
}

class Simulators : public testing::TestWithParam<Scenario> {
protected:
    ScratchDir dir;
};

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

struct Ns2Report {
    std::vector<Probe> probes;
    std::vector<std::vector<std::vector<long long>>> godDumps; // one per probe time with `god`
    std::vector<std::string> problems; // exit status, errors, warnings
};

// With `god`, the god object's table is dumped at every probe time too.
Ns2Report runNs2(const std::string& ns, const std::string& traceFile, const Trace& t,
                 const std::vector<double>& times, bool god = false)
{
    std::vector<std::string> args{SCENARIO_NS2_SCRIPT,   traceFile, std::to_string(t.numNodes),
                                  std::to_string(t.maxX), std::to_string(t.maxY), joinTimes(times)};
    if (god)
        args.push_back("god");
    const auto run = runProgram(ns, args, {.fake = false, .timeoutSeconds = 60});
    Ns2Report report;
    std::vector<std::string> notDumps, other;
    report.godDumps = parseGodDumps(run.out, notDumps); // the position lines are on stderr then
    report.probes = parseProbes(joinLines(notDumps) + run.err, other);
    if (run.status != 0)
        report.problems.push_back("ns exited with status " + std::to_string(run.status));
    for (const auto& line : other)
        if (!isNs2Banner(line))
            report.problems.push_back(line);
    return report;
}

// Where ns-2's god object, at a probe time, holds for some pair another
// hop count than the trace's god lines set last; empty when it holds them
// all.
std::vector<std::string> godMismatches(const Trace& t, const std::vector<double>& times, const Ns2Report& report)
{
    std::vector<std::string> wrong;
    if (report.godDumps.size() != times.size())
        return {std::to_string(report.godDumps.size()) + " god dumps for " + std::to_string(times.size()) +
                " probe times"};
    for (std::size_t k = 0; k < times.size(); ++k) {
        const auto& table = report.godDumps[k];
        const std::string at = " at " + std::to_string(times[k]);
        if (table.size() != static_cast<std::size_t>(t.numNodes))
            return {"a dump of " + std::to_string(table.size()) + " rows" + at};
        for (int i = 0; i < t.numNodes; ++i) {
            if (table[i].size() != static_cast<std::size_t>(t.numNodes))
                return {"a row of " + std::to_string(table[i].size()) + " counts" + at};
            for (int j = 0; j < t.numNodes; ++j) {
                const long long want = i == j ? 0 : godHopsAt(t.motion, i, j, times[k]);
                if (table[i][j] != want)
                    wrong.push_back("pair " + std::to_string(i) + "-" + std::to_string(j) + at + ": ns-2 holds " +
                                    std::to_string(table[i][j]) + ", the trace sets " + std::to_string(want));
            }
        }
    }
    return wrong;
}

// ns-2 loads the trace without a word and moves the nodes as it says;
// with `god`, its god object also holds the hop counts the trace sets.
void expectNs2Follows(const std::string& dir, const Trace& t, bool god = false)
{
    const std::string ns = findTool("ns");
    if (ns.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    const std::string traceFile = dir + "/trace.tcl";
    writeFile(traceFile, t.text);
    const auto times = probesFor(t);
    const Ns2Report report = runNs2(ns, traceFile, t, times, god);
    EXPECT_TRUE(report.problems.empty()) << joinLines(report.problems);
    expectPositions(t, times, report.probes);
    if (god) {
        EXPECT_EQ(joinLines(godMismatches(t, times, report)), "");
    }
}

void expectNs3Follows(const std::string& dir, const Trace& t)
{
    if (std::string(SCENARIO_NS3_POSITIONS).empty())
        GTEST_SKIP() << "ns-3 was not found when the suite was configured "
                        "(headers /usr/include/ns3, libns3-mobility; Debian package libns3-dev)";
    const std::string traceFile = dir + "/trace.tcl";
    writeFile(traceFile, t.text);
    const auto times = probesFor(t);
    std::vector<std::string> args{traceFile, std::to_string(t.numNodes)};
    for (double time : times)
        args.push_back(joinTimes({time}));
    const auto run = runProgram(SCENARIO_NS3_POSITIONS, args, {.fake = false, .timeoutSeconds = 60});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> other;
    const auto probes = parseProbes(run.out, other);
    EXPECT_TRUE(other.empty()) << joinLines(other);
    expectPositions(t, times, probes);
}

TEST_P(Simulators, Ns2MovesTheNodesAsTheTraceSays) { expectNs2Follows(dir.path, makeTrace(GetParam())); }

TEST_P(Simulators, Ns3MovesTheNodesAsTheTraceSays) { expectNs3Follows(dir.path, makeTrace(GetParam())); }

// The trace with mobstat's god table merged in, at a range short enough
// for the hop counts to change: ns-2 takes it without a word, and at
// every probe time its god object holds what the trace's lines set.
TEST_P(Simulators, Ns2HoldsTheGodTableMobstatMerges)
{
    const Trace t = makeTrace(GetParam());
    const Trace merged = rewritten(t, {"--ns2-god", "-r", "50"}, t.endTime);
    const auto timed = std::count_if(merged.motion.god.begin(), merged.motion.god.end(),
                                     [](const GodSetting& g) { return g.timed; });
    ASSERT_GE(timed, 2) << "too few hop count changes to judge";
    EXPECT_EQ(merged.motion.god.size() - static_cast<std::size_t>(timed),
              static_cast<std::size_t>(t.numNodes * (t.numNodes - 1) / 2));
    expectNs2Follows(dir.path, merged, true);
}

// The trace cut by mobstat: ns-2 and ns-3 move its nodes as it says.
TEST_P(Simulators, Ns2MovesTheNodesAsTheCutTraceSays)
{
    const Trace t = makeTrace(GetParam());
    expectNs2Follows(dir.path, rewritten(t, {"--cut", cutArgument}, t.endTime - cutTime));
}

TEST_P(Simulators, Ns3MovesTheNodesAsTheCutTraceSays)
{
    const Trace t = makeTrace(GetParam());
    expectNs3Follows(dir.path, rewritten(t, {"--cut", cutArgument}, t.endTime - cutTime));
}

// The harness itself, on scenarios of ns-2's own generator, which writes
// its god table and timed god lines: ns-2 loads them without a word and
// its god object holds at each probe time what the lines set.
TEST(Ns2God, HoldsTheHopCountsOfNs2sOwnGenerator)
{
    const std::string ns = findTool("ns");
    const std::string setdest = findTool("setdest");
    if (ns.empty() || setdest.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' or 'setdest' on PATH; Debian package ns2)";
    ScratchDir dir;
    const auto run = runProgram("/bin/sh",
                                shellInDirectory(dir.path, setdest,
                                                 {"-v", "2", "-n", "8", "-s", "1", "-m", "1", "-M", "10", "-t",
                                                  "200", "-P", "1", "-p", "2", "-x", "500", "-y", "500"}),
                                {.fake = false, .timeoutSeconds = 60});
    ASSERT_EQ(run.status, 0) << run.err;
    Trace t;
    t.text = run.out;
    t.motion = parseNs2Trace(run.out);
    t.numNodes = 8;
    t.maxX = 500;
    t.maxY = 500;
    t.endTime = 200;
    EXPECT_EQ(t.motion.unreadLines, 0);
    ASSERT_GT(std::count_if(t.motion.god.begin(), t.motion.god.end(), [](const GodSetting& g) { return g.timed; }),
              0)
        << "no timed god lines in\n"
        << t.text;
    writeFile(dir.file("trace.tcl"), t.text);
    const auto times = probesFor(t);
    const Ns2Report report = runNs2(ns, dir.file("trace.tcl"), t, times, true);
    EXPECT_TRUE(report.problems.empty()) << joinLines(report.problems);
    expectPositions(t, times, report.probes);
    EXPECT_EQ(joinLines(godMismatches(t, times, report)), "");
}

// The god checks see a table other than the trace's, and ns-2's error on
// a god line it cannot take.
TEST(Ns2God, DifferencesAndErrorsAreReported)
{
    const std::string ns = findTool("ns");
    if (ns.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    ScratchDir dir;
    Trace t = handTrace(2, 20);
    const std::string positions = "$node_(0) set X_ 1.0\n$node_(0) set Y_ 1.0\n$node_(1) set X_ 2.0\n"
                                  "$node_(1) set Y_ 1.0\n";
    // ns-2 loads 0-1 at 1 hop and 2 from 3.5 on; the expectation says 3.
    writeFile(dir.file("trace.tcl"),
              positions + "$god_ set-dist 0 1 1\n$ns_ at 3.5 \"$god_ set-dist 0 1 2\"\n");
    t.motion = parseNs2Trace(positions + "$god_ set-dist 0 1 1\n$ns_ at 3.5 \"$god_ set-dist 0 1 3\"\n");
    Ns2Report report = runNs2(ns, dir.file("trace.tcl"), t, {1.0, 5.0}, true);
    EXPECT_EQ(joinLines(report.problems), "");
    EXPECT_EQ(joinLines(godMismatches(t, {1.0, 5.0}, report)),
              "pair 0-1 at 5.000000: ns-2 holds 2, the trace sets 3\n"
              "pair 1-0 at 5.000000: ns-2 holds 2, the trace sets 3\n");
    // A god line without its hop count.
    writeFile(dir.file("trace.tcl"), positions + "$god_ set-dist 0 1\n");
    report = runNs2(ns, dir.file("trace.tcl"), t, {1.0}, true);
    EXPECT_FALSE(report.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Simulators, testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// BonnMotion's scenarios of shared/ as mobstat writes them (--to ns2, or
// --ns2-god of the scenario): ns-2 and ns-3 move the nodes as the script
// says. ns-2 refuses a destination on the lower border (x or y 0), where
// the Manhattan grid has streets: that scenario goes to ns-3 only.
Trace bonnMotionTrace(const std::string& name, std::vector<std::string> args)
{
    const std::string movements = std::string(BONNMOTION_DIR) + "/" + name + ".movements.gz";
    args.push_back(movements);
    const auto run = runProgram(SCENARIO_MOBSTAT, args, {.fake = false});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Trace t;
    t.text = run.out;
    t.motion = parseNs2Trace(run.out);
    EXPECT_EQ(t.motion.unreadLines, 0);
    t.numNodes = static_cast<int>(t.motion.initial.size());
    std::istringstream params(readFile(std::string(BONNMOTION_DIR) + "/" + name + ".params"));
    for (std::string line; std::getline(params, line);) {
        if (line.rfind("x=", 0) == 0)
            t.maxX = std::stod(line.substr(2));
        if (line.rfind("y=", 0) == 0)
            t.maxY = std::stod(line.substr(2));
    }
    t.endTime = 300;
    EXPECT_GT(t.numNodes, 0);
    EXPECT_GT(t.maxX, 0);
    EXPECT_GT(t.motion.setdests.size(), static_cast<std::size_t>(t.numNodes));
    return t;
}

TEST(BonnMotionScripts, Ns2MovesTheNodesAsTheScriptSays)
{
    ScratchDir dir;
    for (const char* name : {"rwp30", "gm20", "rpgm24"}) {
        SCOPED_TRACE(name);
        expectNs2Follows(dir.path, bonnMotionTrace(name, {"--to", "ns2"}));
    }
}

TEST(BonnMotionScripts, Ns3MovesTheNodesAsTheScriptSays)
{
    ScratchDir dir;
    for (const char* name : {"rwp30", "gm20", "mg25", "rpgm24"}) {
        SCOPED_TRACE(name);
        expectNs3Follows(dir.path, bonnMotionTrace(name, {"--to", "ns2"}));
    }
}

TEST(BonnMotionScripts, Ns2HoldsTheGodTableMobstatMergesIntoAScenario)
{
    ScratchDir dir;
    const Trace merged = bonnMotionTrace("rpgm24", {"--ns2-god", "-r", "250"});
    const auto timed = std::count_if(merged.motion.god.begin(), merged.motion.god.end(),
                                     [](const GodSetting& g) { return g.timed; });
    ASSERT_GE(timed, 2) << "too few hop count changes to judge";
    expectNs2Follows(dir.path, merged, true);
}

// The edge case that the larger topography is there for actually occurs.
TEST(Ns2Topography, RoamerScriptedTraceReachesTheUpperEdges)
{
    const Trace t = makeTrace(scenarios[4]);
    const bool onRight = std::any_of(t.motion.setdests.begin(), t.motion.setdests.end(),
                                     [](const SetDest& d) { return d.target.x == 99.5 && d.speed > 0; });
    const bool onTop = std::any_of(t.motion.setdests.begin(), t.motion.setdests.end(),
                                   [](const SetDest& d) { return d.target.y == 60.5 && d.speed > 0; });
    EXPECT_TRUE(onRight);
    EXPECT_TRUE(onTop);
}

// ns-2 refuses a destination on the border of its topography; the check
// above must see that as a failure, not pass over it.
TEST(Ns2Topography, DestinationOnTheBorderIsReportedAsAProblem)
{
    const std::string ns = findTool("ns");
    if (ns.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    ScratchDir dir;
    Trace t = handTrace(1, 20);
    // The script makes the topography 21 x 21; x = 0 lies on its border.
    t.text = "$node_(0) set X_ 10.0\n$node_(0) set Y_ 10.0\n$node_(0) set Z_ 0.0\n"
             "$ns_ at 1.0 \"$node_(0) setdest 0.0 5.0 1.0\"\n";
    writeFile(dir.file("trace.tcl"), t.text);
    const Ns2Report report = runNs2(ns, dir.file("trace.tcl"), t, {0.0, 5.0});
    EXPECT_FALSE(report.problems.empty());
}

// An arena with one side 0 is valid and roamer writes its trace, but every
// setdest of it has x (here) exactly 0, which ns-2 refuses whatever the
// topography: ns-2 cannot load such a trace at all, ns-3 can (as the
// README and the manual page say).
TEST(Ns2Topography, ArenaWithASideZeroCannotBeLoaded)
{
    const std::string ns = findTool("ns");
    if (ns.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    ScratchDir dir;
    const auto run = runProgram(testing_support::roamerPath(),
                                {"3", "0", "100", "20", "5", "2", "3", "1", "N"},
                                {.env = {"FAKE_TIME=1700000000"}});
    ASSERT_EQ(run.status, 0) << run.err;
    Trace t;
    t.text = run.out;
    t.numNodes = 3;
    t.maxX = 0;
    t.maxY = 100;
    t.motion = parseNs2Trace(run.out);
    ASSERT_FALSE(t.motion.setdests.empty());
    for (const SetDest& d : t.motion.setdests)
        EXPECT_EQ(d.target.x, 0.0);
    writeFile(dir.file("trace.tcl"), t.text);
    const Ns2Report report = runNs2(ns, dir.file("trace.tcl"), t, {0.0, 5.0});
    EXPECT_FALSE(report.problems.empty()) << "ns-2 loaded a trace of a 0-wide arena";

    // ns-3 has no such rule and moves the nodes as the trace says.
    if (std::string(SCENARIO_NS3_POSITIONS).empty())
        return;
    const std::vector<double> times = {0.0, 5.0, 12.5};
    std::vector<std::string> args{dir.file("trace.tcl"), "3"};
    for (double time : times)
        args.push_back(joinTimes({time}));
    const auto ns3 = runProgram(SCENARIO_NS3_POSITIONS, args, {.fake = false, .timeoutSeconds = 60});
    EXPECT_EQ(ns3.status, 0);
    std::vector<std::string> other;
    expectPositions(t, times, parseProbes(ns3.out, other));
}

} // namespace
