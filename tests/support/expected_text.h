// The fixed texts that expected traces are spelled out around: the usage
// text, the echo block (built from its line formats), the mode lines,
// headings and trailers, and the lines of positions and events; and the
// check of a run that must write exactly the expected trace.
#pragma once

#include "programs.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

// The usage text, written on standard output for a wrong argument count.
inline std::string usageText(Program p)
{
    const std::string name = programName(p);
    const std::string indent(name.size() + 9, ' ');
    const std::string pauses =
        p == Program::roamer ? "<pause time> <pause time delta>" : "<pause mean> <pause delta>";
    return "Usage:  " + name + " <number of nodes>\n" + indent + "<max-x> <max-y> <end time>\n" +
           indent + "<speed mean> <speed delta>\n" + indent + pauses + "\n" + indent +
           "<'N' or 'G'>\n" + indent + "'N' implies NS2 mobility file\n" + indent +
           "'G' implies gnuplot path file\n";
}

struct EchoValues {
    int numNodes;
    double maxX, maxY, endTime, speedMean, speedDelta, pauseMean, pauseDelta;
    char output;
};

// The eleven echo lines; labels padded to the program's width.
inline std::string echoBlock(Program p, const EchoValues& v)
{
    const int width = labelWidth(p);
    char line[1024];
    std::string s = "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
    std::snprintf(line, sizeof line, "#\t%-*s= %6d\n", width, "numNodes", v.numNodes);
    s += line;
    const struct {
        const char* label;
        double value;
    } rows[] = {{"maxX", v.maxX},           {"maxY", v.maxY},
                {"endTime", v.endTime},     {"speedMean", v.speedMean},
                {"speedDelta", v.speedDelta}, {"pauseMean", v.pauseMean},
                {"pauseDelta", v.pauseDelta}};
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "#\t%-*s= %9.2f\n", width, r.label, r.value);
        s += line;
    }
    int n = std::snprintf(line, sizeof line, "#\t%-*s= %6c\n", width, "output", v.output);
    s.append(line, static_cast<std::size_t>(n)); // keeps a NUL mode character
    s += "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n";
    return s;
}

// The echo block for nine arguments, read with atoi / atof.
inline std::string echoBlock(Program p, const Args& a)
{
    auto number = [&](int i) { return std::atof(a[static_cast<std::size_t>(i)].c_str()); };
    return echoBlock(p, {std::atoi(a[0].c_str()), number(1), number(2), number(3), number(4),
                         number(5), number(6), number(7), a[8][0]});
}

// What follows the echo block, up to the first position.
inline const std::string ns2ModeLine = "# output format is NS2\n";
inline const std::string gnuplotModeLines =
    "# output format is gnuplot\nplot '-' notitle with linespoints\n";
inline const std::string initialHeading = "#\tInitial positions:\n";
inline const std::string ns2Opening = ns2ModeLine + initialHeading;
// roamer writes the initial-positions heading in mode G too, zigwalk not.
inline std::string gnuplotOpening(Program p)
{
    return p == Program::roamer ? gnuplotModeLines + initialHeading : gnuplotModeLines;
}
inline const std::string movementsHeading = "\n\n#\tMovements:\n";
inline const std::string ns2Trailer = "\n\n\n";
inline const std::string gnuplotTrailer = "e\n\n";

// The three initial-position lines of a node in mode N, 12 digits.
inline std::string initialLines(int node, const std::string& x, const std::string& y)
{
    const std::string n = "$node_(" + std::to_string(node) + ")";
    return n + " set X_ " + x + "\n" + n + " set Y_ " + y + "\n" + n + " set Z_ 0.000000000000\n";
}

// "$ns_ at T \"$node_(N) setdest X Y S\"\n" with the numbers as written.
inline std::string setdest(const std::string& t, int node, const std::string& x,
                           const std::string& y, const std::string& s)
{
    return "$ns_ at " + t + " \"$node_(" + std::to_string(node) + ") setdest " + x + " " + y + " " +
           s + "\"\n";
}

// The same line from the values, with digits digits after the point, by
// printf.
inline std::string setdest(double t, int node, double x, double y, double speed, int digits = 12)
{
    char line[2048];
    std::snprintf(line, sizeof line, "$ns_ at %.*f \"$node_(%d) setdest %.*f %.*f %.*f\"\n", digits,
                  t, node, digits, x, digits, y, digits, speed);
    return line;
}

// A run that succeeded quietly and wrote exactly the expected trace.
inline void expectTrace(const ProgramRun& run, const std::string& expected)
{
    if (run.outputLimitReached) {
        ADD_FAILURE() << "the run wrote without end; its first line after the expected trace: "
                      << run.out.substr(expected.size(), run.out.find('\n', expected.size()) -
                                                             expected.size());
        return;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
}

} // namespace testing_support
