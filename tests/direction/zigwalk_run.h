// Helpers for running the built zigwalk and building expected traces.
#pragma once

#include "expected_text.h"
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace direction_test {

using Args = std::vector<std::string>;

// The scripted draws by name: unitDraw gives 0, 0.49999999976716936, 1.
constexpr long L = testing_support::drawLow;
constexpr long M = testing_support::drawMid;
constexpr long H = testing_support::drawHigh;

// zigwalk with a fixed clock and process id; the draws are scripted unless
// the list is empty.
inline testing_support::ProgramRun runZigwalk(const Args& args, const std::vector<long>& draws,
                                              std::vector<std::string> env = {})
{
    env.push_back("FAKE_TIME=1000000000");
    env.push_back("FAKE_PID=4242");
    if (!draws.empty())
        env.push_back(testing_support::randScript(draws));
    return testing_support::runProgram(testing_support::zigwalkPath(), args, {.env = env});
}

// The echo block of zigwalk for nine arguments, read with atoi / atof.
inline std::string echoBlock(const Args& a)
{
    auto number = [&](int i) { return std::atof(a[static_cast<std::size_t>(i)].c_str()); };
    return testing_support::echoBlock(
        14, {std::atoi(a[0].c_str()), number(1), number(2), number(3), number(4), number(5),
             number(6), number(7), a[8][0]});
}

inline const std::string ns2Start = "# output format is NS2\n#\tInitial positions:\n";
inline const std::string movements = "\n\n#\tMovements:\n";
inline const std::string ns2Trailer = "\n\n\n";
inline const std::string gnuplotStart =
    "# output format is gnuplot\nplot '-' notitle with linespoints\n";
inline const std::string gnuplotTrailer = "e\n\n";

// The three initial-position lines of a node, 12 digits.
inline std::string placed(int node, const char* x, const char* y)
{
    const std::string n = "$node_(" + std::to_string(node) + ")";
    return n + " set X_ " + x + "\n" + n + " set Y_ " + y + "\n" + n +
           " set Z_ 0.000000000000\n";
}

// "$ns_ at T \"$node_(N) setdest X Y S\"\n" with the numbers as written.
inline std::string setdest(const char* t, int node, const char* x, const char* y, const char* s)
{
    return std::string("$ns_ at ") + t + " \"$node_(" + std::to_string(node) + ") setdest " + x +
           " " + y + " " + s + "\"\n";
}

} // namespace direction_test
