// Random-direction movement: at each leg a node draws a speed and a
// heading and travels in a straight line to the edge of the arena, which
// it stops edgeMargin short of.
#pragma once

#include "event_loop.h"
#include "parameters.h"
#include "program_text.h"

namespace zigwalk {

// Arena bounds, program-wide: minX and minY never change, maxX and maxY
// are set from the arguments.
inline double minX = 0.0;
inline double minY = 0.0;
inline double maxX = 0.0;
inline double maxY = 0.0;

// Distance by which clamped coordinates stay inside the arena.
constexpr double edgeMargin = 0.00001;

// Headings in radians from the positive x axis towards the positive y
// axis; set by initAngles at program start.
inline double Pi = 0.0;
inline double twoPi = 0.0;
inline double PiOverTwo = 0.0;
inline double threePiOverTwo = 0.0;

void initAngles();

// Where a node at (x, y) moving at speed along heading angle meets the
// first arena edge: the point goes to newX, newY and the time to get there
// is returned. An angle outside [0, twoPi] returns 0 and stores nothing.
double calcNewPosition(double x, double y, double speed, double angle, double& newX,
                       double& newY);

// Pulls each coordinate that lies on or beyond an edge edgeMargin inside.
void clampToArena(double& x, double& y);

// Draws speed, then heading, writes the leg line with the clamped end
// point, moves the node there and returns the time to the edge itself. A
// node whose leg would never reach an edge (speed 0, or so small that the
// time to the edge overflows) stays where it is, with an infinite travel
// time.
double startDirectionLeg(scenario::Run& run, scenario::NodeTable& table, int node);

// Sides beyond which the margin no longer changes the upper bound.
constexpr double maxArenaSide = 137438953472.0; // 2^37

const char* checkArena(const scenario::ScenarioParameters& p);

unsigned clockSeed();

struct RandomDirection {
    static constexpr scenario::ProgramVariant variant{
        .name = "zigwalk",
        .pauseArguments = "<pause mean> <pause delta>",
        .labelWidth = 14,
        .legDigits = 10,
        .initialHeadingInGnuplot = false,
        .lowestNodeFirst = true,
        .skipsZeroPauses = true,
    };
    static void configure(const scenario::ScenarioParameters& p)
    {
        maxX = p.maxX;
        maxY = p.maxY;
    }
    static const char* checkArena(const scenario::ScenarioParameters& p)
    {
        return zigwalk::checkArena(p);
    }
    static unsigned clockSeed() { return zigwalk::clockSeed(); }
    static void adjustInitialPosition(double& x, double& y) { clampToArena(x, y); }
    static double startLeg(scenario::Run& run, scenario::NodeTable& table, int node)
    {
        return startDirectionLeg(run, table, node);
    }
};

} // namespace zigwalk
