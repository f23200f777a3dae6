// The program on a regular file large enough for its lines to be parsed
// by several threads: every output and message is the one-thread run's
// (--threads 1), or, where --threads does not apply, that of the same
// trace read from a pipe, which is read on one thread; with faults placed
// around the first stretch boundaries.
#include "consumer_support.h"
#include "mobstat_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mobstat_support;
using testing_support::ProgramRun;
using namespace consumers;

namespace {

// A random waypoint trace of some 2.5 MB, ten stretches of 256 KiB.
const std::string& largeTrace()
{
    static const std::string trace = [] {
        const ProgramRun r = testing_support::runProgram(testing_support::roamerPath(),
                                                         {"3000", "1000", "1000", "300", "10", "5", "30", "10", "N"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }();
    return trace;
}

// `trace` with `line` put in after the line that `at` falls in.
std::string withLineAfter(const std::string& trace, std::size_t at, const std::string& line)
{
    const std::size_t end = trace.find('\n', at) + 1;
    return trace.substr(0, end) + line + "\n" + trace.substr(end);
}

void expectSameRuns(const ProgramRun& many, const ProgramRun& one, const std::string& what)
{
    EXPECT_EQ(many.status, one.status) << what;
    EXPECT_EQ(many.err, one.err) << what;
    EXPECT_TRUE(many.out == one.out) << what << ": the outputs differ (" << many.out.size() << " and "
                                     << one.out.size() << " bytes)";
}

} // namespace

TEST(ParallelRead, EveryOutputIsTheOneThreadRunsOnALargeFile)
{
    const std::string& trace = largeTrace();
    ASSERT_GT(trace.size(), 8u << 18);
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, trace);
    const std::vector<std::vector<std::string>> modes = {
        {"--no-links"}, {"-r", "15,25"}, {"--format", "json", "-r", "20"}, {"--series", "25", "-r", "20"},
        {"--end", "100", "--begin", "10", "-r", "20"}};
    for (const auto& mode : modes) {
        std::vector<std::string> args = mode;
        args.push_back(file);
        const ProgramRun many = runMobstat(args);
        ASSERT_EQ(many.status, 0) << many.err;
        args.insert(args.begin(), {"--threads", "1"});
        expectSameRuns(many, runMobstat(args), args[2]);
    }
    // The per-node and link files.
    const std::string perNode = dir.file("n.csv"), links = dir.file("l.csv");
    const ProgramRun many = runMobstat({"-r", "20", "--per-node", perNode, "--links", links, file});
    ASSERT_EQ(many.status, 0) << many.err;
    const std::string manyFiles = readFile(perNode) + readFile(links);
    const ProgramRun one = runMobstat({"--threads", "1", "-r", "20", "--per-node", perNode, "--links", links, file});
    expectSameRuns(many, one, "--per-node, --links");
    EXPECT_TRUE(manyFiles == readFile(perNode) + readFile(links));
    // --cut takes no --threads: against the pipe.
    expectSameRuns(runMobstat({"--cut", "50", file}), runMobstatFromPipe(file, "--cut 50"), "--cut");
}

TEST(ParallelRead, TheFirstFaultIsTheOneThreadRunsWhereverItFalls)
{
    const std::string& trace = largeTrace();
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    // Just before, at and after the first boundaries, and two faults in two
    // stretches (the first in file order is named).
    const std::size_t stretch = std::size_t{1} << 18;
    for (const std::size_t at : {stretch - 90, stretch - 1, stretch, stretch + 1, 3 * stretch - 40}) {
        const std::vector<std::string> faults = {"$ns_ at 5 \"$node_(1) setdest 1 1 -1\"", "$node_(01) set X_ 1",
                                                 std::string(5000, '#')};
        for (const std::string& bad : faults) {
            std::string text = withLineAfter(trace, at, bad);
            text = withLineAfter(text, 5 * stretch, "x");
            writeFile(file, text);
            const ProgramRun many = runMobstat({"--no-links", file});
            EXPECT_EQ(many.status, 1);
            EXPECT_NE(many.err.find("t.tcl:"), std::string::npos) << many.err;
            expectSameRuns(many, runMobstat({"--threads", "1", "--no-links", file}), bad.substr(0, 20));
        }
    }
}
