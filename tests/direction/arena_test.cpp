// zigwalk's arena checks, and the bounds of the coordinates it writes.
#include "expected_text.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace testing_support;

const std::string tooNarrow =
    "The arena sides must be more than twice the edge margin of 0.00001.\n";
const std::string tooWide = "The arena sides must be less than 2^37 (137438953472).\n";

// A side must be above 2 * 0.00001 (the clamp would otherwise leave a
// point less than 0.00001 from the far edge, or outside the arena) and
// below 2^37 (beyond it maxX - 0.00001 rounds back to maxX: the spacing of
// doubles there is 2^-15 = 3.05e-5, more than twice the margin).
TEST(DirectionArena, SidesAreChecked)
{
    const struct {
        const char* maxX;
        const char* maxY;
        const char* mode;
        const std::string* message; // nullptr: accepted
    } cases[] = {
        {"0.00002", "50", "N", &tooNarrow}, // 2 * 0.00001 is the same double
        {"50", "0.00002", "N", &tooNarrow},
        {"0", "50", "N", &tooNarrow},
        {"0.00001", "50", "G", &tooNarrow},
        {"0.00003", "50", "N", nullptr},
        {"50", "0.00003", "G", nullptr},
        {"137438953472", "50", "N", &tooWide},
        {"50", "1.37438953472e11", "N", &tooWide},
        {"1e12", "1e12", "G", &tooWide},
        // The double just below 2^37 is 137438953471.9999847.
        {"137438953471.99998", "50", "N", nullptr},
        {"50", "137438953471.99998", "G", nullptr},
        {"0.00001", "1e12", "N", &tooNarrow}, // the narrow side is reported
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.maxX) + " x " + c.maxY + " " + c.mode);
        const Args args = {"1", c.maxX, c.maxY, "2", "5", "3", "1", "1", c.mode};
        const auto r = runZigwalk(args, {H, L, H, M, H});
        const std::string modeLines = c.mode[0] == 'N' ? ns2ModeLine : gnuplotModeLines;
        if (c.message != nullptr) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, *c.message);
            EXPECT_EQ(r.out, echoBlock(Program::zigwalk, args) + modeLines);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.substr(0, echoBlock(Program::zigwalk, args).size() + modeLines.size()),
                      echoBlock(Program::zigwalk, args) + modeLines);
        }
    }
}

// Every x and y in a trace: initial positions, leg and stop end points, and
// gnuplot points. Returns false on a line it does not recognise.
bool collectPoints(const std::string& trace, std::vector<double>& xs, std::vector<double>& ys)
{
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line == "e" ||
            line == "plot '-' notitle with linespoints")
            continue;
        int node;
        double t, x, y, s;
        char axis;
        if (std::sscanf(line.c_str(), "$node_(%d) set %c_ %lf", &node, &axis, &x) == 3) {
            if (axis == 'X')
                xs.push_back(x);
            else if (axis == 'Y')
                ys.push_back(x);
        } else if (std::sscanf(line.c_str(), "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf\"", &t,
                               &node, &x, &y, &s) == 5 ||
                   std::sscanf(line.c_str(), "%lf %lf", &x, &y) == 2) {
            xs.push_back(x);
            ys.push_back(y);
        } else {
            return false;
        }
    }
    return true;
}

// Real draws (the C library's rand, seeded from the fixed clock and pid):
// nothing written lies on or outside the arena's edges.
TEST(DirectionArena, RealRunsStayInsideTheArena)
{
    const Args runs[] = {
        {"20", "1000", "500", "300", "10", "5", "2", "2", "N"},
        {"12", "300", "200", "200", "20", "20", "0", "0", "N"},
        {"5", "0.00003", "0.00003", "0.002", "1", "0.5", "0", "0", "N"},
        {"10", "1e9", "3", "100", "1", "0.5", "0", "0", "N"},
        {"1", "200", "100", "2000", "20", "10", "1", "1", "G"},
    };
    int pid = 100;
    for (const Args& args : runs) {
        const double maxX = std::atof(args[1].c_str());
        const double maxY = std::atof(args[2].c_str());
        for (int k = 0; k < 3; ++k, ++pid) {
            SCOPED_TRACE(args[1] + " x " + args[2] + " pid " + std::to_string(pid));
            const auto r = runProgram(
                zigwalkPath(), args,
                {.env = {"FAKE_TIME=1700000000", "FAKE_PID=" + std::to_string(pid)}});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find("nan"), std::string::npos);
            EXPECT_EQ(r.out.find("inf"), std::string::npos);
            std::vector<double> xs, ys;
            ASSERT_TRUE(collectPoints(r.out, xs, ys));
            ASSERT_EQ(xs.size(), ys.size());
            // Every run has its initial points and a good number of legs.
            EXPECT_GT(xs.size(), 20u * std::atoi(args[0].c_str()) / 10);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                EXPECT_TRUE(xs[i] > 0 && xs[i] < maxX) << "x " << xs[i] << " at " << i;
                EXPECT_TRUE(ys[i] > 0 && ys[i] < maxY) << "y " << ys[i] << " at " << i;
            }
        }
    }
}

} // namespace
