// Runs a built program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal number
};

struct RunOptions {
    // Extra environment variables, NAME=value; each replaces an inherited
    // variable of the same name.
    std::vector<std::string> env;
    // Preload the fake clock / pid / rand library.
    bool fake = true;
    // Give the child this file as standard output instead of a pipe
    // (for instance "/dev/full"); "-" closes standard output.
    std::string stdoutPath;
    // Address-space limit in bytes for the child, 0 for none.
    unsigned long long addressSpaceLimit = 0;
    // Seconds after which the child is killed (it then reports SIGKILL).
    unsigned timeoutSeconds = 20;
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Paths of the built programs and of the preload library.
std::string roamerPath();
std::string zigwalkPath();
std::string fakeLibraryPath();

// "FAKE_RAND=a,b,c" from a list of draws.
std::string randScript(const std::vector<long>& draws);

// The scheduled draw values, by name.
constexpr long drawLow = 0;
constexpr long drawMid = 1073741823;
constexpr long drawHigh = 2147483647;

} // namespace testing_support
