// mobstat --ns2-god from outside: small traces worked out by hand, random
// traces of both generators against a breadth-first search over the links
// of a brute-force reference after every instant, and scenarios of ns-2's
// own generator, whose god lines and statistics it must reproduce.
#include "consumer_support.h"
#include "links_reference.h"
#include "mobstat_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using consumers::ScratchDir;
using consumers::writeFile;
using testing_support::ProgramRun;
using testing_support::runProgram;

namespace {

const auto mobstat = mobstat_support::runMobstat;
const auto mobstatFromPipe = mobstat_support::runMobstatFromPipe;

std::string positions(const std::vector<std::pair<double, double>>& at)
{
    std::string s;
    char line[128];
    for (std::size_t i = 0; i < at.size(); ++i) {
        std::snprintf(line, sizeof line, "$node_(%zu) set X_ %g\n$node_(%zu) set Y_ %g\n", i, at[i].first, i,
                      at[i].second);
        s += line;
    }
    return s;
}

struct HandCase {
    const char* name;
    std::vector<std::string> args;
    std::string trace;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }

// A line 0-1-2-3 at 100 apart with range 150: 2-3 parts at 6 (node 3
// leaves at 10 from time 1: 100 + 10 (t - 1) = 150), which cuts 3 off
// from everyone; 0-2 meet at 12 (node 0 comes at 5 from time 2: 200 - 5
// (t - 2) = 150), which takes 0-2 from two hops to one.
const std::string lineOfFour = "#\tendTime    =     20.00\n" +
                               positions({{0, 0}, {100, 0}, {200, 0}, {300, 0}}) +
                               "$ns_ at 1 \"$node_(3) setdest 1000 0 10\"\n"
                               "$ns_ at 2 \"$node_(0) setdest 150 0 5\"\n"
                               "# a comment among the events\n";
const std::string lineOfFourMerged = "#\tendTime    =     20.00\n" +
                                     positions({{0, 0}, {100, 0}, {200, 0}, {300, 0}}) +
                                     "$god_ set-dist 0 1 1\n"
                                     "$god_ set-dist 0 2 2\n"
                                     "$god_ set-dist 0 3 3\n"
                                     "$god_ set-dist 1 2 1\n"
                                     "$god_ set-dist 1 3 2\n"
                                     "$god_ set-dist 2 3 1\n"
                                     "$ns_ at 1 \"$node_(3) setdest 1000 0 10\"\n"
                                     "$ns_ at 2 \"$node_(0) setdest 150 0 5\"\n"
                                     "# a comment among the events\n"
                                     "$ns_ at 6.000000000000 \"$god_ set-dist 0 3 16777215\"\n"
                                     "$ns_ at 6.000000000000 \"$god_ set-dist 1 3 16777215\"\n"
                                     "$ns_ at 6.000000000000 \"$god_ set-dist 2 3 16777215\"\n"
                                     "$ns_ at 12.000000000000 \"$god_ set-dist 0 2 1\"\n"
                                     "#\n"
                                     "# Destination Unreachables: 3\n"
                                     "#\n"
                                     "# Route Changes: 4\n"
                                     "#\n"
                                     "# Link Changes: 2\n"
                                     "#\n"
                                     "# Node | Route Changes | Link Changes\n"
                                     "#    0 |             2 |            1\n"
                                     "#    1 |             1 |            0\n"
                                     "#    2 |             2 |            2\n"
                                     "#    3 |             3 |            1\n"
                                     "#\n";

// Node 2 passes node 0 at exactly the range, 100, at time 5 (from x =
// -100 at 20 along y = 100), the instant node 1 arrives where it goes.
const std::string touchAtArrival = "#\tendTime    =     10.00\n" +
                                   positions({{0, 0}, {500, 500}, {-100, 100}}) +
                                   "$ns_ at 0 \"$node_(1) setdest 500 600 20\"\n"
                                   "$ns_ at 0 \"$node_(2) setdest 100 100 20\"\n"
                                   "$ns_ at 5 \"$node_(1) setdest 500 600 0\"\n";
// The table comes after the lines of time 0, before the first later one.
// The link 0-2, if any, changes `linkChanges` times.
std::string touchAtArrivalMerged(int linkChanges)
{
    const std::string c = std::to_string(linkChanges);
    const std::string pad(13 - c.size(), ' ');
    return "#\tendTime    =     10.00\n" + positions({{0, 0}, {500, 500}, {-100, 100}}) +
           "$ns_ at 0 \"$node_(1) setdest 500 600 20\"\n"
           "$ns_ at 0 \"$node_(2) setdest 100 100 20\"\n"
           "$god_ set-dist 0 1 16777215\n"
           "$god_ set-dist 0 2 16777215\n"
           "$god_ set-dist 1 2 16777215\n"
           "$ns_ at 5 \"$node_(1) setdest 500 600 0\"\n"
           "#\n# Destination Unreachables: 3\n#\n# Route Changes: 0\n#\n# Link Changes: " + c +
           "\n#\n# Node | Route Changes | Link Changes\n"
           "#    0 |             0 |" +
           pad + c + "\n#    1 |             0 |            0\n#    2 |             0 |" + pad + c + "\n#\n";
}

// The table and statistics of an earlier run, in the form ns-2's
// generator writes them, somewhere in the input: left out, the new ones
// written in their place.
std::string withStaleTable(const std::string& trace)
{
    const std::size_t events = trace.find("$ns_ at 1 ");
    return trace.substr(0, events) + "$god_ set-dist 0 1 7\n$god_ set-dist 2 3 16777215\n" +
           trace.substr(events, trace.find("$ns_ at 2 ") - events) + "$ns_ at 1.5 \"$god_ set-dist 0 1 2\"\n" +
           trace.substr(trace.find("$ns_ at 2 ")) +
           "#\n# Destination Unreachables: 9\n#\n# Route Changes: 1\n#\n# Link Changes: 3\n#\n"
           "# Node | Route Changes | Link Changes\n#    0 |             1 |            1\n"
           "#    1 |             1 |            2\n#\n";
}

// Comment lines as long as an input line may be, enough of them to fill
// the output buffer several times over: copied whole, in their place.
std::string withLongComments(const std::string& trace)
{
    std::string block;
    for (int k = 0; k < 100; ++k)
        block += "# " + std::string(4000, static_cast<char>('a' + k % 26)) + "\n";
    const std::string after = "# a comment among the events\n";
    const std::size_t at = trace.find(after) + after.size();
    return trace.substr(0, at) + block + trace.substr(at);
}

const HandCase handCases[] = {
    {"line_of_four", {"-r", "150"}, lineOfFour, lineOfFourMerged},
    {"stale_table_replaced", {"-r", "150"}, withStaleTable(lineOfFour), lineOfFourMerged},
    {"long_comment_lines", {"-r", "150"}, withLongComments(lineOfFour), withLongComments(lineOfFourMerged)},
    // Under the inclusive rule the touch is a link that comes up and goes
    // down at once: two link changes, no route change.
    {"touch_at_arrival_inclusive", {"-r", "100", "--inclusive"}, touchAtArrival, touchAtArrivalMerged(2)},
    // Under the strict rule it is no link at all.
    {"touch_at_arrival_strict", {"-r", "100"}, touchAtArrival, touchAtArrivalMerged(0)},
};

class GodTraceByHand : public testing::TestWithParam<HandCase> {};

TEST_P(GodTraceByHand, WritesTheMergedTraceWorkedOut)
{
    const HandCase& c = GetParam();
    ScratchDir dir;
    writeFile(dir.file("t.tcl"), c.trace);
    std::vector<std::string> args{"--ns2-god"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.file("t.tcl"));
    const ProgramRun run = mobstat(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected);
    // The same from a pipe.
    std::string words;
    for (std::size_t k = 0; k + 1 < args.size(); ++k)
        words += " " + args[k];
    const ProgramRun piped = mobstatFromPipe(dir.file("t.tcl"), words);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GodTraceByHand, testing::ValuesIn(handCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Fault {
    std::string trace;
    std::string args;
    bool pipe;
    std::string message; // after "mobstat: FILE"
};

TEST(GodTrace, FaultsGiveTheirMessageAndStatusOne)
{
    const std::string three = positions({{0, 0}, {10, 0}, {20, 0}}) + "$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n";
    const Fault faults[] = {
        {three, "--ns2-god --max-nodes 2", false, ":5: node 2 makes 3 nodes, more than --max-nodes allows (2)"},
        {three, "--ns2-god --max-nodes 2", true, ":5: node 2 makes 3 nodes, more than --max-nodes allows (2)"},
        // Node 1 is first named after the table is due.
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n$ns_ at 2 \"$node_(0) setdest 1 1 1\"\n"
         "$ns_ at 3 \"$node_(1) setdest 1 1 1\"\n",
         "--ns2-god --end 5", true,
         ":3: node 1 first appears after the first event past time 0; give the trace as a file, which is read "
         "twice, instead of a pipe"},
    };
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    for (const Fault& f : faults) {
        writeFile(file, f.trace);
        ProgramRun run = mobstatFromPipe(file, f.args);
        if (!f.pipe) {
            std::vector<std::string> args;
            std::istringstream words(f.args);
            for (std::string w; words >> w;)
                args.push_back(w);
            args.push_back(file);
            run = mobstat(args);
        }
        EXPECT_EQ(run.status, 1) << f.message;
        EXPECT_EQ(run.err, "mobstat: " + (f.pipe ? std::string("standard input") : file) + f.message + "\n");
        EXPECT_EQ(run.out, "") << f.message;
    }
    // A fault at the end of a long file is found before a line is
    // written, by --ns2-god and --cut alike.
    const ProgramRun gen = runProgram(testing_support::roamerPath(), {"200", "500", "500", "300", "10", "5", "5", "5", "N"},
                                      {.env = {"FAKE_TIME=1700000000"}});
    ASSERT_EQ(gen.status, 0);
    writeFile(file, gen.out + "$node_(3) set X_ 5x\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--ns2-god", file},
                                                  std::vector<std::string>{"--cut", "10", file}}) {
        const ProgramRun run = mobstat(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_NE(run.err.find("bad number \"5x\""), std::string::npos) << run.err;
    }
    // From a file, the traces of the pipe faults merge.
    for (const Fault& f : faults)
        if (f.pipe && f.message.find("--max-nodes") == std::string::npos) {
            writeFile(file, f.trace);
            const ProgramRun run = mobstat({"--ns2-god", "--end", "5", file});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("$god_ set-dist 0 1 "), std::string::npos);
        }
}

