// Helpers shared by the core suite: running the built programs with a
// fixed clock and scripted draws, and the echo block written from its line
// formats so that expected traces can be spelled out around it.
#pragma once

#include "run_program.h"

#include <cstdio>
#include <string>
#include <vector>

namespace core_tests {

using testing_support::ProgramRun;
using testing_support::RunOptions;

constexpr long L = testing_support::drawLow;  // unitDraw 0
constexpr long M = testing_support::drawMid;  // unitDraw 1073741823/2147483647, just under 0.5
constexpr long H = testing_support::drawHigh; // unitDraw 1

inline ProgramRun runWithDraws(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<long>& draws, unsigned timeoutSeconds = 20)
{
    return testing_support::runProgram(
        program, args,
        {.env = {testing_support::randScript(draws), "FAKE_TIME=1000", "FAKE_PID=234"},
         .timeoutSeconds = timeoutSeconds});
}

inline ProgramRun runRoamer(const std::vector<std::string>& args, const std::vector<long>& draws,
                            unsigned timeoutSeconds = 20)
{
    return runWithDraws(testing_support::roamerPath(), args, draws, timeoutSeconds);
}

struct EchoValues {
    int numNodes;
    double maxX, maxY, endTime, speedMean, speedDelta, pauseMean, pauseDelta;
    char output;
};

// The eleven echo lines; labels padded to labelWidth (11 roamer, 14 zigwalk).
inline std::string echoBlock(int labelWidth, const EchoValues& v)
{
    char line[1024];
    std::string s = "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
    std::snprintf(line, sizeof line, "#\t%-*s= %6d\n", labelWidth, "numNodes", v.numNodes);
    s += line;
    const struct {
        const char* label;
        double value;
    } rows[] = {{"maxX", v.maxX},           {"maxY", v.maxY},
                {"endTime", v.endTime},     {"speedMean", v.speedMean},
                {"speedDelta", v.speedDelta}, {"pauseMean", v.pauseMean},
                {"pauseDelta", v.pauseDelta}};
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "#\t%-*s= %9.2f\n", labelWidth, r.label, r.value);
        s += line;
    }
    int n = std::snprintf(line, sizeof line, "#\t%-*s= %6c\n", labelWidth, "output", v.output);
    s.append(line, static_cast<std::size_t>(n)); // keeps a NUL mode character
    s += "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n";
    return s;
}

inline std::string roamerEcho(const EchoValues& v) { return echoBlock(11, v); }

// What roamer writes before its first initial position.
inline const std::string ns2Opening = "# output format is NS2\n#\tInitial positions:\n";
inline const std::string gnuplotOpening =
    "# output format is gnuplot\nplot '-' notitle with linespoints\n#\tInitial positions:\n";
inline const std::string movementsHeading = "\n\n#\tMovements:\n";
inline const std::string ns2Trailer = "\n\n\n";

} // namespace core_tests
