// The exact link events of one pair of nodes.
//
// A node's path is cut into segments on which it moves in a straight line
// at constant speed (or rests): a leg's run up to its arrival, then its
// rest until the next leg starts. A pair's common pieces run between the
// cuts of either node. On a piece the squared distance is a quadratic in
// time, and the pair is linked on one interval of it (empty, or bounded
// by the quadratic's roots and the piece's ends). The events follow from
// the intervals of consecutive pieces: a link goes up where an interval
// starts and the piece before did not end linked, and goes down where an
// interval stops short of its piece's end or where a piece after a linked
// one does not start linked. Every event thus depends on one piece and
// the one before it alone, so a pair gives the same events whichever time
// window they are asked for, and ups and downs of a pair alternate.
#pragma once

#include "link_finder.h"
#include "path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mobstat {

// A straight run (or rest) of a node over [ts, te) with velocity (vx, vy);
// positions come from `leg`, exact at its end points.
struct Segment {
    double ts = 0.0, te = 0.0;
    double vx = 0.0, vy = 0.0;
    Leg leg;
};

struct LinkRule {
    double range2 = 0.0; // the range squared
    bool inclusive = false;
    bool touches = false; // touches are events too (LinkEvent)
};

// The instants whose events are wanted: [lo, hi), or [lo, hi] if closed.
struct EventSpan {
    double lo = 0.0, hi = 0.0;
    bool closed = false;
};

// Whether t comes after every instant of the span.
inline bool pastSpan(const EventSpan& span, double t)
{
    return span.closed ? t > span.hi : t >= span.hi;
}

inline bool inSpan(const EventSpan& span, double t)
{
    return t >= span.lo && (span.closed ? t <= span.hi : t < span.hi);
}

// The segments of `leg` while it is the node's leg, from `from` until the
// next leg starts at `until`, that matter for the events of `span`: those
// that end at or after span.lo (one ending there decides whether a link
// lasts into the span) and start inside it.
void appendSegments(const Leg& leg, double from, double until, const EventSpan& span,
                    std::vector<Segment>& out);

// A link event as the finder keeps it before handing it out: b and the
// direction in one word (b << 1, plus 1 for a down), so that ordering by
// (time, a, word) is the finder's order; a touch has the top bit of `a`
// set (node numbers stay below 2^31), which puts it after the ups and
// downs of its instant.
struct PairEvent {
    double time = 0.0;
    std::uint32_t a = 0;
    std::uint32_t bDown = 0;
};

constexpr std::uint32_t touchBit = 0x80000000u;

inline LinkEvent unpack(const PairEvent& e)
{
    const bool touch = (e.a & touchBit) != 0;
    return LinkEvent{e.time, static_cast<std::int32_t>(e.a & ~touchBit), static_cast<std::int32_t>(e.bDown >> 1),
                     !touch && (e.bDown & 1u) == 0, touch};
}

// Appends the events of the pair a < b inside `span`, in time order, from
// their consecutive segments (each list covering without gaps the time
// from its first segment on; the first piece is taken to start unlinked,
// so it must start before span.lo unless it starts at the first instant
// looked at).
void pairLinkEvents(const Segment* sa, std::size_t na, const Segment* sb, std::size_t nb,
                    std::int32_t a, std::int32_t b, const LinkRule& rule, const EventSpan& span,
                    std::vector<PairEvent>& out);

// The order of events: time, then a, then b, an up before a down.
inline bool eventBefore(const PairEvent& x, const PairEvent& y)
{
    if (x.time != y.time)
        return x.time < y.time;
    if (x.a != y.a)
        return x.a < y.a;
    return x.bDown < y.bDown;
}

} // namespace mobstat
