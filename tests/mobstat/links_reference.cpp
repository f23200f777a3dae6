/*
 * Turns node paths into link intervals, and the intervals into a list of events and a set of
 * summary figures. linkIntervals cuts each pair's time wherever a leg starts or arrives, solves
 * for the time in range on each piece and joins the pieces that meet. It knows no end of the
 * window, so intervalEvents and intervalFigures each cut its result off at `end`. intervalFigures
 * also goes back to the paths for the connectivity at single instants, so it needs the same paths,
 * range, rule and begin that linkIntervals was given.
 */
#include "links_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace links_reference {

namespace {

// Closes the last piece of each pair. A link still up there keeps this as its down time, which no
// finite `end` reaches.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The leg in force at t: the last one started by then.
const mobstat::Leg& legAt(const std::vector<mobstat::Leg>& legs, double t)
{
    // The list must hold at least one leg, and index 0 also answers for a t before the first
    // start. Of two legs that start at the same instant, the later in the list wins.
    std::size_t k = 0;
    for (std::size_t i = 0; i < legs.size(); ++i)
        if (legs[i].start <= t)
            k = i;
    return legs[k];
}

using Real = long double;

// The velocity that holds from t onward: at a leg's start already that leg's own, at its arrival
// already zero. linkIntervals relies on this when it takes the velocity at the start of a piece
// for the whole piece.
void velocityAt(const std::vector<mobstat::Leg>& legs, double t, Real& vx, Real& vy)
{
    const mobstat::Leg& leg = legAt(legs, t);
    vx = vy = 0.0L;
    // With start <= t this also keeps the divisions sound: a node at rest, whose leg arrives as it
    // starts, does not get past the test.
    if (t < leg.arrive) {
        vx = (Real{leg.toX} - leg.fromX) / (Real{leg.arrive} - leg.start);
        vy = (Real{leg.toY} - leg.fromY) / (Real{leg.arrive} - leg.start);
    }
}

void pointAt(const std::vector<mobstat::Leg>& legs, double t, Real& x, Real& y)
{
    pointOn(legAt(legs, t), t, x, y);
}

// A stretch of time, used both for one pair's linked pieces and for the times at which one node
// has some link.
struct Span {
    double lo, hi;
};

} // namespace

void pointOn(const mobstat::Leg& leg, double t, long double& x, long double& y)
{
    double dx, dy;
    mobstat::positionAt(leg, t, dx, dy);
    x = dx;
    y = dy;
    // From -1e308 to 1e308 the difference is 2e308, past the largest double of about 1.8e308, so
    // such a leg goes on to the long double formula below.
    if (std::isfinite(dx) && std::isfinite(dy))
        return;
    const long double f = (static_cast<long double>(t) - leg.start) / (static_cast<long double>(leg.arrive) - leg.start);
    x = leg.fromX + (static_cast<long double>(leg.toX) - leg.fromX) * f;
    y = leg.fromY + (static_cast<long double>(leg.toY) - leg.fromY) * f;
}

std::vector<Interval> linkIntervals(const Paths& paths, double range, bool inclusive, double begin)
{
    std::vector<Interval> result;
    const std::int32_t n = static_cast<std::int32_t>(paths.size());
    for (std::int32_t a = 0; a < n; ++a) {
        for (std::int32_t b = a + 1; b < n; ++b) {
            // Between two neighbouring cuts both nodes move at constant velocity, so one quadratic
            // describes the piece. The arrival of a leg that was replaced earlier adds a needless
            // cut, which does no harm because the pieces are joined again.
            std::set<double> cuts{begin};
            for (std::int32_t node : {a, b})
                for (const mobstat::Leg& leg : paths[static_cast<std::size_t>(node)])
                    for (double t : {leg.start, leg.arrive})
                        if (t > begin)
                            cuts.insert(t);
            std::vector<double> bounds(cuts.begin(), cuts.end());
            // By the last cut both nodes have arrived for good, so the endless piece has no
            // relative motion and is settled by the A == 0 case.
            bounds.push_back(infinity);
            std::vector<Span> linked;
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
                const double ts = bounds[k], te = bounds[k + 1];
                Real ax, ay, bx, by, avx, avy, bvx, bvy;
                pointAt(paths[static_cast<std::size_t>(a)], ts, ax, ay);
                pointAt(paths[static_cast<std::size_t>(b)], ts, bx, by);
                velocityAt(paths[static_cast<std::size_t>(a)], ts, avx, avy);
                velocityAt(paths[static_cast<std::size_t>(b)], ts, bvx, bvy);
                // |d + v s|^2 = R^2 with s = t - ts: A s^2 + B s + C = 0.
                const Real dx = bx - ax, dy = by - ay, vx = bvx - avx, vy = bvy - avy;
                const Real A = vx * vx + vy * vy;
                const Real B = 2.0L * (dx * vx + dy * vy);
                const Real C = dx * dx + dy * dy - Real{range} * range;
                // Without relative motion the distance stays as it is at ts: the piece is linked
                // as a whole or not at all, and the division by A must be avoided.
                if (A == 0.0L) {
                    if (C < 0.0L || (inclusive && C == 0.0L))
                        linked.push_back({ts, te});
                    continue;
                }
                // For nodes 1000 apart closing at 10 with range 250, A = 100, B = -20000 and C =
                // 937500. The discriminant is 25000000 with root 5000, so the link lasts from
                // 15000 / 200 = 75 to 25000 / 200 = 125. A zero discriminant is a pass at exactly
                // the range.
                const Real disc = B * B - 4.0L * A * C;
                if (disc < 0.0L || (!inclusive && disc == 0.0L))
                    continue;
                const double r1 = static_cast<double>(ts + (-B - std::sqrt(disc)) / (2.0L * A));
                const double r2 = static_cast<double>(ts + (-B + std::sqrt(disc)) / (2.0L * A));
                // The roots belong to the endless straight lines, so they are cut to the piece;
                // roots wholly outside it leave lo > hi and give no span.
                const double lo = std::max(r1, ts), hi = std::min(r2, te);
                if (lo < hi || (inclusive && lo == hi))
                    linked.push_back({lo, hi});
            }
            // Spans that meet make one link.
            for (std::size_t k = 0; k < linked.size();) {
                Interval iv{a, b, linked[k].lo, linked[k].hi};
                ++k;
                // The comparison takes in equality under the strict rule too. A pair that reaches
                // the range at 150 just as a leg turns back has spans ending and starting at 150,
                // and they stay one link.
                while (k < linked.size() && linked[k].lo <= iv.down)
                    iv.down = std::max(iv.down, linked[k++].hi);
                result.push_back(iv);
            }
        }
    }
    return result;
}

