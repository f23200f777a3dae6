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
    const double distance = std::sqrt(dx * dx + dy * dy);
    t.posX[g] = x;
    t.posY[g] = y;
    return distance / speed;
}

unsigned clockSeed() { return static_cast<unsigned>(std::time(nullptr)); }

} // namespace roamer