// A god line of a merged trace.
struct GodLine {
    double time = -1; // -1 for the table at time 0
    int i = 0, j = 0;
    long long hops = 0;
};

std::vector<GodLine> godLines(const std::string& text)
{
    std::vector<GodLine> lines;
    for (const consumers::GodSetting& g : consumers::parseNs2Trace(text).god)
        lines.push_back({g.timed ? g.time : -1.0, g.i, g.j, g.hops});
    return lines;
}

std::string show(const GodLine& g)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.9f %d-%d:%lld", g.time, g.i, g.j, g.hops);
    return text;
}

// The lines a merged trace must hold for `nodes` nodes with the link
// events `events`: all pairs at time 0, then at every later instant the
// pairs whose count a breadth-first search of the links finds changed.
std::vector<GodLine> referenceGodLines(int nodes, const std::vector<mobstat::LinkEvent>& events)
{
    std::vector<std::vector<bool>> link(nodes, std::vector<bool>(nodes, false));
    auto search = [&] {
        std::vector<std::vector<long long>> d(nodes, std::vector<long long>(nodes, 16777215));
        for (int s = 0; s < nodes; ++s) {
            d[s][s] = 0;
            std::vector<int> queue{s};
            for (std::size_t k = 0; k < queue.size(); ++k)
                for (int v = 0; v < nodes; ++v)
                    if (link[queue[k]][v] && d[s][v] == 16777215) {
                        d[s][v] = d[s][queue[k]] + 1;
                        queue.push_back(v);
                    }
        }
        return d;
    };
    std::vector<GodLine> lines;
    std::size_t k = 0;
    for (; k < events.size() && events[k].time <= 0.0; ++k)
        link[events[k].a][events[k].b] = link[events[k].b][events[k].a] = events[k].up;
    auto before = search();
    for (int i = 0; i < nodes; ++i)
        for (int j = i + 1; j < nodes; ++j)
            lines.push_back({-1.0, i, j, before[i][j]});
    while (k < events.size()) {
        const double t = events[k].time;
        for (; k < events.size() && events[k].time == t; ++k)
            link[events[k].a][events[k].b] = link[events[k].b][events[k].a] = events[k].up;
        const auto after = search();
        for (int i = 0; i < nodes; ++i)
            for (int j = i + 1; j < nodes; ++j)
                if (after[i][j] != before[i][j])
                    lines.push_back({t, i, j, after[i][j]});
        before = after;
    }
    return lines;
}

