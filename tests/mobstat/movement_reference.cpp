#include "movement_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movement_reference {

namespace {

using mobstat::Leg;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The entry of `legs` in force just after t: the last one started at or
// before t.
const Leg& inForce(const std::vector<Leg>& legs, double t)
{
    const Leg* found = &legs.front();
    for (const Leg& leg : legs)
        if (leg.start <= t)
            found = &leg;
    return *found;
}

bool travels(const Leg& leg) { return leg.arrive > leg.start; }

// The way one node goes over [lo, hi] and the time it moves then.
struct Stretch {
    double distance = 0, moving = 0;
    double minX = infinity, maxX = -infinity, minY = infinity, maxY = -infinity;
};

Stretch stretch(const std::vector<Leg>& legs, double lo, double hi)
{
    std::vector<double> cuts{lo, hi};
    for (const Leg& leg : legs)
        for (double t : {leg.start, leg.arrive})
            if (t > lo && t < hi)
                cuts.push_back(t);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    Stretch s;
    const auto see = [&s](double x, double y) {
        s.minX = std::min(s.minX, x);
        s.maxX = std::max(s.maxX, x);
        s.minY = std::min(s.minY, y);
        s.maxY = std::max(s.maxY, y);
    };
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k], b = cuts[k + 1];
        const Leg& leg = inForce(legs, a);
        double ax, ay, bx, by;
        mobstat::positionAt(leg, a, ax, ay);
        mobstat::positionAt(leg, b, bx, by);
        see(ax, ay);
        see(bx, by);
        s.distance += std::hypot(bx - ax, by - ay);
        if (a < leg.arrive)
            s.moving += b - a;
    }
    // The point at hi itself, after every line of that instant.
    double x, y;
    mobstat::positionAt(inForce(legs, hi), hi, x, y);
    see(x, y);
    return s;
}

} // namespace

links_reference::Paths paths(const Trace& trace)
{
    std::vector<SetDest> sorted = trace.setdests;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SetDest& a, const SetDest& b) { return a.time < b.time; });
    links_reference::Paths result(static_cast<std::size_t>(trace.nodes));
    for (std::size_t i = 0; i < result.size(); ++i) {
        const double x = trace.startX[i], y = trace.startY[i];
        result[i].push_back(Leg{-infinity, -infinity, x, y, x, y});
    }
    for (const SetDest& d : sorted) {
        std::vector<Leg>& legs = result.at(static_cast<std::size_t>(d.node));
        double x, y;
        mobstat::positionAt(legs.back(), d.time, x, y);
        if (d.speed > 0 && (d.x != x || d.y != y))
            legs.push_back(Leg{d.time, d.time + std::hypot(d.x - x, d.y - y) / d.speed, x, y, d.x, d.y});
        else
            legs.push_back(Leg{d.time, d.time, x, y, x, y});
    }
    return result;
}

Figures figures(const Trace& trace, double begin, double end)
{
    Figures f;
    for (const SetDest& d : trace.setdests)
        (d.speed > 0 ? f.legLines : f.stopLines) += 1;
    const links_reference::Paths all = paths(trace);
    const double span = end - begin, tenth = span / 10;
    const double n = trace.nodes;
    f.minX = f.minY = infinity;
    f.maxX = f.maxY = -infinity;
    double moving = 0, legLength = 0, legTime = 0, pauseTime = 0, first = 0, last = 0;
    for (const std::vector<Leg>& legs : all) {
        const Stretch s = stretch(legs, begin, end);
        f.totalDistance += s.distance;
        moving += s.moving;
        f.nodeDistance.push_back(s.distance);
        f.nodeMovingFraction.push_back(s.moving / span);
        f.minX = std::min(f.minX, s.minX);
        f.maxX = std::max(f.maxX, s.maxX);
        f.minY = std::min(f.minY, s.minY);
        f.maxY = std::max(f.maxY, s.maxY);
        first += stretch(legs, begin, begin + tenth).distance;
        last += stretch(legs, end - tenth, end).distance;

        // Legs: entries that travel for some time before the next entry
        // takes over. Between two of them the node rests (a pause) unless
        // the first was taken over on its way by the second; a rest entry
        // (speed 0, or a line to the point where the node stands) stops it.
        bool afterLeg = false, stopped = false;
        double restBegin = 0;
        for (std::size_t k = 1; k < legs.size(); ++k) {
            const Leg& leg = legs[k];
            const double next = k + 1 < legs.size() ? legs[k + 1].start : infinity;
            const double travelEnd = std::min(leg.arrive, next);
            if (!travels(leg)) {
                if (leg.fromX == leg.toX && leg.fromY == leg.toY)
                    stopped = true;
                continue;
            }
            if (!(travelEnd > leg.start))
                continue;
            if (afterLeg && stopped && restBegin >= begin && restBegin < end) {
                ++f.pauses;
                pauseTime += leg.start - restBegin;
            }
            if (leg.start >= begin && leg.start < end) {
                ++f.legs;
                double x, y;
                mobstat::positionAt(leg, travelEnd, x, y);
                legLength += std::hypot(x - leg.fromX, y - leg.fromY);
                legTime += travelEnd - leg.start;
            }
            afterLeg = true;
            restBegin = travelEnd;
            // Arrived by the next line: resting from then on.
            stopped = leg.arrive <= next;
        }
    }
    f.meanSpeed = f.totalDistance / n / span;
    f.movingFraction = moving / n / span;
    f.meanLegLength = f.legs ? legLength / static_cast<double>(f.legs) : nan;
    f.meanLegDuration = f.legs ? legTime / static_cast<double>(f.legs) : nan;
    f.meanPause = f.pauses ? pauseTime / static_cast<double>(f.pauses) : nan;
    f.firstTenthSpeed = first / n / tenth;
    f.lastTenthSpeed = last / n / tenth;
    f.settled = !(std::fabs(f.lastTenthSpeed - f.firstTenthSpeed) > 0.1 * f.firstTenthSpeed);
    return f;
}

} // namespace movement_reference
