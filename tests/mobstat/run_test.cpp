// How a run of mobstat holds up against its surroundings: a file that
// changes between the two passes over it, and the threads of the link
// analysis: as many workers as --threads asks for in the whole run, and
// a clear error when the system cannot start them.
#include "analysis.h"
#include "consumer_support.h"
#include "god_trace.h"
#include "mobstat_support.h"
#include "run_program.h"
#include "trace_reader.h"
#include "trace_survey.h"
#include "trace_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using consumers::ScratchDir;
using consumers::writeFile;

namespace {

// The first pass over `before`, then the second over `after`, the same
// file grown in between: as a report, and as a trace with the god table.
struct TwoPasses {
    bool ok = false;
    std::string error;
};

mobstat::Survey surveyOf(const std::string& path, bool everyFault)
{
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, path)) << reader.fault.text();
    mobstat::Survey s;
    EXPECT_TRUE(mobstat::surveyTrace(reader, s, false, everyFault ? mobstat::LinesRead::every : mobstat::LinesRead::figures))
        << reader.fault.text();
    return s;
}

TwoPasses report(const std::string& before, const std::string& after)
{
    mobstat::Survey first = surveyOf(before, false);
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, after)) << reader.fault.text();
    mobstat::AnalysisOptions options;
    options.endGiven = true;
    options.end = 10;
    options.ranges = {250};
    options.threads = 1;
    mobstat::Analysis analysis;
    TwoPasses r;
    r.ok = mobstat::analyseSurveyedTrace(reader, options, first, analysis);
    r.error = reader.fault.text();
    return r;
}

TwoPasses god(const std::string& before, const std::string& after)
{
    mobstat::Survey first = surveyOf(before, true);
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, after)) << reader.fault.text();
    mobstat::GodTraceOptions options;
    options.threads = 1;
    std::FILE* sink = std::fopen("/dev/null", "w");
    scenario::TraceWriter w;
    scenario::initTraceWriter(w, sink);
    TwoPasses r;
    r.ok = mobstat::writeSurveyedGodTrace(reader, options, first, w);
    r.error = reader.fault.text();
    scenario::flushTrace(w);
    std::fclose(sink);
    return r;
}

// The report and the god trace over `after`, each after a first pass
// over `before`: both fail with `message`.
void expectBothFail(const std::string& before, const std::string& after, const std::string& message,
                    const char* what)
{
    const TwoPasses r = report(before, after);
    EXPECT_FALSE(r.ok) << what;
    EXPECT_EQ(r.error, message) << what;
    const TwoPasses g = god(before, after);
    EXPECT_FALSE(g.ok) << what;
    EXPECT_EQ(g.error, message) << what;
}

struct Growth {
    const char* what;
    std::string added;
    std::string line; // of the first line naming the new node
};

// The link engine and the god table are made for the nodes the first
// pass found; a node added after it (by a position line or a setdest
// line, before the end of the window) ran past their tables.
TEST(MobstatTwoPasses, ANodeAddedBetweenThePassesIsAnError)
{
    const std::string start = "$node_(0) set X_ 0\n$node_(1) set X_ 100\n"
                              "$ns_ at 1 \"$node_(0) setdest 5 5 1\"\n";
    const std::vector<Growth> cases = {
        {"a position line, then a setdest line", "$node_(2) set X_ 50\n$ns_ at 2 \"$node_(2) setdest 1 1 1\"\n", "4"},
        {"a setdest line", "$ns_ at 2 \"$node_(5) setdest 1 1 1\"\n", "4"},
    };
    ScratchDir dir;
    const std::string before = dir.file("before.tcl");
    const std::string after = dir.file("after.tcl");
    writeFile(before, start);
    for (const Growth& c : cases) {
        writeFile(after, start + c.added);
        const std::string node = c.added.substr(c.added.find("node_(") + 6, 1);
        const std::string message = after + ":" + c.line + ": node " + node +
                                    " was not in the file at the first pass; it changed while it was read";
        expectBothFail(before, after, message, c.what);
    }
    // The file as the first pass read it: no fault.
    EXPECT_TRUE(report(before, before).ok);
    EXPECT_TRUE(god(before, before).ok);
}

