// Random-waypoint movement: at each leg a node draws a speed and a
// destination anywhere in the arena and travels straight to it.
#pragma once

#include "event_loop.h"
#include "parameters.h"
#include "program_text.h"

namespace roamer {

// Draws speed, x and y (in that order), writes the leg line, moves the
// node to the destination and returns distance / speed.
double startWaypointLeg(scenario::Run& run, scenario::NodeTable& table, int node);

unsigned clockSeed();

struct RandomWaypoint {
    static constexpr scenario::ProgramVariant variant{
        .name = "roamer",
        .pauseArguments = "<pause time> <pause time delta>",
        .labelWidth = 11,
        .legDigits = 12,
        .initialHeadingInGnuplot = true,
        .lowestNodeFirst = false,
        .skipsZeroPauses = false,
    };
    static void configure(const scenario::ScenarioParameters&) {}
    static const char* checkArena(const scenario::ScenarioParameters&) { return nullptr; }
    static unsigned clockSeed() { return roamer::clockSeed(); }
    static void adjustInitialPosition(double&, double&) {}
    static double startLeg(scenario::Run& run, scenario::NodeTable& table, int node)
    {
        return startWaypointLeg(run, table, node);
    }
};

} // namespace roamer
