#include "link_pieces.h"

#include <algorithm>
#include <cmath>

namespace mobstat {

void appendSegments(const Leg& leg, double from, double until, const EventSpan& span,
                    std::vector<Segment>& out)
{
    auto add = [&](double ts, double te, double vx, double vy) {
        if (te > ts && te >= span.lo && !pastSpan(span, ts))
            out.push_back(Segment{ts, te, vx, vy, leg});
    };
    if (leg.arrive > from) {
        const double duration = leg.arrive - leg.start;
        add(from, std::min(leg.arrive, until), (leg.toX - leg.fromX) / duration,
            (leg.toY - leg.fromY) / duration);
    }
    add(std::max(leg.arrive, from), until, 0.0, 0.0);
}

namespace {

// The linked interval [x, y] of the piece [ts, te] (half open at y under
// the strict rule), or none.
struct PieceLink {
    bool any = false;
    double x = 0.0, y = 0.0;
    bool atRange = false; // the distance at ts is exactly the range
};

PieceLink pieceLink(const Segment& sa, const Segment& sb, double ts, double te, const LinkRule& rule)
{
    double ax, ay, bx, by;
    positionAt(sa.leg, ts, ax, ay);
    positionAt(sb.leg, ts, bx, by);
    const double dx = bx - ax, dy = by - ay;
    const double dvx = sb.vx - sa.vx, dvy = sb.vy - sa.vy;
    const double c = dx * dx + dy * dy - rule.range2;
    PieceLink link;
    link.atRange = c == 0.0;
    if (dvx == 0.0 && dvy == 0.0) {
        link.any = rule.inclusive ? c <= 0.0 : c < 0.0;
        link.x = ts;
        link.y = te;
        return link;
    }
    // |d + dv t|^2 - R^2 = a t^2 + 2 h t + c.
    double a = dvx * dvx + dvy * dvy;
    double h = dx * dvx + dy * dvy;
    // A drift so slow that a, h^2 or a c could fall below the smallest
    // doubles (a node 100 inside the range drifting at 1e-170 would be no
    // link at all), or so fast that h^2 or a c overflow (nodes 1e150
    // apart closing in at 1e150), is solved in time scaled by its speed
    // s: dv = s u with the larger part of u 1, roots in s t. Then a is
    // from 1 to 2 and h at most 1.5 |d|, whose squares are finite for
    // the distances of the trace reader's domain.
    double scale = 1.0;
    if (!(a >= 1e-200) || !std::isfinite(h * h) || !std::isfinite(a * c)) {
        scale = std::max(std::fabs(dvx), std::fabs(dvy));
        const double ux = dvx / scale, uy = dvy / scale;
        a = ux * ux + uy * uy;
        h = dx * ux + dy * uy;
    }
    const double disc = h * h - a * c;
    if (rule.inclusive ? disc < 0.0 : disc <= 0.0)
        return link;
    const double root = std::sqrt(disc);
    // The root pair without cancellation: q / a and c / q.
    const double q = h >= 0.0 ? -(h + root) : root - h;
    double t1 = 0.0, t2 = 0.0;
    if (q != 0.0) {
        t1 = q / a;
        t2 = c / q;
        if (scale != 1.0) {
            t1 /= scale;
            t2 /= scale;
        }
        if (t2 < t1)
            std::swap(t1, t2);
    }
    link.x = std::max(ts + t1, ts);
    link.y = std::min(ts + t2, te);
    link.any = rule.inclusive ? link.x <= link.y : link.x < link.y;
    return link;
}

} // namespace

void pairLinkEvents(const Segment* sa, std::size_t na, const Segment* sb, std::size_t nb,
                    std::int32_t a, std::int32_t b, const LinkRule& rule, const EventSpan& span,
                    std::vector<PairEvent>& out)
{
    auto emit = [&](double t, bool up) {
        if (inSpan(span, t))
            out.push_back(PairEvent{t, static_cast<std::uint32_t>(a),
                                    static_cast<std::uint32_t>(b) << 1 | (up ? 0u : 1u)});
    };
    auto touch = [&](double t) {
        if (inSpan(span, t))
            out.push_back(PairEvent{t, static_cast<std::uint32_t>(a) | touchBit, static_cast<std::uint32_t>(b) << 1});
    };
    bool linkedBefore = false; // the piece before ended linked
    std::size_t i = 0, j = 0;
    while (i < na && j < nb) {
        const double ts = std::max(sa[i].ts, sb[j].ts);
        const double te = std::min(sa[i].te, sb[j].te);
        if (pastSpan(span, ts))
            break;
        if (te > ts) {
            const PieceLink link = pieceLink(sa[i], sb[j], ts, te, rule);
            if (link.any) {
                if (link.x > ts) {
                    if (linkedBefore)
                        emit(ts, false);
                    emit(link.x, true);
                } else if (!linkedBefore) {
                    emit(ts, true);
                } else if (link.atRange && rule.touches && !rule.inclusive) {
                    // Linked on both sides of ts, and exactly at the range at it.
                    touch(ts);
                }
                if (link.y < te) {
                    emit(link.y, false);
                    linkedBefore = false;
                } else {
                    linkedBefore = true;
                }
            } else {
                if (linkedBefore)
                    emit(ts, false);
                linkedBefore = false;
            }
        }
        const double ea = sa[i].te, eb = sb[j].te;
        if (ea <= eb)
            ++i;
        if (eb <= ea)
            ++j;
    }
}

} // namespace mobstat
