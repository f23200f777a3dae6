#include "random_waypoint.h"

#include <cmath>
#include <ctime>

namespace roamer {

double startWaypointLeg(scenario::Run& run, scenario::NodeTable& t, int g)
{
    const double speed = scenario::unitDraw() * run.speedSpan + run.speedBase;
    const double x = scenario::unitDraw() * run.params.maxX;
    const double y = scenario::unitDraw() * run.params.maxY;
    scenario::NodeState& node = t.nodes[g];
    scenario::writeLegLine(run.out, run.params.output, RandomWaypoint::variant.legDigits,
                           node.nextTime, g, x, y, speed);
    const double dx = x - node.x;
    const double dy = y - node.y;
    // The squares overflow for distances from about 1e154 on and lose
    // their digits or vanish below about 1e-154 (a distance of 0 would
    // keep a node at the same time for ever); hypot has neither problem.
    // Elsewhere the plain formula is the one used.
    const double squares = dx * dx + dy * dy;
    const double distance = std::isnormal(squares) ? std::sqrt(squares) : std::hypot(dx, dy);
    node.x = x;
    node.y = y;
    return distance / speed;
}

unsigned clockSeed() { return static_cast<unsigned>(std::time(nullptr)); }

} // namespace roamer
