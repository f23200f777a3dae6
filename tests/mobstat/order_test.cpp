// Traces whose lines are not in time order. ns-2 runs a script's
// load-time lines (positions, god lines) when it loads it and its events
// by time, those of one time in file order; so every mode must give for
// any file what it gives for that file stably sorted by time, from a
// file and, within the reorder window, from a pipe.
#include "consumer_support.h"
#include "link_intervals.h"
#include "mobstat_support.h"
#include "run_program.h"
#include "memory_bound.h"
#include "trace_order.h"
#include "trace_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using consumers::readFile;
using consumers::ScratchDir;
using consumers::writeFile;
using link_intervals::expectSameIntervals;
using link_intervals::Intervals;
using link_intervals::linkDump;
using link_intervals::linksFile;
using testing_support::ProgramRun;

namespace {

const auto mobstat = mobstat_support::runMobstat;
const auto mobstatFromPipe = mobstat_support::runMobstatFromPipe;

// One way of running the program; SIDE stands for a side file, whose
// text is part of the output.
struct Mode {
    const char* name;
    std::string args;
};

std::vector<Mode> modesWith(const std::string& end, const std::string& range, const std::string& cut,
                            const std::string& step)
{
    return {
        {"report", "-r " + range + end},
        {"json", "--format json -r " + range + end},
        {"csv", "--format csv --inclusive -r " + range + end},
        {"no links (one pass over a file)", "--no-links --end 300"},
        {"series", "--series " + step + " -r " + range + end},
        {"per-node", "--per-node SIDE -r " + range + end},
        {"links", "--links SIDE --inclusive -r " + range.substr(0, range.find(',')) + end},
        {"cut", "--cut " + cut},
        {"god", "--ns2-god -r " + range.substr(0, range.find(','))},
    };
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// Status, standard output, standard error and the side file of one run.
std::string runMode(const ScratchDir& dir, const Mode& mode, const std::string& trace, bool pipe)
{
    const std::string side = dir.file("side.txt");
    std::remove(side.c_str());
    std::string args = mode.args;
    const std::size_t at = args.find("SIDE");
    if (at != std::string::npos)
        args.replace(at, 4, side);
    ProgramRun run;
    if (pipe) {
        run = mobstatFromPipe(trace, args);
    } else {
        std::vector<std::string> argv = words(args);
        argv.push_back(trace);
        run = mobstat(argv);
    }
    std::string sideText;
    if (at != std::string::npos) {
        if (std::FILE* f = std::fopen(side.c_str(), "r")) {
            std::fclose(f);
            sideText = readFile(side);
        }
    }
    return "status " + std::to_string(run.status) + "\n" + run.err + run.out + "--- side file\n" + sideText;
}

// Every mode gives for `trace`, from a file and from a pipe, what it gives
// for `sorted` from a file.
void expectSameAsSorted(const std::string& name, const std::string& trace, const std::string& sorted,
                        const std::vector<Mode>& modes, bool pipeToo = true)
{
    ScratchDir dir;
    const std::string file = dir.file("trace.tcl"), sortedFile = dir.file("sorted.tcl");
    writeFile(file, trace);
    writeFile(sortedFile, sorted);
    for (const Mode& mode : modes) {
        const std::string expected = runMode(dir, mode, sortedFile, false);
        EXPECT_EQ(expected.substr(0, 9), "status 0\n") << name << ", " << mode.name << ": " << expected;
        EXPECT_EQ(runMode(dir, mode, file, false), expected) << name << ", " << mode.name << ", from a file";
        if (pipeToo) {
            EXPECT_EQ(runMode(dir, mode, file, true), expected) << name << ", " << mode.name << ", from a pipe";
        }
    }
}

const std::string echo = "#\tendTime    =     20.00\n";

struct HandCase {
    const char* name;
    std::string trace, sorted; // the sorted trace by hand
};

std::string at(const char* time, int node, const char* rest)
{
    return std::string("$ns_ at ") + time + " \"$node_(" + std::to_string(node) + ") setdest " + rest + "\"\n";
}

const std::string sixteenComments = [] {
    std::string lines;
    for (int i = 0; i < 16; ++i)
        lines += "# comment " + std::to_string(i) + "\n";
    return lines;
}();

const HandCase handCases[] = {
    // Every event after the ones it follows, and the position lines last;
    // node 0's two lines at time 5 keep their order (the later one wins).
    {"reverse",
     echo + at("12", 1, "2 2 0.5") + at("9", 1, "8 1 1") + at("5", 0, "0 9 3") + at("5", 0, "7 0 2") +
         at("5", 1, "6 6 1") + at("0", 0, "0 4 1") + "$node_(1) set Y_ 4\n$node_(1) set X_ 3\n$node_(0) set X_ 1\n",
     echo + "$node_(1) set Y_ 4\n$node_(1) set X_ 3\n$node_(0) set X_ 1\n" + at("0", 0, "0 4 1") +
         at("5", 0, "0 9 3") + at("5", 0, "7 0 2") + at("5", 1, "6 6 1") + at("9", 1, "8 1 1") +
         at("12", 1, "2 2 0.5")},
    // zigwalk writes leg times with 10 decimals and stop times with 12:
    // a stop just after a leg can read as a time before it.
    {"zigwalk's digits",
     "#\tendTime       =    900.00\n$node_(0) set X_ 100.000000000000\n$node_(0) set Y_ 100.000000000000\n"
     "$node_(1) set X_ 300.000000000000\n$node_(1) set Y_ 120.000000000000\n" +
         at("0.0000000000", 0, "400.0000000000 100.0000000000 1.0000000000") +
         at("0.000000000000", 1, "300.000000000000 120.000000000000 0.000000000000") +
         at("832.7626783052", 1, "0.0000100000 120.0000000000 2.5000000000") +
         at("832.762678305166", 0, "400.000000000000 100.000000000000 0.000000000000"),
     "#\tendTime       =    900.00\n$node_(0) set X_ 100.000000000000\n$node_(0) set Y_ 100.000000000000\n"
     "$node_(1) set X_ 300.000000000000\n$node_(1) set Y_ 120.000000000000\n" +
         at("0.0000000000", 0, "400.0000000000 100.0000000000 1.0000000000") +
         at("0.000000000000", 1, "300.000000000000 120.000000000000 0.000000000000") +
         at("832.762678305166", 0, "400.000000000000 100.000000000000 0.000000000000") +
         at("832.7626783052", 1, "0.0000100000 120.0000000000 2.5000000000")},
    // After the first event, a comment, a blank line and a god line with
    // an unreadable time go with the next line of another kind, those at
    // the end stay there; god lines at a time go by their time, those
    // without one at load time.
    {"other lines",
     echo + "$node_(0) set X_ 1\n" + at("3", 0, "9 9 1") + "# before 1\n\n" + at("1", 1, "4 4 1") +
         "$ns_ at 2 \"$god_ note two\"\n$ns_ at x \"$god_ note x\"\n$god_ note load\n" + at("0.5", 1, "1 0 1") +
         "# at the end\n",
     echo + "$node_(0) set X_ 1\n$ns_ at x \"$god_ note x\"\n$god_ note load\n" + at("0.5", 1, "1 0 1") +
         "# before 1\n\n" + at("1", 1, "4 4 1") + "$ns_ at 2 \"$god_ note two\"\n" + at("3", 0, "9 9 1") +
         "# at the end\n"},
    // A run of 16 comment lines, as many as the smallest window holds,
    // still goes with its next line, one at load time.
    {"a run as long as the window",
     echo + "$node_(0) set X_ 1\n" + at("3", 0, "9 9 1") + sixteenComments + "$node_(1) set X_ 3\n",
     echo + "$node_(0) set X_ 1\n" + sixteenComments + "$node_(1) set X_ 3\n" + at("3", 0, "9 9 1")},
};

std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }

class OrderByHand : public testing::TestWithParam<HandCase> {};

TEST_P(OrderByHand, EveryModeGivesWhatItGivesForTheSortedTrace)
{
    const HandCase& c = GetParam();
    expectSameAsSorted(c.name, c.trace, c.sorted, modesWith("", "4", "2.5", "0.5"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderByHand, testing::ValuesIn(handCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// A roamer trace (in time order) with its event lines shuffled, wholly or
// each within a few lines of its place; the lines of one time keep their
// order, so that the trace sorted is the one given.
std::string shuffled(const std::string& trace, std::size_t reach, unsigned seed)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l + "\n");
    std::size_t first = 0;
    while (first < lines.size() && lines[first].rfind("$ns_", 0) != 0)
        ++first;
    std::size_t last = first;
    while (last < lines.size() && lines[last].rfind("$ns_", 0) == 0)
        ++last;
    std::vector<std::size_t> order(last - first);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = first + i;
    std::mt19937 random(seed);
    if (reach == 0) {
        std::shuffle(order.begin(), order.end(), random);
    } else {
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            std::swap(order[i], order[std::min(order.size() - 1, i + random() % reach)]);
    }
    // The places the lines of each time took, given back to them in order.
    auto time = [&](std::size_t line) { return std::stod(lines[line].substr(8)); };
    std::map<double, std::vector<std::size_t>> places, ofTime;
    for (std::size_t k = 0; k < order.size(); ++k) {
        places[time(order[k])].push_back(k);
        ofTime[time(order[k])].push_back(order[k]);
    }
    for (auto& [t, list] : ofTime) {
        std::sort(list.begin(), list.end());
        for (std::size_t k = 0; k < list.size(); ++k)
            order[places[t][k]] = list[k];
    }
    std::string out;
    for (std::size_t i = 0; i < first; ++i)
        out += lines[i];
    for (std::size_t k : order)
        out += lines[k];
    for (std::size_t i = last; i < lines.size(); ++i)
        out += lines[i];
    return out;
}

std::string roamerTrace(const std::vector<std::string>& args)
{
    const ProgramRun gen = testing_support::runProgram(testing_support::roamerPath(), args,
                                                       {.env = {"FAKE_TIME=1700000000"}});
    EXPECT_EQ(gen.status, 0);
    return gen.out;
}

TEST(TraceOrder, AShuffledGeneratorTraceGivesEveryFigureAndOutputOfTheSortedOne)
{
    const std::string sorted = roamerTrace({"30", "800", "800", "300", "10", "5", "5", "5", "N"});
    ASSERT_GT(std::count(sorted.begin(), sorted.end(), '\n'), 400);
    const std::vector<Mode> modes = modesWith("", "200,350", "100.25", "7.5");
    // Wholly shuffled: every line within the reorder window.
    expectSameAsSorted("shuffled", shuffled(sorted, 0, 7), sorted, modes);
}

TEST(TraceOrder, ALargeShuffledTraceGivesTheFiguresOfTheSortedOne)
{
    // A file far out of order, beyond the window: the index sorts it.
    const std::string large = roamerTrace({"700", "1500", "1500", "1000", "10", "5", "1", "1", "N"});
    ASSERT_GT(std::count(large.begin(), large.end(), '\n'), 17000);
    expectSameAsSorted("large, shuffled", shuffled(large, 0, 11), large,
                       {{"report", "-r 40,80"}, {"links", "--links SIDE -r 60"}, {"cut", "--cut 500.5"},
                        {"series", "--no-links --series 10"}},
                       false);
    // A little out of order, as a file in the window.
    expectSameAsSorted("large, a little out of order", shuffled(large, 8, 13), large,
                       {{"report", "-r 40,80"}, {"cut", "--cut 500.5"}});
}

TEST(TraceOrder, BonnMotionsNs2ExportsGiveBonnMotionsOwnLinks)
{
    const std::string folder = BONNMOTION_DIR;
    ScratchDir dir;
    const std::string links = dir.file("links.txt");
    for (const char* name : {"rwp30", "gm20", "mg25", "rpgm24"}) {
        const std::string trace = folder + "/" + name + ".ns_movements";
        const Intervals expected = linkDump(readFile(folder + "/" + name + ".linkdump"));
        ASSERT_FALSE(expected.empty()) << name;
        for (const bool pipe : {false, true}) {
            std::remove(links.c_str());
            const ProgramRun run =
                pipe ? mobstatFromPipe(trace, "--links " + links + " --inclusive -r 250 --end 300")
                     : mobstat({"--links", links, "--inclusive", "-r", "250", "--end", "300", trace});
            ASSERT_EQ(run.status, 0) << name << ": " << run.err;
            expectSameIntervals(linksFile(readFile(links)), expected, std::string(name) + (pipe ? ", pipe" : ""));
        }
    }
}

// A run of comment lines longer than the reorder window cannot wait in
// memory for the line after it: from a pipe it goes with the latest event
// before it, which for the lines after it in time order is the same place.
TEST(TraceOrder, ARunOfCommentsLongerThanTheWindowKeepsItsPlace)
{
    std::string comments;
    for (int k = 0; k < 20000; ++k)
        comments += "# a comment of a long run\n";
    const std::string head = echo + "$node_(0) set X_ 1\n$node_(1) set X_ 9\n";
    const std::string a = at("2", 0, "5 5 1"), b = at("1", 1, "7 7 1"), c = at("3", 1, "9 9 2");
    expectSameAsSorted("a long run of comments", head + a + b + comments + c, head + b + a + comments + c,
                       {{"god", "--ns2-god -r 4"}, {"cut", "--cut 0.5"}, {"report", "-r 4"}});
}

// A run of exactly as many comment lines as a window holds still goes
// with the line after it: the first pass that picks the window for a
// file, and the window itself, agree on it, and from a pipe a run of
// 16384 (not more) waits too.
TEST(TraceOrder, ARunOfCommentsAsLongAsTheWindowGoesWithTheNextLine)
{
    const std::string head = echo + "$node_(0) set X_ 1\n$node_(1) set X_ 9\n";
    const std::string a = at("3", 1, "7 7 1"), b = at("1", 0, "5 5 1");
    for (const int run : {16, 256, 4096, 16384}) {
        std::string comments;
        for (int k = 0; k < run; ++k)
            comments += "# comment " + std::to_string(k) + "\n";
        expectSameAsSorted(std::to_string(run) + " comments", head + a + comments + b, head + comments + b + a,
                           {{"god", "--ns2-god -r 4"}});
    }
}

// A file too far out of order for the window, whose index would take more
// than half of the memory, is refused before anything is allocated.
TEST(TraceOrder, AnIndexBeyondTheMemoryBoundIsRefused)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, at("2", 0, "1 1 1") + at("1", 0, "1 1 1"));
    mobstat::TraceReader reader;
    ASSERT_TRUE(mobstat::openTrace(reader, file));
    mobstat::OrderCheck check;
    check.inOrder = false;
    for (bool& enough : check.enough)
        enough = false;
    const std::uint64_t bound = mobstat::indexMemoryBound();
    check.keptLines = static_cast<std::int64_t>(bound / 32 + 1);
    mobstat::OrderedTrace order(reader);
    EXPECT_FALSE(mobstat::orderFromCheck(order, check));
    EXPECT_EQ(reader.fault.text(), file + ": the trace is out of time order beyond the reorder window, and its index (" +
                                std::to_string(check.keptLines) + " lines, " +
                                std::to_string((static_cast<std::uint64_t>(check.keptLines) * 32) >> 20) +
                                " MiB) would take more than half of this machine's memory (" +
                                std::to_string(bound >> 20) + " MiB); sort it by time first");
    EXPECT_TRUE(order.entries.empty());
    // Within the bound the same file is sorted.
    ASSERT_TRUE(mobstat::openTrace(reader, file));
    check.keptLines = 2;
    mobstat::OrderedTrace sorted(reader);
    ASSERT_TRUE(mobstat::orderFromCheck(sorted, check)) << reader.fault.text();
    mobstat::TraceLine line;
    ASSERT_EQ(mobstat::readOrdered(sorted, line), mobstat::LineKind::setdest);
    EXPECT_EQ(line.number, 2);
    ASSERT_EQ(mobstat::readOrdered(sorted, line), mobstat::LineKind::setdest);
    EXPECT_EQ(line.number, 1);
    EXPECT_EQ(mobstat::readOrdered(sorted, line), mobstat::LineKind::end);
}

// The index is bounded by the memory the process may count on, not the
// machine's alone: under a data limit (ulimit -d) below the machine's
// memory, half of the limit.
TEST(TraceOrder, TheIndexBoundFollowsTheProcesssDataLimit)
{
#ifdef SCENARIO_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory is over any data limit this test could set";
#else
    const mobstat::MemoryBound unlimited = mobstat::memoryBound();
    ASSERT_GT(unlimited.bytes, 1 << 30);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    // Well below the machine's memory and any other limit, well above what
    // this test uses; a multiple of 4 so that halves are exact.
    const rlim_t limit = static_cast<rlim_t>(unlimited.bytes / 2) / 4 * 4;
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur <= limit)
        GTEST_SKIP() << "a data limit below half of the memory is set already";
    rlimit lower = saved;
    lower.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &lower), 0);
    const mobstat::MemoryBound bound = mobstat::memoryBound();
    const std::uint64_t index = mobstat::indexMemoryBound();
    setrlimit(RLIMIT_DATA, &saved);
    EXPECT_EQ(bound.bytes, static_cast<double>(limit));
    EXPECT_EQ(bound.what, "the process's data limit (ulimit -d)");
    EXPECT_EQ(index, static_cast<std::uint64_t>(limit) / 2);
    // Without the limit, half of the bound again.
    EXPECT_EQ(mobstat::indexMemoryBound(), static_cast<std::uint64_t>(unlimited.bytes / 2));