// The paths of a trace, each setdest from where the trace's motion puts
// the node at its time.
links_reference::Paths referencePaths(const consumers::Motion& motion)
{
    links_reference::Paths paths;
    for (const consumers::Point& p : motion.initial)
        paths.push_back({mobstat::Leg{0, 0, p.x, p.y, p.x, p.y}});
    for (const consumers::SetDest& d : motion.setdests) {
        const consumers::Point from = consumers::positionAt(motion, d.node, d.time);
        const double length = std::hypot(d.target.x - from.x, d.target.y - from.y);
        mobstat::Leg leg{d.time, d.time, from.x, from.y, from.x, from.y};
        if (d.speed > 0 && length > 0)
            leg = {d.time, d.time + length / d.speed, from.x, from.y, d.target.x, d.target.y};
        paths[static_cast<std::size_t>(d.node)].push_back(leg);
    }
    return paths;
}

struct GeneratorCase {
    const char* name;
    bool zigwalk;
    std::vector<std::string> args;
    double range;
};

std::ostream& operator<<(std::ostream& os, const GeneratorCase& c) { return os << c.name; }

const GeneratorCase generatorCases[] = {
    {"roamer_sparse", false, {"12", "600", "600", "300", "8", "4", "5", "5", "N"}, 150},
    {"roamer_dense", false, {"16", "400", "400", "200", "10", "5", "2", "2", "N"}, 160},
    {"zigwalk_sparse", true, {"12", "600", "600", "300", "8", "4", "5", "5", "N"}, 150},
    {"zigwalk_no_pause", true, {"10", "500", "500", "200", "6", "4", "0", "0", "N"}, 140},
};

