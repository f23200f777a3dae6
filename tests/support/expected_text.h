// The echo block that opens every trace, written from its line formats so
// that tests can spell out expected traces around it, and the check of a
// run that must write exactly the expected trace.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testing_support {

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

// A run that succeeded quietly and wrote exactly the expected trace.
inline void expectTrace(const ProgramRun& run, const std::string& expected)
{
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
}

} // namespace testing_support