#endif
}

TEST(TraceOrder, APipeFurtherOutOfOrderThanTheWindowIsAnErrorNamingBothLines)
{
    // 16385 events at 1.50, 2.50, ...: the first is let through when the
    // last comes, and a line that goes before it is too late.
    std::string events = "#\tendTime    =  20000.00\n";
    for (int k = 1; k <= 16385; ++k)
        events += at((std::to_string(k) + ".50").c_str(), k % 7, "1 1 1");
    const std::string lateEvent = at("1.2500", 3, "5 5 1");
    const std::string latePosition = "$node_(2) set X_ 4\n";
    struct Late {
        std::string line, message;
    };
    const Late cases[] = {
        {lateEvent, "standard input:16387: time 1.2500 is before the event of line 2 at time 1.50, which the "
                    "reorder window (16384 lines) has already let through; give the trace as a file, which "
                    "mobstat sorts, or sort it by time first\n"},
        {latePosition, "standard input:16387: the position line of $node_(2) belongs before every event (ns-2 runs "
                       "it when it loads the script), but the reorder window (16384 lines) has already let through "
                       "the event of line 2 at time 1.50; give the trace as a file, which mobstat sorts, or sort it "
                       "by time first\n"},
    };
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    for (const Late& c : cases) {
        writeFile(file, events + c.line);
        for (const char* args : {"--no-links", "-r 1", "--cut 2", "--ns2-god --max-nodes 7"}) {
            const ProgramRun run = mobstatFromPipe(file, args);
            EXPECT_EQ(run.status, 1) << args;
            EXPECT_EQ(run.err, "mobstat: " + c.message) << args;
        }
        // From a file it is sorted.
        const std::string head = "#\tendTime    =  20000.00\n";
        expectSameAsSorted(c.line, events + c.line, head + c.line + events.substr(head.size()),
                           {{"no links", "--no-links"}, {"links", "-r 1"}, {"cut", "--cut 2"}}, false);
    }
}

} // namespace