std::vector<mobstat::LinkEvent> intervalEvents(const std::vector<Interval>& intervals, double end)
{
    std::vector<mobstat::LinkEvent> events;
    for (const Interval& iv : intervals) {
        if (iv.up <= end)
            events.push_back({iv.up, iv.a, iv.b, true});
        if (iv.down <= end)
            events.push_back({iv.down, iv.a, iv.b, false});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& x, const auto& y) {
        if (x.time != y.time)
            return x.time < y.time;
        if (x.a != y.a)
            return x.a < y.a;
        if (x.b != y.b)
            return x.b < y.b;
        // An up sorts before a down, so a link of no duration comes up before it goes down.
        return x.up > y.up;
    });
    return events;
}

mobstat::LinkFigures intervalFigures(const std::vector<Interval>& all, const Paths& paths,
                                     std::int32_t nodes, double range, bool inclusive, double begin,
                                     double end, const std::vector<double>& times)
{
    std::vector<Interval> intervals;
    for (const Interval& iv : all)
        if (iv.up <= end)
            intervals.push_back(iv);
    mobstat::LinkFigures f;
    f.range = range;
    f.nodeChanges.assign(static_cast<std::size_t>(nodes), 0);
    f.nodeDegree.assign(static_cast<std::size_t>(nodes), 0.0);
    // Divisor of the rates and fractions below, so end must lie after begin. The averages likewise
    // need at least two nodes and one sample time.
    const double span = end - begin;
    std::vector<double> durations;
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    std::vector<std::vector<Span>> covered(static_cast<std::size_t>(nodes));
    for (const Interval& iv : intervals) {
        // Changes count inside (begin, end]: a link of no duration at
        // begin (a pair exactly at the range then, moving apart, with
        // `inclusive`) neither comes up nor goes down inside.
        const bool upInside = iv.up > begin;
        const bool downInside = iv.down > begin && iv.down <= end;
        f.ups += upInside;
        f.downs += downInside;
        for (std::int32_t node : {iv.a, iv.b}) {
            f.nodeChanges[static_cast<std::size_t>(node)] += upInside + downInside;
            // Time linked as a share of the window, summed over the node's links: 25 and 125 out
            // of 200 give a mean degree of 0.75.
            f.nodeDegree[static_cast<std::size_t>(node)] += (std::min(iv.down, end) - iv.up) / span;
            covered[static_cast<std::size_t>(node)].push_back({iv.up, std::min(iv.down, end)});
        }
        // Only a link with both changes inside has a known full duration; one already up at begin
        // or still up after end counts as cut off.
        if (upInside && downInside)
            durations.push_back(iv.down - iv.up);
        else
            ++f.cutOffLinks;
        // A set, so a pair that links several times counts once.
        pairs.insert({iv.a, iv.b});
    }
    f.changesPerNodeSecond = static_cast<double>(f.ups + f.downs) / nodes / span;
    double isolated = 0.0;
    for (std::int32_t i = 0; i < nodes; ++i) {
        f.meanDegree += f.nodeDegree[static_cast<std::size_t>(i)] / nodes;
        std::vector<Span>& c = covered[static_cast<std::size_t>(i)];
        std::sort(c.begin(), c.end(), [](const Span& x, const Span& y) { return x.lo < y.lo; });
        // Measures the union of the node's spans, which may overlap when it has several
        // neighbours. `reach` is the end of the time covered so far, and only what lies past it is
        // added: [0, 100] and [50, 120] give 100 + 20 = 120. This needs the spans sorted by their
        // start.
        double linked = 0.0, reach = begin;
        for (const Span& s : c) {
            if (s.hi > reach) {
                linked += s.hi - std::max(s.lo, reach);
                reach = s.hi;
            }
        }
        isolated += span - linked;
    }
    f.isolatedFraction = isolated / nodes / span;
    f.completedLinks = static_cast<std::int64_t>(durations.size());
    std::sort(durations.begin(), durations.end());
    // Over no completed link the durations have no value.
    f.durationMean = f.durationMedian = f.durationP90 = std::numeric_limits<double>::quiet_NaN();
    if (!durations.empty()) {
        double sum = 0.0;
        for (double d : durations)
            sum += d;
        const std::size_t m = durations.size();
        f.durationMean = sum / static_cast<double>(m);
        f.durationMedian = m % 2 ? durations[m / 2] : (durations[m / 2 - 1] + durations[m / 2]) / 2;
        // The smallest value with at least 90% of the values at or below it.
        std::size_t k = 0;
        // Whole numbers keep rounding out of the rank: 3 durations give k = 2, the longest, and 10
        // give k = 8, the ninth.
        while (10 * (k + 1) < 9 * m)
            ++k;
        f.durationP90 = durations[k];
    }
    f.pairsEverLinked = static_cast<std::int64_t>(pairs.size());
    // Connectivity: the pairs within range at t (at most the range with
    // `inclusive`), components by depth-first search. At `begin` a pair
    // exactly at the range and closing in counts under either rule: its
    // link starts then, and the figures take every link that starts at
    // begin as present there.
    std::int64_t connected = 0;
    for (double t : times) {
        std::vector<std::vector<std::int32_t>> next(static_cast<std::size_t>(nodes));
        std::int64_t links = 0;
        for (std::int32_t a = 0; a < nodes; ++a) {
            for (std::int32_t b = a + 1; b < nodes; ++b) {
                Real ax, ay, bx, by;
                pointAt(paths[static_cast<std::size_t>(a)], t, ax, ay);
                pointAt(paths[static_cast<std::size_t>(b)], t, bx, by);
                const Real d2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
                const Real r2 = Real{range} * range;
                bool closingIn = false;
                if (t == begin && d2 == r2) {
                    Real avx, avy, bvx, bvy;
                    velocityAt(paths[static_cast<std::size_t>(a)], t, avx, avy);
                    velocityAt(paths[static_cast<std::size_t>(b)], t, bvx, bvy);
                    // The sign of this product tells whether the squared distance is shrinking
                    // just after t; its size does not matter.
                    closingIn = (bx - ax) * (bvx - avx) + (by - ay) * (bvy - avy) < 0.0L;
                }
                if (d2 < r2 || (d2 == r2 && (inclusive || closingIn))) {
                    next[static_cast<std::size_t>(a)].push_back(b);
                    next[static_cast<std::size_t>(b)].push_back(a);
                    ++links;
                }
            }
        }
        std::vector<bool> seen(static_cast<std::size_t>(nodes), false);
        mobstat::ConnectivitySample s;
        s.time = t;
        s.meanDegree = 2.0 * static_cast<double>(links) / nodes;
        std::int64_t largest = 0, reachable = 0;
        for (std::int32_t i = 0; i < nodes; ++i) {
            if (seen[static_cast<std::size_t>(i)])
                continue;
            ++s.components;
            std::vector<std::int32_t> stack{i};
            // Marked when pushed, not when popped, so a node with several linked neighbours enters
            // the stack once and is counted once in `size`.
            seen[static_cast<std::size_t>(i)] = true;
            std::int64_t size = 0;
            while (!stack.empty()) {
                const std::int32_t x = stack.back();
                stack.pop_back();
                ++size;
                for (std::int32_t y : next[static_cast<std::size_t>(x)])
                    if (!seen[static_cast<std::size_t>(y)]) {
                        seen[static_cast<std::size_t>(y)] = true;
                        stack.push_back(y);
                    }
            }
            largest = std::max(largest, size);
            // Ordered pairs that can reach each other within the component, a lone node adding
            // none. Components of 2 and 1 among 3 nodes give 2 of 6 pairs, an availability of 1/3.
            reachable += size * (size - 1);
        }
        s.largestFraction = static_cast<double>(largest) / nodes;
        s.pathAvailability = static_cast<double>(reachable) / nodes / (nodes - 1.0);
        f.samples.push_back(s);
        f.meanComponents += static_cast<double>(s.components) / static_cast<double>(times.size());
        f.largestFraction += s.largestFraction / static_cast<double>(times.size());
        f.pathAvailability += s.pathAvailability / static_cast<double>(times.size());
        connected += s.components == 1;
    }
    f.connectedFraction = static_cast<double>(connected) / static_cast<double>(times.size());
    return f;
}

} // namespace links_reference