// A file that loses or gains events between the passes, with no node the
// first pass did not see: the second pass finds other events than the
// first counted, and says so instead of reporting on what is left.
TEST(MobstatTwoPasses, EventsLostOrAddedBetweenThePassesAreAnError)
{
    const std::string start = "$node_(0) set X_ 0\n$node_(1) set X_ 100\n"
                              "$ns_ at 1 \"$node_(0) setdest 5 5 1\"\n";
    const std::string later = "$ns_ at 2 \"$node_(1) setdest 7 7 1\"\n$ns_ at 3 \"$node_(0) setdest 9 9 1\"\n";
    // Out of order within a reorder window: read through one.
    const std::string swapped = "$ns_ at 3 \"$node_(0) setdest 9 9 1\"\n$ns_ at 2 \"$node_(1) setdest 7 7 1\"\n";
    const struct {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"cut short at a line end", start + later, start},
        {"cut short, out of order", start + swapped, start},
        {"grown by a later event", start, start + later},
        {"grown, out of order", start + swapped, start + swapped + later},
    };
    ScratchDir dir;
    const std::string before = dir.file("before.tcl");
    const std::string after = dir.file("after.tcl");
    for (const auto& c : cases) {
        writeFile(before, c.before);
        writeFile(after, c.after);
        const std::string message = after + ": the file changed while it was read";
        expectBothFail(before, after, message, c.what);
        // The file as the first pass read it: no fault.
        EXPECT_TRUE(report(before, before).ok) << c.what;
        EXPECT_TRUE(god(before, before).ok) << c.what;
    }
}

// The threads of a running process.
std::size_t threadsOf(pid_t pid)
{
    std::error_code e;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", e), end; !e && it != end;
         it.increment(e))
        ++count;
    return count;
}

// mobstat reading a trace from a pipe, stopped in the middle of it: the
// link analysis of every range has begun, and the threads of the process
// are counted then. Each range started pools of its own, three of
// --threads workers each (73 threads for 8 workers and three ranges).
TEST(MobstatThreads, TheWholeRunHasTheWorkersThreadsAsksFor)
{
    // The events that start the link analysis, then comments enough to
    // fill the reader's first block of 1 MiB and part of the second, for
    // which it waits.
    std::string head = "#\tendTime    =    100.00\n$node_(0) set X_ 1\n$node_(1) set X_ 300\n"
                       "$ns_ at 1 \"$node_(0) setdest 500 5 1\"\n$ns_ at 2 \"$node_(1) setdest 1 1 1\"\n";
    while (head.size() < (1u << 20) + 100000)
        head += "# a comment to fill the reader's block\n";
    const std::string tail = "$ns_ at 3 \"$node_(1) setdest 2 1 1\"\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--threads", "8", "-r", "100,250,400"},
                                                 {"--threads", "8", "--ns2-god"}}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string path = mobstat_support::mobstatPath();
        std::vector<std::string> words = {path};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(fds[0]);
            close(fds[1]);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(fds[0]);
        ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
        // Until the count has held for half a second, or 10 s have passed.
        std::size_t threads = 0;
        int steady = 0;
        for (int k = 0; k < 500 && steady < 25; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::size_t now = threadsOf(pid);
            steady = now == threads && now > 1 ? steady + 1 : 0;
            threads = now;
        }
        EXPECT_EQ(threads, 9u) << "8 workers and the main thread, with " << args.back();
        ASSERT_EQ(write(fds[1], tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
        close(fds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Threads that cannot be had (a 1 GiB address space holds no 1024 thread
// stacks of 8 MiB) are an error, not an uncaught exception (status 134).
TEST(MobstatThreads, ThreadsThatCannotBeStartedAreAnError)
{
#ifdef SCENARIO_TESTS_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ 5\n$ns_ at 1 \"$node_(0) setdest 1 2 3\"\n");
    const std::string message = "mobstat: cannot start 1024 threads for the link analysis (Resource temporarily "
                                "unavailable); give fewer with --threads\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--threads", "1024", "--end", "10", file},
                                                 {"--threads", "1024", "-r", "1,2,3,4,5,6,7,8,9,10", file},
                                                 {"--threads", "1024", "--ns2-god", file}}) {
        const auto run = testing_support::runProgram(mobstat_support::mobstatPath(), args,
                                                     {.fake = false, .addressSpaceLimit = 1ull << 30});
        EXPECT_EQ(run.status, 1) << args[2];
        EXPECT_EQ(run.out, "") << args[2];
        EXPECT_EQ(run.err, message) << args[2];
    }
    // Within the limit, the same run goes through.
    const auto run = testing_support::runProgram(mobstat_support::mobstatPath(), {"--threads", "8", "--end", "10", file},
                                                 {.fake = false, .addressSpaceLimit = 1ull << 30});
    EXPECT_EQ(run.status, 0) << run.err;
#endif
}

} // namespace
