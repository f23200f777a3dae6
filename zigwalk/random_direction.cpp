#include "random_direction.h"

#include <cmath>
#include <ctime>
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
    const double c = std::cos(angle);
    const double s = std::sin(angle);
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
    double newX = t.posX[g];
    double newY = t.posY[g];
    double travel = calcNewPosition(t.posX[g], t.posY[g], speed, angle, newX, newY);
    if (std::isinf(travel)) {
        // Neither edge is ever reached: the end point would be undefined.
        newX = t.posX[g];
        newY = t.posY[g];
    }
    clampToArena(newX, newY);
    scenario::writeLegLine(run.out, run.params.output, RandomDirection::variant.legDigits,
                           t.nextTime[g], g, newX, newY, speed);
    t.posX[g] = newX;
    t.posY[g] = newY;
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
