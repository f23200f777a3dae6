#include "random_waypoint.h"

#include <cmath>
#include <ctime>

namespace roamer {

double startWaypointLeg(scenario::Run& run, scenario::NodeTable& t, int g)
{
    const double speed = scenario::unitDraw() * run.speedSpan + run.speedBase;
    const double x = scenario::unitDraw() * run.params.maxX;
    const double y = scenario::unitDraw() * run.params.maxY;
    scenario::writeLegLine(run.out, run.params.output, RandomWaypoint::variant.legDigits,
                           t.nextTime[g], g, x, y, speed);
    const double dx = x - t.posX[g];
    const double dy = y - t.posY[g];
    const double squares = dx * dx + dy * dy;
    double distance = std::sqrt(squares);
    // The squares overflow for distances from about 1e154 on and lose
    // their digits or vanish below about 1e-154 (a distance of 0 would
    // keep a node at the same time for ever); hypot has neither problem.
    // Elsewhere the two agree, and the formula above is the one used.
    if (!std::isnormal(squares))
        distance = std::hypot(dx, dy);
    t.posX[g] = x;
    t.posY[g] = y;
    return distance / speed;
}

unsigned clockSeed() { return static_cast<unsigned>(std::time(nullptr)); }

} // namespace roamer
