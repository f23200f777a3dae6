// Failing standard output, end to end, for both programs: a full device and
// a closed descriptor end with status 255 and the reason on standard
// error, also when the failure comes in the middle of a long trace; a
// reader that stops early ends the run quietly, as with any Unix tool.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

const std::vector<std::string> fixedClock = {"FAKE_TIME=1700000000", "FAKE_PID=777"};

// A few kilobytes: the failure shows at the final flush.
const std::vector<std::string> smallTrace = {"3", "100", "100", "50", "10", "5", "2", "1", "N"};
// Some megabytes: the failure shows while nodes are still moving.
const std::vector<std::string> largeTrace = {"200", "1000", "1000", "2000", "20", "10", "1", "1", "N"};
// Far more than any disk holds if the program did not stop at the first
// failed write.
const std::vector<std::string> endlessTrace = {"1000", "1000", "1000", "1e9", "20", "10", "0", "0", "N"};

std::string message(int error) { return std::string("Error writing output: ") + std::strerror(error) + "\n"; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string scratchFile(const char* tag)
{
    return (testing::TempDir().empty() ? std::string("/tmp/") : testing::TempDir()) +
           "robust-" + tag + "-" + std::to_string(getpid());
}

} // namespace

TEST(OutputFailure, FullDeviceAndClosedOutputEndWithStatus255AndTheReason)
{
    struct Case {
        const char* stdoutPath;
        int error;
    };
    const Case cases[] = {{"/dev/full", ENOSPC}, {"-", EBADF}};
    for (const Program program : bothPrograms)
        for (const auto& c : cases)
            for (const auto* args : {&smallTrace, &largeTrace, &endlessTrace}) {
                SCOPED_TRACE(std::string(programName(program)) + " > " + c.stdoutPath + " with " +
                             (*args)[0] + " nodes");
                const ProgramRun run =
                    runProgram(programPath(program), *args, {.env = fixedClock, .stdoutPath = c.stdoutPath});
                EXPECT_EQ(run.status, 255);
                EXPECT_EQ(run.err, message(c.error));
            }
}

// The failure comes after a megabyte of trace has been written: what was
// written is exactly the start of the complete trace, the reason follows
// on standard error, and the run stops there instead of generating on.
TEST(OutputFailure, FailureInTheMiddleOfATraceStopsTheRun)
{
    const std::string limited = scratchFile("limited");
    for (const Program program : bothPrograms) {
        SCOPED_TRACE(programName(program));
        const ProgramRun complete = runProgram(programPath(program), largeTrace, {.env = fixedClock});
        ASSERT_EQ(complete.status, 0);
        ASSERT_GT(complete.out.size(), 2u << 20);

        for (const auto* args : {&largeTrace, &endlessTrace}) {
            std::remove(limited.c_str());
            // A file-size limit of 1 MiB; SIGXFSZ ignored, so the write
            // fails with EFBIG instead of killing the process.
            std::vector<std::string> shellArgs = {
                "-c", "ulimit -f 2048 && trap '' XFSZ && exec \"$0\" \"$@\" > " + limited,
                programPath(program)};
            shellArgs.insert(shellArgs.end(), args->begin(), args->end());
            const ProgramRun run = runProgram("/bin/sh", shellArgs, {.env = fixedClock});
            EXPECT_EQ(run.status, 255) << (*args)[3];
            EXPECT_EQ(run.err, message(EFBIG));
            const std::string written = readFile(limited);
            EXPECT_GE(written.size(), 64u << 10);
            EXPECT_LE(written.size(), 1u << 20);
            if (args == &largeTrace) {
                EXPECT_EQ(written, complete.out.substr(0, written.size()));
            }
        }
    }
    std::remove(limited.c_str());
}

// `program ... | head -n 1`: head leaves after the first line, the
// program is ended by SIGPIPE like any Unix tool, with nothing on standard
// error and no hang.
TEST(OutputFailure, ReaderThatStopsEarlyEndsTheRunQuietly)
{
    for (const Program program : bothPrograms) {
        SCOPED_TRACE(programName(program));
        std::vector<std::string> shellArgs = {"-c", "set -o pipefail; \"$0\" \"$@\" | head -n 1",
                                              programPath(program)};
        shellArgs.insert(shellArgs.end(), endlessTrace.begin(), endlessTrace.end());
        const ProgramRun run = runProgram("/bin/bash", shellArgs, {.env = fixedClock});
        EXPECT_EQ(run.out, "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 128 + 13) << "pipeline status: the program's, killed by SIGPIPE";
    }
}
