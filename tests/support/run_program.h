// Runs a built program as a child process and collects what it wrote.
#pragma once

#include "programs.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A build with AddressSanitizer and UndefinedBehaviorSanitizer at -O0
// (the sanitize preset) runs every program some times slower; the
// tests of that build scale their time limits by this much.
#ifdef SCENARIO_TESTS_SANITIZED
inline constexpr bool sanitizedBuild = true;
inline constexpr unsigned sanitizerSlowdown = 4;
#else
inline constexpr bool sanitizedBuild = false;
inline constexpr unsigned sanitizerSlowdown = 1;
#endif

using Args = std::vector<std::string>;

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal number
    bool outputLimitReached = false; // killed for writing more than maxOutputBytes
};

struct RunOptions {
    // Extra environment variables, NAME=value; each replaces an inherited
    // variable of the same name, and a later one an earlier one.
    std::vector<std::string> env;
    // Preload the fake clock / pid / rand library.
    bool fake = true;
    // Give the child this file as standard output instead of a pipe
    // (for instance "/dev/full"); "-" closes standard output.
    std::string stdoutPath;
    // Address-space limit in bytes for the child, 0 for none.
    unsigned long long addressSpaceLimit = 0;
    // Seconds after which the child is killed (it then reports SIGKILL);
    // sanitizerSlowdown times as many in a sanitized build.
    unsigned timeoutSeconds = 20;
    // Bytes on standard output and standard error together after which the
    // child is killed (SIGKILL again), so that a program that writes
    // without end fails its test quickly instead of filling the memory.
    std::size_t maxOutputBytes = 64u << 20;
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Paths of the built programs and of the preload library.
std::string roamerPath();
std::string zigwalkPath();
std::string programPath(Program program);
std::string fakeLibraryPath();

// "FAKE_RAND=a,b,c" from a list of draws.
std::string randScript(const std::vector<long>& draws);

// The scheduled draw values, by name: unitDraw gives 0 for L, 1 for H and
// 1073741823 / 2147483647 = 0.49999999976716936 (just under 0.5) for M.
constexpr long drawLow = 0;
constexpr long drawMid = 1073741823;
constexpr long drawHigh = 2147483647;
constexpr long L = drawLow;
constexpr long M = drawMid;
constexpr long H = drawHigh;

// The clock and process id of runScripted: zigwalk's seed is their sum.
constexpr long fixedTime = 1000;
constexpr long fixedPid = 234;

// The program with the clock and process id fixed (fixedTime, fixedPid)
// and the draws scripted; with no draws, rand() is the C library's own,
// seeded from that clock. options.env comes after those and may replace
// them.
ProgramRun runScripted(Program program, const Args& args, const std::vector<long>& draws,
                       RunOptions options = {});

inline ProgramRun runRoamer(const Args& args, const std::vector<long>& draws, RunOptions options = {})
{
    return runScripted(Program::roamer, args, draws, std::move(options));
}

inline ProgramRun runZigwalk(const Args& args, const std::vector<long>& draws, RunOptions options = {})
{
    return runScripted(Program::zigwalk, args, draws, std::move(options));
}

} // namespace testing_support
