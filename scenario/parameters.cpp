#include "parameters.h"

#include <cmath>
#include <cstdlib>

namespace scenario {

ScenarioParameters parseArguments(char* const argv[])
{
    ScenarioParameters p;
    p.numNodes = std::atoi(argv[1]);
    p.maxX = std::atof(argv[2]);
    p.maxY = std::atof(argv[3]);
    p.endTime = std::atof(argv[4]);
    p.speedMean = std::atof(argv[5]);
    p.speedDelta = std::atof(argv[6]);
    p.pauseMean = std::atof(argv[7]);
    p.pauseDelta = std::atof(argv[8]);
    p.output = argv[9][0];
    return p;
}

namespace {

bool isFiniteSide(double side) { return side >= 0.0 && std::isfinite(side); }

// A uniform range mean +- delta whose two ends are finite numbers: the
// arguments are finite and neither end overflows (mean - |delta| and mean +
// |delta|; NaN fails). Its width 2 delta then overflows only when the
// lower end lies below 0, which the next check refuses.
bool isFiniteRange(double mean, double delta)
{
    return std::isfinite(mean - std::fabs(delta)) && std::isfinite(mean + std::fabs(delta));
}

// A speed as the programs draw it (Run's speedBase and speedSpan) from the
// raw value k of rand().
double drawnSpeed(const ScenarioParameters& p, long k)
{
    return k / 2147483647.0 * (2 * p.speedDelta) + (p.speedMean - p.speedDelta);
}

// The lowest speed above 0 that a draw can give. A leg at speed 0 never
// ends (its time is infinite or undefined) and takes its node out of the
// run, so it is the slowest leg that still ends which bounds an event.
// Drawn speeds grow with the draw when speedDelta is positive and shrink
// with it when it is negative, so the first positive one is found by
// bisection; it is the lower end of the range unless that end is 0.
double lowestPositiveSpeed(const ScenarioParameters& p)
{
    constexpr long top = 2147483647;
    auto speed = [&](long i) { return drawnSpeed(p, p.speedDelta < 0 ? top - i : i); };
    if (speed(0) > 0)
        return speed(0);
    long zero = 0;   // speed(zero) is 0
    long above = top; // speed(above) is above 0 (the checks made sure)
    while (above - zero > 1) {
        const long middle = zero + (above - zero) / 2;
        (speed(middle) > 0 ? above : zero) = middle;
    }
    return speed(above);
}

// An upper bound on how far one event moves a node's clock: the longest
// pause plus the longest leg that ends (the arena's diagonal at the lowest
// speed above 0). Once a node's next time is 2^54 times larger, adding it
// changes nothing and time stands still; a clock that gets there by a
// last step stays below twice that. When the bound is 0 no event lasts
// any time: every clock stays at 0 until its node draws a speed of 0,
// which takes about 2^31 legs.
double longestEvent(const ScenarioParameters& p)
{
    const double longestPause = p.pauseMean + std::fabs(p.pauseDelta);
    return longestPause + std::hypot(p.maxX, p.maxY) / lowestPositiveSpeed(p);
}

} // namespace

const char* checkParameters(const ScenarioParameters& p)
{
    if (!(p.numNodes >= 1))
        return "The number of nodes must be at least 1.\n";
    if (!isFiniteSide(p.maxX) || !isFiniteSide(p.maxY))
        return "The arena sides must be finite and not negative.\n";
    if (p.maxX == 0.0 && p.maxY == 0.0)
        return "The arena must not have both sides 0.\n";
    if (!isFiniteRange(p.speedMean, p.speedDelta))
        return "The speed range must be finite.\n";
    if (!(p.speedMean - std::fabs(p.speedDelta) >= 0.0))
        return "The speed range must not reach below 0.\n";
    if (!(p.speedMean + std::fabs(p.speedDelta) > 0.0))
        return "The speed range must include a speed above 0.\n";
    if (!isFiniteRange(p.pauseMean, p.pauseDelta))
        return "The pause range must be finite.\n";
    if (!(p.pauseMean - std::fabs(p.pauseDelta) >= 0.0))
        return "The pause range must not reach below 0.\n";
    if (p.endTime == HUGE_VAL)
        return "The end time must not be infinite.\n";
    // Out of reach: an end time the clocks would stop short of, or, when
    // they never leave 0, any end time from 0 on (-0 included). Before 0
    // only node 0's first event is written, and that ends.
    const double longest = longestEvent(p);
    if ((p.endTime >= 0.0 && longest == 0.0) || p.endTime > longest * 0x1p55)
        return "The end time is out of reach of the speed and pause ranges.\n";
    return nullptr;
}

} // namespace scenario
