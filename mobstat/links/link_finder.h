// The link finder: when two nodes of a mobility trace come within radio
// range of each other and when they part again, found exactly from their
// piecewise-linear paths (the figures built on those events are in
// link_stats.h).
//
// Two nodes are linked while their distance is less than the range (at
// most the range with `inclusive`). The finder takes every node's legs in
// the order of their start times and hands back link events in time
// order.
#pragma once

#include "path.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mobstat {

class WorkerPool;

// A link between nodes a < b comes up or goes down at `time`. Events come
// ordered by time, then a, then b; for one pair at one instant an up
// comes before a down (a pass at exactly the range under the inclusive
// rule is a link that lasts no time).
//
// A touch (`touch`, with `up` false) is no change of the link: under the
// strict rule, a pair linked just before and just after an instant at
// which its distance is exactly the range (a node that turns back just
// as it reaches the range from inside). The pair is not linked at that
// instant alone, which only a sample there sees. The finder hands touches
// out when asked to (LinkSettings::touches); they come after the ups and
// downs of their instant.
struct LinkEvent {
    double time = 0.0;
    std::int32_t a = 0, b = 0;
    bool up = false;
    bool touch = false;
};

struct LinkSettings {
    double range = 250.0;
    bool inclusive = false;
    double begin = 0.0;   // the first instant looked at
    // The workers the windows are worked out on (worker_pool.h), shared
    // with other finders and statistics of the run and outliving them;
    // null: all on the calling thread. The events never depend on it.
    WorkerPool* pool = nullptr;
    // Length of the internal time windows the finder works in; 0 lets it
    // choose from the speeds. The events never depend on it.
    double window = 0.0;
    // The fewest nodes in a stripe of a window's grid whose pairs one
    // worker looks at; 0 lets the finder choose. The events never depend
    // on it.
    std::size_t stripeNodes = 0;
    // The nodes of a part of the finder's work on every node (its segments
    // and the window lengths), parts taken by the workers while the
    // caller waits; 0 lets the finder choose. The events never depend on
    // it.
    std::size_t partNodes = 0;
    bool touches = false; // hand out the touches too (see LinkEvent)
};

struct LinkFinderState;

class LinkFinder {
public:
    // A finder for `initial.size()` nodes; initial[i] is node i's path at
    // `settings.begin` (a leg in progress then, or a node at rest). The
    // links present at `begin` come out first, as up events at time
    // `begin`.
    LinkFinder(const std::vector<Leg>& initial, const LinkSettings& settings);
    LinkFinder(LinkFinder&&) noexcept;
    LinkFinder& operator=(LinkFinder&&) noexcept;
    // Waits for the windows still being worked out on the pool.
    ~LinkFinder();

    // A new leg of `node` from leg.start on (leg.start >= begin, and no
    // earlier than the start of any leg added before).
    void addLeg(std::int32_t node, const Leg& leg);

    // Appends to `out`, in order, every event before time `until` that
    // has not been handed out yet. Call it only once every leg that starts
    // before `until` has been added; it may hold events back and hand them
    // out in a later call. Once `out` holds `limit` events or more it
    // stops short (whole windows of events at a time, so perhaps past the
    // limit) and returns true: call it again, with the same `until`, for
    // the rest.
    bool take(double until, std::vector<LinkEvent>& out, std::size_t limit = SIZE_MAX);

    // Appends every remaining event up to and including `end`; no leg may
    // be added afterwards. Stops short as take() does and returns true
    // while events remain.
    bool finish(double end, std::vector<LinkEvent>& out, std::size_t limit = SIZE_MAX);

    // The time before which every event has been handed out: no later
    // call appends an event before it. For a reader that must place the
    // events among other things ordered by time.
    double complete() const;

private:
    std::unique_ptr<LinkFinderState> state_;
};

} // namespace mobstat
