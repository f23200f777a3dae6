#include "random_direction.h"

#include <cmath>
#include <ctime>
#include <math.h>
#include <unistd.h>

namespace zigwalk {

void initAngles()
{
    Pi = 2 * std::asin(1.0);
    twoPi = Pi + Pi;
    PiOverTwo = Pi / 2;
    threePiOverTwo = Pi * 1.5;
}

double calcNewPosition(double x, double y, double speed, double angle, double& newX,
                       double& newY)
{
    // The edges the heading can reach: one vertical (x = wallX) and one
    // horizontal (y = wallY).
    double wallX;
    double wallY;
    if (angle >= 0 && angle < PiOverTwo) {
        wallX = maxX;
        wallY = maxY;
    } else if (angle >= PiOverTwo && angle < Pi) {
        wallX = minX;
        wallY = maxY;
    } else if (angle >= Pi && angle < threePiOverTwo) {
        wallX = minX;
        wallY = minY;
    } else if (angle >= threePiOverTwo && angle <= twoPi) {
        wallX = maxX;
        wallY = minY;
    } else {
        return 0;
    }
    // One call for both: sincos gives the same bits as sin and cos on
    // every heading unitDraw() * twoPi (tests/direction/sincos_test.cpp).
    double s = 0;
    double c = 0;
    ::sincos(angle, &s, &c);
    // A heading parallel to an edge makes the time to it infinite.
    const double tX = std::fabs(wallX - x) / std::fabs(c * speed);
    const double tY = std::fabs(wallY - y) / std::fabs(s * speed);
    if (tY > tX) {
        newX = wallX;
        newY = y + s * speed * tX;
        return tX;
    }
    newX = x + c * speed * tY;
    newY = wallY;
    return tY;
}

void clampToArena(double& x, double& y)
{
    if (x >= maxX)
        x = maxX - edgeMargin;
    else if (x <= minX)
        x = minX + edgeMargin;
    if (y >= maxY)
        y = maxY - edgeMargin;
    else if (y <= minY)
        y = minY + edgeMargin;
}

double startDirectionLeg(scenario::Run& run, scenario::NodeTable& t, int g)
{
    const double speed = scenario::unitDraw() * run.speedSpan + run.speedBase;
    const double angle = scenario::unitDraw() * twoPi;
    scenario::NodeState& node = t.nodes[g];
    double newX = node.x;
    double newY = node.y;
    double travel = calcNewPosition(node.x, node.y, speed, angle, newX, newY);
    if (std::isinf(travel)) {
        // Neither edge is ever reached: the end point would be undefined.
        newX = node.x;
        newY = node.y;
    }
    clampToArena(newX, newY);
    scenario::writeLegLine(run.out, run.params.output, RandomDirection::variant.legDigits,
                           node.nextTime, g, newX, newY, speed);
    node.x = newX;
    node.y = newY;
    return travel;
}

const char* checkArena(const scenario::ScenarioParameters& p)
{
    if (!(p.maxX > 2 * edgeMargin) || !(p.maxY > 2 * edgeMargin))
        return "The arena sides must be more than twice the edge margin of 0.00001.\n";
    if (p.maxX >= maxArenaSide || p.maxY >= maxArenaSide)
        return "The arena sides must be less than 2^37 (137438953472).\n";
    return nullptr;
}

unsigned clockSeed()
{
    return static_cast<unsigned>(std::time(nullptr) + getpid());
}

} // namespace zigwalk
