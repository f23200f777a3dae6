// ns-2 and ns-3 load the NS2 mobility traces of both programs and move
// the nodes exactly as the trace says.
#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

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

// The lines ns-2 prints on every wireless run, whatever the trace.
bool isNs2Banner(const std::string& line)
{
    static const std::regex banner(
        R"(num_nodes is set [0-9]+|INITIALIZE THE LIST xListHead|SORTING LISTS \.\.\.DONE!|)");
    return std::regex_match(line, banner);
}

struct Ns2Report {
    std::vector<Probe> probes;
    std::vector<std::string> problems; // exit status, errors, warnings
};

Ns2Report runNs2(const std::string& ns, const std::string& traceFile, const Trace& t,
                 const std::vector<double>& times)
{
    const auto run = runProgram(ns,
                                {SCENARIO_NS2_SCRIPT, traceFile, std::to_string(t.numNodes),
                                 std::to_string(t.maxX), std::to_string(t.maxY), joinTimes(times)},
                                {.fake = false, .timeoutSeconds = 60});
    Ns2Report report;
    std::vector<std::string> other;
    report.probes = parseProbes(run.out + "\n" + run.err, other);
    if (run.status != 0)
        report.problems.push_back("ns exited with status " + std::to_string(run.status));
    for (const auto& line : other)
        if (!isNs2Banner(line))
            report.problems.push_back(line);
    return report;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

TEST_P(Simulators, Ns2MovesTheNodesAsTheTraceSays)
{
    const std::string ns = findTool("ns");
    if (ns.empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    const Trace t = makeTrace(GetParam());
    const std::string traceFile = dir.file("trace.tcl");
    writeFile(traceFile, t.text);
    const auto times = probesFor(t);
    const Ns2Report report = runNs2(ns, traceFile, t, times);
    EXPECT_TRUE(report.problems.empty()) << joinLines(report.problems);
    expectPositions(t, times, report.probes);
}

TEST_P(Simulators, Ns3MovesTheNodesAsTheTraceSays)
{
    if (std::string(SCENARIO_NS3_POSITIONS).empty())
        GTEST_SKIP() << "ns-3 was not found when the suite was configured "
                        "(headers /usr/include/ns3, libns3-mobility; Debian package libns3-dev)";
    const Trace t = makeTrace(GetParam());
    const std::string traceFile = dir.file("trace.tcl");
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

INSTANTIATE_TEST_SUITE_P(BothPrograms, Simulators, testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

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
    Trace t;
    t.numNodes = 1;
    t.maxX = 20;
    t.maxY = 20;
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
