// The numbers mobstat takes: options outside its domain (at most 1e150
// in magnitude; ranges from 1e-150) are usage errors, and traces at the
// edges of the domain give the figures worked out by hand, in the report
// and in --ns2-god. (The lines outside it are among the bad inputs of
// program_test.cpp.)
#include "consumer_support.h"
#include "mobstat_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using consumers::ScratchDir;
using consumers::writeFile;

namespace {

const auto mobstat = mobstat_support::runMobstat;

struct BadOption {
    std::vector<std::string> args;
    std::string message;
};

TEST(MobstatDomain, AnOptionOutsideTheDomainIsAUsageError)
{
    const std::vector<BadOption> cases = {
        // An infinite window: as many samples.
        {{"--begin", "-1e308", "--end", "1e308"}, "option --begin: '-1e308' is out of range (at most 1e150 in magnitude)"},
        {{"--end", "1e151"}, "option --end: '1e151' is out of range (at most 1e150 in magnitude)"},
        {{"--interval", "2e150"}, "option --interval: '2e150' is out of range (at most 1e150 in magnitude)"},
        {{"--series", "1e200"}, "option --series: '1e200' is out of range (at most 1e150 in magnitude)"},
        {{"--cut", "1e160"}, "option --cut: '1e160' is out of range (at most 1e150 in magnitude)"},
        // A range whose square overflows, or underflows.
        {{"-r", "1.7976931348623157e308"}, "option -r: ranges must be numbers from 1e-150 to 1e150: "
                                           "'1.7976931348623157e308'"},
        {{"-r", "100,2e154"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '100,2e154'"},
        {{"-r", "9e-151"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '9e-151'"},
        {{"--ns2-god", "-r", "1e151"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '1e151'"},
    };
    const auto help = mobstat({"--help"});
    for (const BadOption& c : cases) {
        const auto run = mobstat(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mobstat: " + c.message + "\n" + help.out);
    }
}

struct EdgeTrace {
    const char* what;
    std::string trace;
    std::string range;
    std::vector<std::string> links; // the links file, worked out by hand
};

// Traces at the edges of the domain, window [0, 10] unless the trace
// says otherwise, with their link intervals worked out by hand. Each runs
// in the report, with every figure finite, and through --ns2-god.
TEST(MobstatDomain, TracesAtTheEdgesOfTheDomainGiveTheirLinksExactly)
{
    const std::vector<EdgeTrace> cases = {
        {"two nodes in opposite corners of the largest field, never linked",
         "$node_(0) set X_ -1e150\n$node_(0) set Y_ -1e150\n$node_(1) set X_ 1e150\n$node_(1) set Y_ 1e150\n"
         "$ns_ at 1 \"$node_(0) setdest -1e150 -1e150 0\"\n",
         "1e150", {}},
        {"two nodes 2e149 apart at the largest range, linked all the time",
         "$node_(0) set X_ -1e149\n$node_(1) set X_ 1e149\n$ns_ at 1 \"$node_(0) setdest -1e149 0 0\"\n", "1e150",
         {"0 1 0.000000000000 10.000000000000"}},
        // From one point at t = 1, apart at 2e150: the distance reaches
        // the range 1e150 at 1.5. The squares of that geometry overflow
        // unless time is scaled.
        {"two nodes parting at the highest speed",
         "$ns_ at 1 \"$node_(0) setdest 1e150 0 1e150\"\n$ns_ at 1 \"$node_(1) setdest -1e150 0 1e150\"\n"
         "$ns_ at 10 \"$node_(1) setdest 0 0 0\"\n",
         "1e150", {"0 1 0.000000000000 1.500000000000"}},
        // Head on from 2e150 apart at 1e150 each: 2e150 |1 - t| apart
        // until they arrive at 2, within 1e150 from t = 0.5 to 1.5.
        {"two nodes crossing the largest field head on",
         "$node_(0) set X_ -1e150\n$node_(1) set X_ 1e150\n"
         "$ns_ at 0 \"$node_(0) setdest 1e150 0 1e150\"\n$ns_ at 0 \"$node_(1) setdest -1e150 0 1e150\"\n",
         "1e150", {"0 1 0.500000000000 1.500000000000"}},
        // 1e-150 apart, 1e-150 range: the square 1e-300 is a normal
        // double, so a pair just inside the range is linked.
        {"two nodes just inside the smallest range",
         "$node_(1) set X_ 0.99e-150\n$ns_ at 1 \"$node_(0) setdest 0 0 0\"\n", "1e-150",
         {"0 1 0.000000000000 10.000000000000"}},
    };
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    const std::string linksFile = dir.file("links.txt");
    // A node crossing the largest field at the highest speed, all through
    // the longest window: 2e150 in 1e150 s, a mean speed of 2.
    writeFile(file, "#\tendTime    =    1e150\n$node_(0) set X_ -1e150\n$ns_ at 0 \"$node_(0) setdest 1e150 0 1e150\"\n");
    const auto longest = mobstat({"--no-links", "--format", "csv", file});
    ASSERT_EQ(longest.status, 0) << longest.err;
    EXPECT_NE(longest.out.find("movement,,mean_speed,2.000000\n"), std::string::npos) << longest.out;
    for (const EdgeTrace& c : cases) {
        writeFile(file, c.trace);
        const auto run = mobstat({"--end", "10", "-r", c.range, "--format", "csv", "--links", linksFile, file});
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(consumers::splitLines(consumers::readFile(linksFile)), c.links) << c.what;
        EXPECT_EQ(run.out.find("inf"), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.find("nan"), std::string::npos) << c.what << "\n" << run.out;
        const auto god = mobstat({"--ns2-god", "--end", "10", "-r", c.range, file});
        ASSERT_EQ(god.status, 0) << c.what << ": " << god.err;
        // The table at time 0 gives the pair 1 hop when linked then.
        const bool linkedAtZero = !c.links.empty() && c.links[0].find(" 0.000000000000 ") != std::string::npos;
        EXPECT_NE(god.out.find(linkedAtZero ? "$god_ set-dist 0 1 1\n" : "$god_ set-dist 0 1 16777215\n"),
                  std::string::npos)
            << c.what << "\n" << god.out;
    }
}

// A window of denormal length, 1e-319, with 15 links present at its
// start: the events were put into buckets of time spans too short for a
// double, and a NaN bucket was cast to an index.
TEST(MobstatDomain, AWindowOfDenormalLengthIsSampled)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    std::string trace = "# endTime = 1e-319\n";
    for (int i = 0; i < 6; ++i)
        trace += "$ns_ at 0 \"$node_(" + std::to_string(i) + ") setdest 0 0 0\"\n";
    writeFile(file, trace);
    const auto run = mobstat({"--format", "csv", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("links,250,pairs_ever_linked,15\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("links,250,mean_degree,5.000000\n"), std::string::npos) << run.out;
    const auto god = mobstat({"--ns2-god", file});
    ASSERT_EQ(god.status, 0) << god.err;
    EXPECT_NE(god.out.find("$god_ set-dist 4 5 1\n"), std::string::npos) << god.out;
}

} // namespace
