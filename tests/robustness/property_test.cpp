// Many random valid argument sets and seeds, both programs, both modes:
// every trace passes the independent checker. The argument sets come from
// a fixed seed, so a failure reproduces; its command line is printed.
#include "run_program.h"
#include "trace_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace testing_support;
using trace_check::Program;

namespace {

struct Draw {
    std::vector<std::string> args;
    long fakeTime;
    long fakePid;
};

std::string number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

struct ArgumentSource {
    std::mt19937_64 engine;

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    double logUniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    bool chance(double p) { return uniform(0, 1) < p; }

    double side(Program program)
    {
        const double r = uniform(0, 1);
        const double tiny = program == Program::zigwalk ? 2.0001e-5 : 1e-9;
        if (r < 0.15)
            return logUniform(tiny, 1e-3); // tiny
        if (r < 0.8)
            return logUniform(1, 5000); // ordinary
        return logUniform(1e5, program == Program::zigwalk ? 1e11 : 1e12); // very large
    }

    // A range mean +- delta that never reaches below 0; often it starts
    // at exactly 0 and sometimes delta is negative.
    void range(double mean, double& outMean, double& outDelta)
    {
        const double r = uniform(0, 1);
        double delta = r < 0.3 ? mean : r < 0.45 ? 0.0 : uniform(0, mean);
        if (chance(0.3))
            delta = -delta;
        outMean = mean;
        outDelta = delta;
    }

    Draw next(Program program)
    {
        const bool gnuplot = chance(0.3);
        const int nodes = gnuplot ? 1 : static_cast<int>(std::lround(logUniform(1, 200)));
        double maxX = side(program);
        double maxY = chance(0.5) ? maxX * uniform(0.2, 5) : side(program);
        if (program == Program::roamer && chance(0.05))
            (chance(0.5) ? maxX : maxY) = 0.0; // a segment arena
        if (program == Program::zigwalk) {
            maxX = std::clamp(maxX, 2.0001e-5, 1.3e11);
            maxY = std::clamp(maxY, 2.0001e-5, 1.3e11);
        }
        // A roamer leg crosses the arena; a zigwalk leg often only its
        // narrow side.
        const double size = program == Program::roamer ? std::max(maxX, maxY) : std::min(maxX, maxY);
        // Speeds of the arena's scale, so that traces hold many legs.
        double speedMean, speedDelta;
        range(size * logUniform(1e-4, 1), speedMean, speedDelta);
        double pauseMean = 0.0, pauseDelta = 0.0;
        if (!chance(0.3))
            range(logUniform(1e-3, 100), pauseMean, pauseDelta);
        double endTime;
        const double r = uniform(0, 1);
        if (r < 0.1)
            endTime = -uniform(0, 100);
        else if (r < 0.15)
            endTime = 0.0;
        else
            endTime = uniform(0, 3000);
        // Keep a trace to some thousands of events: a leg takes about
        // size / speed, a pause about pauseMean.
        const double cycle = size / speedMean + pauseMean;
        const double events = 2.0 * nodes * std::max(endTime, 0.0) / cycle;
        if (events > 5000)
            endTime = endTime * 5000 / events;
        Draw d;
        d.args = {std::to_string(nodes), number(maxX),       number(maxY),
                  number(endTime),       number(speedMean),  number(speedDelta),
                  number(pauseMean),     number(pauseDelta), gnuplot ? "G" : "N"};
        d.fakeTime = std::uniform_int_distribution<long>(1000000000, 2000000000)(engine);
        d.fakePid = std::uniform_int_distribution<long>(1, 4000000)(engine);
        return d;
    }
};

std::string commandLine(Program program, const Draw& d)
{
    std::string text = "FAKE_TIME=" + std::to_string(d.fakeTime) +
                       " FAKE_PID=" + std::to_string(d.fakePid) + " " + programName(program);
    for (const auto& a : d.args)
        text += " " + a;
    return text;
}

void runMany(Program program, unsigned long long seed, int count)
{
    ArgumentSource source{std::mt19937_64(seed)};
    const std::string path = programPath(program);
    long legs = 0;
    long stops = 0;
    int failures = 0;
    for (int i = 0; i < count && failures < 3; ++i) {
        const Draw d = source.next(program);
        // The preloaded library fixes only the clock and the process id;
        // rand is the C library's own, seeded from them.
        const ProgramRun run =
            runProgram(path, d.args,
                       {.env = {"FAKE_TIME=" + std::to_string(d.fakeTime),
                                "FAKE_PID=" + std::to_string(d.fakePid)}});
        const auto report =
            trace_check::checkTrace(program, trace_check::readArguments(d.args), run.out);
        const bool good = run.status == 0 && run.err.empty() && report.ok();
        EXPECT_TRUE(good) << commandLine(program, d) << "\nstatus " << run.status << ", stderr \""
                          << run.err << "\"\n"
                          << report.describe();
        failures += good ? 0 : 1;
        legs += report.legs;
        stops += report.stops;
    }
    std::printf("%d argument sets: %ld legs, %ld stops checked\n", count, legs, stops);
}

} // namespace

TEST(RandomArguments, EveryRoamerTracePassesTheChecker) { runMany(Program::roamer, 0x726f616d6572ULL, 200); }

TEST(RandomArguments, EveryZigwalkTracePassesTheChecker) { runMany(Program::zigwalk, 0x7a696777616c6bULL, 200); }
