// Helpers shared by the core suite: running the built programs with a
// fixed clock and scripted draws, and the fixed texts that expected
// traces are spelled out around.
#pragma once

#include "expected_text.h"
#include "run_program.h"

#include <cstdio>
#include <string>
#include <vector>

namespace core_tests {

using testing_support::ProgramRun;
using testing_support::RunOptions;
using testing_support::EchoValues;
using testing_support::echoBlock;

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

inline std::string roamerEcho(const EchoValues& v) { return echoBlock(11, v); }

// What roamer writes before its first initial position.
inline const std::string ns2Opening = "# output format is NS2\n#\tInitial positions:\n";
inline const std::string gnuplotOpening =
    "# output format is gnuplot\nplot '-' notitle with linespoints\n#\tInitial positions:\n";
inline const std::string movementsHeading = "\n\n#\tMovements:\n";
inline const std::string ns2Trailer = "\n\n\n";

} // namespace core_tests
