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

// Lengths and sums are taken in long double, whose range holds any sum
// of the doubles' distances.
using Real = long double;

// The way one node goes over [lo, hi] and the time it moves then.
struct Stretch {
    Real distance = 0, moving = 0;
    Real minX = infinity, maxX = -infinity, minY = infinity, maxY = -infinity;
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
    const auto see = [&s](Real x, Real y) {
        s.minX = std::min(s.minX, x);
        s.maxX = std::max(s.maxX, x);
        s.minY = std::min(s.minY, y);
        s.maxY = std::max(s.maxY, y);
    };
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k], b = cuts[k + 1];
        const Leg& leg = inForce(legs, a);
        Real ax, ay, bx, by;
        links_reference::pointOn(leg, a, ax, ay);
        links_reference::pointOn(leg, b, bx, by);
        see(ax, ay);
        see(bx, by);
        s.distance += std::hypot(bx - ax, by - ay);
        if (a < leg.arrive)
            s.moving += Real{b} - a;
    }
    // The point at hi itself, after every line of that instant.
    Real x, y;
    links_reference::pointOn(inForce(legs, hi), hi, x, y);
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
        // The node's point, where the doubles hold it.
        Real px, py;
        links_reference::pointOn(legs.back(), d.time, px, py);
        const double x = static_cast<double>(px), y = static_cast<double>(py);
        if (d.speed > 0 && (d.x != x || d.y != y)) {
            // A leg takes some time, if less than the doubles can tell
            // from its start: then the next double after it.
            double arrive = static_cast<double>(d.time + std::hypot(Real{d.x} - x, Real{d.y} - y) / d.speed);
            if (!(arrive > d.time))
                arrive = std::nextafter(d.time, infinity);
            legs.push_back(Leg{d.time, arrive, x, y, d.x, d.y});
        } else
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
    Real distance = 0, moving = 0, legLength = 0, legTime = 0, pauseTime = 0, first = 0, last = 0;
    Real minX = infinity, maxX = -infinity, minY = infinity, maxY = -infinity;
    for (const std::vector<Leg>& legs : all) {
        const Stretch s = stretch(legs, begin, end);
        distance += s.distance;
        moving += s.moving;
        f.nodeDistance.push_back(static_cast<double>(s.distance));
        f.nodeMovingFraction.push_back(static_cast<double>(s.moving / span));
        minX = std::min(minX, s.minX);
        maxX = std::max(maxX, s.maxX);
        minY = std::min(minY, s.minY);
        maxY = std::max(maxY, s.maxY);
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
                pauseTime += Real{leg.start} - restBegin;
            }
            if (leg.start >= begin && leg.start < end) {
                ++f.legs;
                Real x, y;
                links_reference::pointOn(leg, travelEnd, x, y);
                legLength += std::hypot(x - leg.fromX, y - leg.fromY);
                legTime += Real{travelEnd} - leg.start;
            }
            afterLeg = true;
            restBegin = travelEnd;
            // Arrived by the next line: resting from then on.
            stopped = leg.arrive <= next;
        }
    }
    f.minX = static_cast<double>(minX);
    f.maxX = static_cast<double>(maxX);
    f.minY = static_cast<double>(minY);
    f.maxY = static_cast<double>(maxY);
    f.totalDistance = static_cast<double>(distance);
    f.meanSpeed = static_cast<double>(distance / n / span);
    f.movingFraction = static_cast<double>(moving / n / span);
    const Real legs = static_cast<Real>(f.legs), pauses = static_cast<Real>(f.pauses);
    f.meanLegLength = f.legs ? static_cast<double>(legLength / legs) : nan;
    f.meanLegDuration = f.legs ? static_cast<double>(legTime / legs) : nan;
    f.meanPause = f.pauses ? static_cast<double>(pauseTime / pauses) : nan;
    f.firstTenthSpeed = static_cast<double>(first / n / tenth);
    f.lastTenthSpeed = static_cast<double>(last / n / tenth);
    f.settled = !(std::fabs(f.lastTenthSpeed - f.firstTenthSpeed) > 0.1 * f.firstTenthSpeed);
    return f;
}

} // namespace movement_reference