class GodTraceGenerators : public testing::TestWithParam<GeneratorCase> {};

// Every god line of the merged trace, in order, against the reference.
TEST_P(GodTraceGenerators, MatchABreadthFirstSearchAfterEveryInstant)
{
    const GeneratorCase& c = GetParam();
    const ProgramRun gen = runProgram(c.zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath(),
                                      c.args, {.env = {"FAKE_TIME=1700000000", "FAKE_PID=4242"}});
    ASSERT_EQ(gen.status, 0) << gen.err;
    ScratchDir dir;
    writeFile(dir.file("t.tcl"), gen.out);
    char range[32];
    std::snprintf(range, sizeof range, "%g", c.range);
    const ProgramRun run = mobstat({"--ns2-god", "-r", range, dir.file("t.tcl")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The link engine's threads and its time windows do not show.
    for (const char* threads : {"1", "3"}) {
        const ProgramRun other = mobstat({"--ns2-god", "-r", range, "--threads", threads, dir.file("t.tcl")});
        EXPECT_EQ(other.out, run.out) << threads << " threads";
    }

    const consumers::Motion motion = consumers::parseNs2Trace(gen.out);
    const int nodes = static_cast<int>(motion.initial.size());
    const double end = std::stod(c.args[3]);
    const auto intervals = links_reference::linkIntervals(referencePaths(motion), c.range, false, 0.0);
    const std::vector<GodLine> want = referenceGodLines(nodes, links_reference::intervalEvents(intervals, end));
    const std::vector<GodLine> got = godLines(run.out);
    ASSERT_GT(want.size(), static_cast<std::size_t>(nodes * (nodes - 1) / 2 + 20)) << "too few changes to judge";
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const bool same = got[k].i == want[k].i && got[k].j == want[k].j && got[k].hops == want[k].hops &&
                          std::fabs(got[k].time - want[k].time) <= 1e-9 * (1 + std::fabs(want[k].time));
        ASSERT_TRUE(same) << "line " << k << ": " << show(got[k]) << ", the reference " << show(want[k]);
    }
    // The movement lines are the input's, in its order.
    std::string movement;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (line.find("god_") == std::string::npos && line.rfind("# ", 0) != 0 && line != "#")
            movement += line + "\n";
    std::string input;
    std::istringstream original(gen.out);
    for (std::string line; std::getline(original, line);)
        if (line.rfind("# ", 0) != 0 && line != "#")
            input += line + "\n";
    EXPECT_EQ(movement, input);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, GodTraceGenerators, testing::ValuesIn(generatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Scenarios of ns-2's own generator, run here: mobstat's merged trace is
// the generator's own, line for line, with the god lines' times within a
// ten-billionth of a second per second and everything else exact.
struct SetdestCase {
    const char* name;
    std::vector<std::string> args;
    std::string end;
};

std::ostream& operator<<(std::ostream& os, const SetdestCase& c) { return os << c.name; }

const SetdestCase setdestCases[] = {
    // The first version: every node pauses first, no events at time 0.
    {"version_1", {"-v", "1", "-n", "20", "-p", "5", "-M", "15", "-t", "300", "-x", "800", "-y", "800"}, "300"},
    // The second: uniform speeds from 1, moves at time 0.
    {"version_2",
     {"-v", "2", "-n", "25", "-s", "1", "-m", "1", "-M", "20", "-t", "300", "-P", "1", "-p", "5", "-x", "1000", "-y",
      "1000"},
     "300"},
};

class GodTraceSetdest : public testing::TestWithParam<SetdestCase> {};

TEST_P(GodTraceSetdest, ReproducesTheGeneratorsTableAndStatistics)
{
    const std::string setdest = consumers::findTool("setdest");
    if (setdest.empty())
        GTEST_SKIP() << "ns-2's scenario generator is not installed (no 'setdest' on PATH; Debian package ns2)";
    const SetdestCase& c = GetParam();
    ScratchDir dir;
    const ProgramRun gen =
        runProgram("/bin/sh", consumers::shellInDirectory(dir.path, setdest, c.args), {.fake = false, .timeoutSeconds = 60});
    ASSERT_EQ(gen.status, 0) << gen.err;
    writeFile(dir.file("t.tcl"), gen.out);
    const ProgramRun run = mobstat({"--ns2-god", "--end", c.end, dir.file("t.tcl")});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(consumers::parseNs2Trace(gen.out).god.size(), 300u) << "too few god lines to judge";

    std::istringstream want(gen.out), got(run.out);
    std::string a, b;
    int line = 0;
    double worst = 0;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(want, a));
        const bool moreB = static_cast<bool>(std::getline(got, b));
        ++line;
        ASSERT_EQ(moreA, moreB) << "the traces differ in length at line " << line;
        if (!moreA)
            break;
        double ta = 0, tb = 0;
        int ia = 0, ja = 0, ib = 0, jb = 0;
        long long ha = 0, hb = 0;
        if (std::sscanf(a.c_str(), "$ns_ at %lf \"$god_ set-dist %d %d %lld\"", &ta, &ia, &ja, &ha) == 4 &&
            std::sscanf(b.c_str(), "$ns_ at %lf \"$god_ set-dist %d %d %lld\"", &tb, &ib, &jb, &hb) == 4) {
            ASSERT_TRUE(ia == ib && ja == jb && ha == hb) << "line " << line << ":\n" << a << "\n" << b;
            ASSERT_LE(std::fabs(ta - tb), 1e-10 * (1 + ta)) << "line " << line << ":\n" << a << "\n" << b;
            worst = std::max(worst, std::fabs(ta - tb));
        } else {
            ASSERT_EQ(b, a) << "line " << line;
        }
    }
    std::printf("god lines' times within %.3g s of the generator's\n", worst);
}

INSTANTIATE_TEST_SUITE_P(Ns2Generator, GodTraceSetdest, testing::ValuesIn(setdestCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
