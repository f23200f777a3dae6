// A brute-force account of the links of a set of node paths, written
// apart from the engine: every pair, every common piece of the two paths,
// the textbook quadratic formula, and the figures counted one by one.
#pragma once

#include "link_finder.h"
#include "link_stats.h"
#include "path.h"

#include <cstdint>
#include <vector>

namespace links_reference {

// Every leg of every node, in order; each node's first leg starts at or
// before the window's begin.
using Paths = std::vector<std::vector<mobstat::Leg>>;

// Where the node of `leg` is at t (t >= leg.start): the path's own point
// where the doubles hold it, else (a leg whose difference of coordinates
// overflows) the same formula in long double. The reference works in long
// double, whose range holds the squares and products of any doubles:
// coordinates near the largest doubles or among the denormals have their
// exact meaning there.
void pointOn(const mobstat::Leg& leg, double t, long double& x, long double& y);

// One link: up at `up`, down at `down` (infinity while it lasts on).
struct Interval {
    std::int32_t a = 0, b = 0;
    double up = 0.0, down = 0.0;
};

// The maximal intervals during which each pair is linked, from `begin`
// on, ordered by pair and time.
std::vector<Interval> linkIntervals(const Paths& paths, double range, bool inclusive, double begin);

// The events of those intervals inside [begin, end], in the finder's order.
std::vector<mobstat::LinkEvent> intervalEvents(const std::vector<Interval>& intervals, double end);

// The figures of the intervals over [begin, end], the connectivity at
// `times` from the distances of the paths at each instant.
mobstat::LinkFigures intervalFigures(const std::vector<Interval>& intervals, const Paths& paths,
                                     std::int32_t nodes, double range, bool inclusive, double begin,
                                     double end, const std::vector<double>& times);

} // namespace links_reference
