// The link finder: time windows swept over a grid of cells.
//
// The finder keeps each node's legs from the one in force at the start of
// the next window on. A window [t0, t1) is worked out once every leg that
// starts before t1 is known: each node's segments over the window give it
// a bounding box, the boxes grown by half the range go into a grid of
// cells at least the range wide, and each pair of nodes whose grown boxes
// meet is looked at once, in the cell holding the lower corner of the
// overlap; its events inside the window come from its pieces alone (see
// link_pieces.h), so they do not depend on where the windows fall. The
// windows are worked out on the pool's threads, several at a time, and
// handed out in order; a window's pairs are looked at in stripes of its
// grid's cells side by side, and its events sorted once they are all in.
#include "link_finder.h"

#include "link_pieces.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <mutex>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Gives up the room of `v` when it holds less than half of it: a window
// far busier than the rest (the first one, with every link present at
// the start) would otherwise keep its room to the end in every buffer it
// passed through.
template <typename T>
void trimRoom(std::vector<T>& v)
{
    if (v.capacity() > 2 * v.size() + 4096)
        std::vector<T>().swap(v);
}

struct Box {
    double loX, loY, hiX, hiY;
};

struct Corner {
    std::int32_t x, y;
};

// The pairs of a run of the grid's cells: their events, unsorted, and
// the boxes of the cell being looked at.
struct Stripe {
    std::vector<PairEvent> events;
    std::vector<Box> cellBoxes;
};

// A window's input, its events and its scratch space; windows are reused,
// so that their buffers are allocated once.
struct Window {
    EventSpan span;
    std::int32_t nodes = 0;
    // Node i's segments: from first[i] on in parts[i / partNodes] (see
    // segmentsOf).
    std::size_t partNodes = 1;
    std::vector<std::vector<Segment>> parts;
    std::vector<std::uint32_t> first;
    std::vector<PairEvent> events;
    std::vector<Box> boxes;
    std::vector<Corner> corners;
    std::vector<std::uint32_t> start, members, fill; // the grid's cells and their nodes
    std::int64_t columns = 0;
    // Stripe k looks at the cells [cuts[k], cuts[k + 1]).
    std::vector<std::size_t> cuts;
    std::vector<Stripe> stripes;
    // The stripes still to finish; the first failure among them; the
    // promise of the events, kept by whoever hands the window in.
    std::atomic<std::size_t> remaining{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::promise<void> ready;
    bool sorted = false; // w.events holds the stripes' events in order
    // Per stripe and bucket of time, the count of its events there, then
    // where the next one goes (sortInParts).
    std::vector<std::uint32_t> places;
};

// A window handed to the pool, and the sign that its events are ready.
struct WindowJob {
    std::unique_ptr<Window> window;
    std::future<void> done;
};

} // namespace

struct LinkFinderState {
    LinkSettings settings;
    LinkRule rule;
    std::int32_t nodes = 0;
    // Per node, the legs from the one in force at `done` on.
    std::vector<std::vector<Leg>> legs;
    double done = 0.0; // events before it are handed out or being worked out
    double windowEnd = 0.0; // the end of the window starting at `done`, once chosen
    std::uint64_t legsSinceWindow = 0;
    bool finished = false;
    bool closedAtEnd = false; // the last window, closed at the end, is submitted
    WorkerPool* pool = nullptr; // shared; see LinkSettings
    WorkerPool inline_;         // no workers: for a finder without a pool
    std::deque<WindowJob> pending;
    // Windows in flight hold their segments and events: one suffices, shared
    // among all the workers and worked out while the next one is built.
    std::size_t maxPending = 1;
    std::size_t partNodes = 1; // see LinkSettings
    std::vector<std::unique_ptr<Window>> spare;

    LinkFinderState() = default;
    LinkFinderState(const LinkFinderState&) = delete;
    LinkFinderState& operator=(const LinkFinderState&) = delete;
    // The windows still being worked out on the shared pool are waited
    // for before their memory goes.
    ~LinkFinderState()
    {
        for (WindowJob& p : pending)
            if (p.done.valid())
                p.done.wait();
    }
};

namespace {

// The nodes of a part of the work on every node that the caller of the
// finder waits for (it is no worker), whatever the workers: the window
// lengths do not depend on them (nor do the events on the windows).
constexpr std::size_t defaultPartNodes = 16384;

std::size_t partsOf(std::size_t nodes, std::size_t partNodes) { return (nodes + partNodes - 1) / partNodes; }

// The segments of node i in window w.
struct SegmentRun {
    const Segment* data;
    std::size_t count;
};

// The speeds and the spread of nodes [from, to) at t.
struct Spread {
    double sum = 0.0;
    std::int64_t moving = 0;
    double loX = infinity, loY = infinity, hiX = -infinity, hiY = -infinity;
    double loVx = infinity, loVy = infinity, hiVx = -infinity, hiVy = -infinity;
};

void spreadOf(const LinkFinderState& s, double t, std::size_t from, std::size_t to, Spread& out)
{
    Spread r;
    for (std::size_t i = from; i < to; ++i) {
        const std::vector<Leg>& legs = s.legs[i];
        auto after = std::upper_bound(legs.begin(), legs.end(), t,
                                      [](double time, const Leg& leg) { return time < leg.start; });
        if (after == legs.begin())
            continue;
        const Leg& leg = *(after - 1);
        double x, y;
        positionAt(leg, t, x, y);
        r.loX = std::min(r.loX, x);
        r.hiX = std::max(r.hiX, x);
        r.loY = std::min(r.loY, y);
        r.hiY = std::max(r.hiY, y);
        double vx = 0.0, vy = 0.0;
        if (t < leg.arrive) {
            const double duration = leg.arrive - leg.start;
            r.sum += std::hypot(leg.toX - leg.fromX, leg.toY - leg.fromY) / duration;
            ++r.moving;
            vx = (leg.toX - leg.fromX) / duration;
            vy = (leg.toY - leg.fromY) / duration;
        }
        r.loVx = std::min(r.loVx, vx);
        r.hiVx = std::max(r.hiVx, vx);
        r.loVy = std::min(r.loVy, vy);
        r.hiVy = std::max(r.hiVy, vy);
    }
    out = r;
}

// The spread of every node at t, in parts added up in their order.
Spread spreadAt(LinkFinderState& s, double t)
{
    const std::size_t n = s.legs.size();
    const std::size_t partNodes = s.partNodes;
    std::vector<Spread> spreads(partsOf(n, partNodes));
    const LinkFinderState* state = &s;
    runEach(*s.pool, spreads.size(), [state, t, n, partNodes, &spreads](std::size_t k) {
        spreadOf(*state, t, k * partNodes, std::min(n, (k + 1) * partNodes), spreads[k]);
    });
    Spread all;
    for (std::size_t k = 0; k < spreads.size(); ++k) {
        const Spread& r = spreads[k];
        all.sum += r.sum;
        all.moving += r.moving;
        all.loX = std::min(all.loX, r.loX);
        all.hiX = std::max(all.hiX, r.hiX);
        all.loY = std::min(all.loY, r.loY);
        all.hiY = std::max(all.hiY, r.hiY);
        all.loVx = std::min(all.loVx, r.loVx);
        all.hiVx = std::max(all.hiVx, r.hiVx);
        all.loVy = std::min(all.loVy, r.loVy);
        all.hiVy = std::max(all.hiVy, r.hiVy);
    }
    return all;
}

// The window length: the time in which a node at the mean speed of those
// moving at t covers 0.3 of a grid cell (at the speed at which the nodes'
// velocities differ, when that is less), or unbounded when none moves. A
// cell is at least the range wide, and never narrower than the nodes'
// spread at t over the most cells the grid takes (prepareWindow): on a
// field vast against the range, windows sized by the range alone would
// be more than any trace needs, without end for fast enough nodes.
double windowLength(LinkFinderState& s, double t)
{
    if (s.settings.window > 0.0)
        return s.settings.window;
    const Spread r = spreadAt(s, t);
    const double sum = r.sum;
    const std::int64_t moving = r.moving;
    const double loX = r.loX, loY = r.loY, hiX = r.hiX, hiY = r.hiY;
    const double loVx = r.loVx, loVy = r.loVy, hiVx = r.hiVx, hiVy = r.hiVy;
    // The nodes' distances change no faster than their velocities differ:
    // nodes that move together, or a node alone, keep the spread small
    // however fast they go, and windows sized by their speed would be
    // without number.
    const double apart = std::hypot(hiVx - loVx, hiVy - loVy);
    if (moving == 0 || !(sum > 0.0) || !(apart > 0.0))
        return infinity;
    const double speed = std::min(sum / static_cast<double>(moving), apart);
    const double maxCells = 2.0 * static_cast<double>(s.nodes) + 64.0;
    const double cell = std::max(s.settings.range, std::max(hiX - loX, hiY - loY) / maxCells);
    return 0.3 * cell / speed;
}

// The window's segments, node by node; drops the legs no later window needs.
std::unique_ptr<Window> buildWindow(LinkFinderState& s, const EventSpan& span)
{
    std::unique_ptr<Window> w;
    if (s.spare.empty()) {
        w = std::make_unique<Window>();
    } else {
        w = std::move(s.spare.back());
        s.spare.pop_back();
    }
    w->events.clear();
    w->span = span;
    w->nodes = s.nodes;
    const std::size_t n = static_cast<std::size_t>(s.nodes);
    const std::size_t partNodes = s.partNodes;
    w->partNodes = partNodes;
    w->first.resize(n);
    w->parts.resize(partsOf(n, partNodes));
    Window* window = w.get();
    LinkFinderState* state = &s;
    runEach(*s.pool, w->parts.size(), [state, window, &span, n, partNodes](std::size_t k) {
        std::vector<Segment>& part = window->parts[k];
        part.clear();
        for (std::size_t i = k * partNodes; i < std::min(n, (k + 1) * partNodes); ++i) {
            std::vector<Leg>& legs = state->legs[i];
            window->first[i] = static_cast<std::uint32_t>(part.size());
            for (std::size_t j = 0; j < legs.size(); ++j) {
                const double from = std::max(legs[j].start, state->settings.begin);
                const double until = j + 1 < legs.size() ? legs[j + 1].start : infinity;
                if (until < span.lo)
                    continue;
                if (pastSpan(span, from))
                    break;
                appendSegments(legs[j], from, until, span, part);
            }
            std::size_t drop = 0;
            while (drop + 1 < legs.size() && legs[drop + 1].start < span.hi)
                ++drop;
            legs.erase(legs.begin(), legs.begin() + static_cast<std::ptrdiff_t>(drop));
        }
    });
    return w;
}

SegmentRun segmentsOf(const Window& w, std::size_t i)
{
    const std::vector<Segment>& part = w.parts[i / w.partNodes];
    const std::size_t end = (i + 1) % w.partNodes == 0 || i + 1 == static_cast<std::size_t>(w.nodes)
                                ? part.size()
                                : w.first[i + 1];
    return SegmentRun{part.data() + w.first[i], end - w.first[i]};
}

// The buckets of a window: about eight events a bucket over its span. A
// span too short for its buckets to have a width (a denormal one) has
// none (`usable` false): its events are sorted whole.
struct TimeBuckets {
    std::size_t total = 0, count = 0; // the events, the buckets
    double lo = 0.0, scale = 0.0, last = 0.0;
    bool usable = false;

    explicit TimeBuckets(const Window& w) : lo(w.span.lo)
    {
        for (const Stripe& stripe : w.stripes)
            total += stripe.events.size();
        count = total / 8 + 1;
        const double length = w.span.hi - w.span.lo;
        const bool spread = length > 0.0 && std::isfinite(length) && count >= 2;
        scale = spread ? static_cast<double>(count) / length : 0.0;
        usable = spread && std::isfinite(scale);
        last = static_cast<double>(count - 1);
    }

    // The bucket of an event at t.
    std::size_t of(double t) const
    {
        const double b = std::floor((t - lo) * scale);
        return static_cast<std::size_t>(b >= 0.0 ? std::min(b, last) : 0.0);
    }
};

// The stripes' events into w.events in time order: by buckets of equal
// time spans (a bucket's events all come before the next bucket's), each
// then sorted in full order, which is total, so that the order never
// depends on how the pairs were split.
void sortEvents(Window& w)
{
    std::vector<PairEvent>& events = w.events;
    const TimeBuckets timeBuckets(w);
    const std::size_t total = timeBuckets.total, buckets = timeBuckets.count;
    if (!timeBuckets.usable) {
        events.clear();
        events.reserve(total);
        for (const Stripe& stripe : w.stripes)
            events.insert(events.end(), stripe.events.begin(), stripe.events.end());
        std::sort(events.begin(), events.end(), eventBefore);
        return;
    }
    auto bucketOf = [&timeBuckets](double t) { return timeBuckets.of(t); };
    std::vector<std::uint32_t>& start = w.start;
    start.assign(buckets + 1, 0);
    for (const Stripe& stripe : w.stripes)
        for (const PairEvent& e : stripe.events)
            ++start[bucketOf(e.time) + 1];
    for (std::size_t b = 1; b <= buckets; ++b)
        start[b] += start[b - 1];
    events.resize(total);
    {
        std::vector<std::uint32_t>& fill = w.fill;
        fill.assign(start.begin(), start.end() - 1);
        for (const Stripe& stripe : w.stripes)
            for (const PairEvent& e : stripe.events)
                events[fill[bucketOf(e.time)]++] = e;
    }
    for (std::size_t b = 0; b < buckets; ++b)
        std::sort(events.begin() + start[b], events.begin() + start[b + 1], eventBefore);
}

// The boxes of the window's nodes, its grid and the cuts of `stripes`
// stripes of about as many nodes each (none below two nodes).
void prepareWindow(Window& w, double range, std::size_t stripes)
{
    const std::size_t n = static_cast<std::size_t>(w.nodes);
    w.cuts.clear();
    if (n < 2) {
        w.stripes.clear();
        return;
    }
    // Each node's box over the window.
    std::vector<Box>& boxes = w.boxes;
    boxes.resize(n);
    double extent = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        Box box{infinity, infinity, -infinity, -infinity};
        const SegmentRun run = segmentsOf(w, i);
        for (std::size_t k = 0; k < run.count; ++k) {
            const Segment& seg = run.data[k];
            for (double t : {std::max(seg.ts, w.span.lo), std::min(seg.te, w.span.hi)}) {
                double x, y;
                positionAt(seg.leg, t, x, y);
                box.loX = std::min(box.loX, x);
                box.hiX = std::max(box.hiX, x);
                box.loY = std::min(box.loY, y);
                box.hiY = std::max(box.hiY, y);
            }
        }
        extent = std::max({extent, std::fabs(box.loX), std::fabs(box.hiX), std::fabs(box.loY),
                           std::fabs(box.hiY)});
        boxes[i] = box;
    }
    // Grown by half the range and a margin for rounding, two boxes meet
    // whenever their nodes may come within range. The smallest normal
    // double keeps the cells wider than nothing: a range of 5e-324 over
    // nodes all at one point would halve to 0, and the grid below would
    // double a side of 0 for ever.
    const double half =
        0.5 * (range + 1e-7 * (range + extent) + std::numeric_limits<double>::min());
    double originX = infinity, originY = infinity, topX = -infinity, topY = -infinity;
    for (Box& box : boxes) {
        box.loX -= half;
        box.loY -= half;
        box.hiX += half;
        box.hiY += half;
        originX = std::min(originX, box.loX);
        originY = std::min(originY, box.loY);
        topX = std::max(topX, box.hiX);
        topY = std::max(topY, box.hiY);
    }
    // The cell counts are worked out as doubles and converted once they
    // are small: with the coordinates and the range of the trace reader's
    // domain, the sides and the spread are finite, and so are the counts.
    double side = 2.0 * half;
    auto cellsAlong = [&](double length) { return std::floor(length / side) + 1.0; };
    while (!(cellsAlong(topX - originX) * cellsAlong(topY - originY) <= 2.0 * static_cast<double>(n) + 64.0))
        side *= 2.0;
    const std::int64_t columns = static_cast<std::int64_t>(cellsAlong(topX - originX));
    const std::int64_t rows = static_cast<std::int64_t>(cellsAlong(topY - originY));
    // Clamped before the conversion, as doubles.
    const double lastColumn = static_cast<double>(columns - 1), lastRow = static_cast<double>(rows - 1);
    auto column = [&](double x) {
        return static_cast<std::int64_t>(std::min(std::floor((x - originX) / side), lastColumn));
    };
    auto row = [&](double y) {
        return static_cast<std::int64_t>(std::min(std::floor((y - originY) / side), lastRow));
    };
    std::vector<std::uint32_t>& start = w.start;
    start.assign(static_cast<std::size_t>(columns * rows) + 1, 0);
    for (const Box& box : boxes)
        for (std::int64_t cy = row(box.loY); cy <= row(box.hiY); ++cy)
            for (std::int64_t cx = column(box.loX); cx <= column(box.hiX); ++cx)
                ++start[static_cast<std::size_t>(cy * columns + cx) + 1];
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    std::vector<std::uint32_t>& members = w.members;
    members.resize(start.back());
    {
        std::vector<std::uint32_t>& fill = w.fill;
        fill.assign(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const Box& box = boxes[i];
            for (std::int64_t cy = row(box.loY); cy <= row(box.hiY); ++cy)
                for (std::int64_t cx = column(box.loX); cx <= column(box.hiX); ++cx)
                    members[fill[static_cast<std::size_t>(cy * columns + cx)]++] =
                        static_cast<std::uint32_t>(i);
        }
    }
    // The cell of each box's lower corner: a pair is looked at in the cell
    // of the overlap's lower corner, the larger of the two.
    std::vector<Corner>& corners = w.corners;
    corners.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        corners[i] = Corner{static_cast<std::int32_t>(column(boxes[i].loX)),
                            static_cast<std::int32_t>(row(boxes[i].loY))};
    w.columns = columns;
    const std::size_t cells = static_cast<std::size_t>(columns * rows);
    const std::size_t placed = start.back();
    w.stripes.resize(stripes);
    w.cuts.assign(stripes + 1, cells);
    w.cuts[0] = 0;
    for (std::size_t k = 1; k < stripes; ++k)
        w.cuts[k] = static_cast<std::size_t>(
            std::lower_bound(start.begin(), start.end() - 1, static_cast<std::uint32_t>(placed * k / stripes)) -
            start.begin());
    for (Stripe& stripe : w.stripes)
        stripe.events.clear();
}

// The events of the pairs looked at in stripe k, unsorted.
void scanStripe(Window& w, const LinkRule& rule, std::size_t k)
{
    const std::vector<std::uint32_t>& start = w.start;
    const std::vector<std::uint32_t>& members = w.members;
    const std::vector<Box>& boxes = w.boxes;
    const std::vector<Corner>& corners = w.corners;
    std::vector<Box>& cellBoxes = w.stripes[k].cellBoxes;
    std::vector<PairEvent>& out = w.stripes[k].events;
    const std::int64_t columns = w.columns;
    {
        for (std::size_t c = w.cuts[k]; c < w.cuts[k + 1]; ++c) {
            const std::int64_t cx = static_cast<std::int64_t>(c) % columns;
            const std::int64_t cy = static_cast<std::int64_t>(c) / columns;
            const std::uint32_t* cell = members.data() + start[c];
            const std::size_t count = start[c + 1] - start[c];
            cellBoxes.clear();
            for (std::size_t p = 0; p < count; ++p)
                cellBoxes.push_back(boxes[cell[p]]);
            for (std::size_t p = 0; p < count; ++p) {
                const std::uint32_t i = cell[p];
                const Box& bi = cellBoxes[p];
                const Corner ci = corners[i];
                for (std::size_t q = p + 1; q < count; ++q) {
                    const Box& bj = cellBoxes[q];
                    if (bi.loX > bj.hiX || bj.loX > bi.hiX || bi.loY > bj.hiY || bj.loY > bi.hiY)
                        continue;
                    const std::uint32_t j = cell[q];
                    const Corner cj = corners[j];
                    if (std::max(ci.x, cj.x) != cx || std::max(ci.y, cj.y) != cy)
                        continue;
                    const SegmentRun ri = segmentsOf(w, i), rj = segmentsOf(w, j);
                    pairLinkEvents(ri.data, ri.count, rj.data, rj.count,
                                   static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), rule,
                                   w.span, out);
                }
            }
        }
    }
}

// Stripe k of window w; the last stripe to finish sorts the events and
// keeps the window's promise (after which w may be gone).
void runStripe(Window& w, const LinkRule& rule, std::size_t k)
{
    try {
        scanStripe(w, rule, k);
    } catch (...) {
        std::lock_guard<std::mutex> lock(w.failureMutex);
        if (!w.failure)
            w.failure = std::current_exception();
    }
    if (w.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::promise<void> ready = std::move(w.ready);
    if (w.failure) {
        ready.set_exception(w.failure);
        return;
    }
    // The events of several stripes are sorted by the caller on every
    // worker (sortInParts); those of one here.
    if (w.stripes.size() == 1) {
        try {
            sortEvents(w);
        } catch (...) {
            ready.set_exception(std::current_exception());
            return;
        }
        trimRoom(w.stripes[0].events);
        w.stripes[0].events.clear();
        w.sorted = true;
    }
    ready.set_value();
}

// Window w's events, in `stripes` stripes handed to `pool` (ahead of the
// windows waiting, so that the oldest window is done first); the window's
// promise is kept once they are all in. A stripe the pool cannot take
// runs here.
void runWindow(Window& w, const LinkRule& rule, double range, WorkerPool& pool, std::size_t stripes)
{
    try {
        prepareWindow(w, range, stripes);
    } catch (...) {
        std::promise<void> ready = std::move(w.ready);
        ready.set_exception(std::current_exception());
        return;
    }
    const std::size_t count = w.stripes.size();
    if (count == 0) {
        w.events.clear();
        w.sorted = true;
        std::promise<void> ready = std::move(w.ready);
        ready.set_value();
        return;
    }
    w.failure = nullptr;
    w.sorted = false;
    w.remaining.store(count, std::memory_order_relaxed);
    Window* window = &w;
    for (std::size_t k = 1; k < count; ++k) {
        bool queued = false;
        try {
            pool.run([window, rule, k] { runStripe(*window, rule, k); }, true);
            queued = true;
        } catch (...) {
        }
        if (!queued)
            runStripe(w, rule, k);
    }
    runStripe(w, rule, 0);
}

// The stripes' events of window w into w.events in time order, as
// sortEvents puts them, with the buckets counted, filled and sorted in
// parts on the workers while the caller waits: the last stripe alone
// would take a tenth of the run's time.
void sortInParts(WorkerPool& pool, Window& w)
{
    const TimeBuckets timeBuckets(w);
    const std::size_t total = timeBuckets.total, buckets = timeBuckets.count;
    const std::size_t stripes = w.stripes.size();
    if (!timeBuckets.usable || stripes < 2) {
        sortEvents(w);
        return;
    }
    auto bucketOf = [&timeBuckets](double t) { return timeBuckets.of(t); };
    std::vector<std::uint32_t>& places = w.places; // [stripe * buckets + bucket]
    places.assign(stripes * buckets, 0);
    runEach(pool, stripes, [&](std::size_t k) {
        std::uint32_t* count = places.data() + k * buckets;
        for (const PairEvent& e : w.stripes[k].events)
            ++count[bucketOf(e.time)];
    });
    // Buckets [ranges * r / parts, ...) are a part: their events first
    // counted, then the counts turned into places.
    const std::size_t parts = stripes;
    auto rangeOf = [buckets, parts](std::size_t r) { return buckets * r / parts; };
    std::vector<std::uint64_t> before(parts + 1, 0);
    runEach(pool, parts, [&](std::size_t r) {
        std::uint64_t sum = 0;
        for (std::size_t b = rangeOf(r); b < rangeOf(r + 1); ++b)
            for (std::size_t k = 0; k < stripes; ++k)
                sum += places[k * buckets + b];
        before[r + 1] = sum;
    });
    for (std::size_t r = 0; r < parts; ++r)
        before[r + 1] += before[r];
    std::vector<std::uint32_t>& start = w.start; // of each bucket
    start.assign(buckets + 1, static_cast<std::uint32_t>(total));
    runEach(pool, parts, [&](std::size_t r) {
        std::uint64_t place = before[r];
        for (std::size_t b = rangeOf(r); b < rangeOf(r + 1); ++b) {
            start[b] = static_cast<std::uint32_t>(place);
            for (std::size_t k = 0; k < stripes; ++k) {
                const std::uint32_t count = places[k * buckets + b];
                places[k * buckets + b] = static_cast<std::uint32_t>(place);
                place += count;
            }
        }
    });
    std::vector<PairEvent>& events = w.events;
    events.resize(total);
    runEach(pool, stripes, [&](std::size_t k) {
        std::uint32_t* place = places.data() + k * buckets;
        for (const PairEvent& e : w.stripes[k].events)
            events[place[bucketOf(e.time)]++] = e;
    });
    runEach(pool, parts, [&](std::size_t r) {
        for (std::size_t b = rangeOf(r); b < rangeOf(r + 1); ++b)
            std::sort(events.begin() + start[b], events.begin() + start[b + 1], eventBefore);
    });
}

void handOut(LinkFinderState& s, std::vector<LinkEvent>& out)
{
    WindowJob& p = s.pending.front();
    p.done.get();
    Window& w = *p.window;
    if (!w.sorted) {
        sortInParts(*s.pool, w);
        for (Stripe& stripe : w.stripes) {
            trimRoom(stripe.events);
            stripe.events.clear();
        }
        w.sorted = true;
    }
    // Handed out in parts too, once there are many.
    const std::size_t first = out.size(), count = w.events.size();
    if (count < 65536 || s.pool->size() == 0) {
        out.reserve(first + count);
        for (const PairEvent& e : w.events)
            out.push_back(unpack(e));
    } else {
        out.resize(first + count);
        const std::size_t parts = (count + 65535) / 65536;
        LinkEvent* to = out.data() + first;
        const PairEvent* from = w.events.data();
        runEach(*s.pool, parts, [to, from, count](std::size_t k) {
            for (std::size_t i = k * 65536; i < std::min(count, (k + 1) * 65536); ++i)
                to[i] = unpack(from[i]);
        });
    }
    trimRoom(p.window->events);
    p.window->events.clear();
    s.spare.push_back(std::move(p.window));
    s.pending.pop_front();
}

// The most segments a window may have to be worked out on the thread that
// builds it rather than on a worker.
constexpr std::size_t inlineWindowSegments = 4096;

void submit(LinkFinderState& s, const EventSpan& span, std::vector<LinkEvent>& out)
{
    // The window is in the queue before its task is, so that no failure
    // to make room can free it under a running task.
    s.pending.push_back(WindowJob{buildWindow(s, span), {}});
    WindowJob& p = s.pending.back();
    Window* w = p.window.get();
    const LinkRule rule = s.rule;
    const double range = s.settings.range;
    WorkerPool* pool = s.pool;
    // Stripes of a few thousand nodes at least, one a worker.
    const std::size_t perStripe = s.settings.stripeNodes > 0 ? s.settings.stripeNodes : 4096;
    const std::size_t stripes =
        std::max<std::size_t>(1, std::min<std::size_t>(pool->size(), static_cast<std::size_t>(s.nodes) / perStripe));
    // A window of few segments is worked out here and now: handing it to
    // a worker and waiting for it would cost more than the work (a long
    // trace of few nodes has tens of thousands of such windows).
    std::size_t segments = 0;
    for (const std::vector<Segment>& part : w->parts)
        segments += part.size();
    try {
        w->ready = std::promise<void>();
        p.done = w->ready.get_future();
        if (stripes == 1 && segments <= inlineWindowSegments)
            runWindow(*w, rule, range, s.inline_, 1);
        else
            pool->run([w, rule, range, pool, stripes] { runWindow(*w, rule, range, *pool, stripes); });
    } catch (...) {
        s.pending.pop_back();
        throw;
    }
    s.done = span.hi;
    s.legsSinceWindow = 0;
    while (s.pending.size() > s.maxPending) {
        handOut(s, out);
    }
}

// Works out the windows that end by `until` (the last one closed at it if
// `closing`), handing out what is ready, and everything if `closing`.
// Returns true if it stopped short with `limit` events or more in `out`.
bool advance(LinkFinderState& s, double until, bool closing, std::vector<LinkEvent>& out,
             std::size_t limit)
{
    for (;;) {
        if (out.size() >= limit)
            return true;
        const double t0 = s.done;
        if (s.windowEnd <= t0)
            s.windowEnd = std::max(t0 + windowLength(s, t0), std::nextafter(t0, infinity));
        const double t1 = s.windowEnd;
        const double length = t1 - t0;
        if (t1 < until) {
            submit(s, EventSpan{t0, t1, false}, out);
            continue;
        }
        if (closing) {
            // Once: a call again after stopping short must not take the
            // events at `until` a second time.
            if (!s.closedAtEnd)
                submit(s, EventSpan{t0, until, true}, out);
            s.closedAtEnd = true;
        } else if (t1 == until) {
            submit(s, EventSpan{t0, until, false}, out);
        } else if (length == infinity && until > t0 && 8 * s.legsSinceWindow >= static_cast<std::uint64_t>(s.nodes)) {
            // Nothing moves: a window up to `until` once legs enough for
            // its cost have come (one per call would cost the node count
            // for each).
            submit(s, EventSpan{t0, until, false}, out);
        }
        break;
    }
    while (!s.pending.empty() &&
           (closing || s.pending.front().done.wait_for(std::chrono::seconds(0)) ==
                           std::future_status::ready)) {
        if (closing && out.size() >= limit)
            return true;
        handOut(s, out);
    }
    return false;
}

} // namespace

LinkFinder::LinkFinder(const std::vector<Leg>& initial, const LinkSettings& settings)
    : state_(std::make_unique<LinkFinderState>())
{
    LinkFinderState& s = *state_;
    s.settings = settings;
    s.rule = LinkRule{settings.range * settings.range, settings.inclusive, settings.touches};
    s.nodes = static_cast<std::int32_t>(initial.size());
    s.legs.resize(initial.size());
    for (std::size_t i = 0; i < initial.size(); ++i)
        s.legs[i].push_back(initial[i]);
    s.done = settings.begin;
    s.windowEnd = settings.begin;
    s.pool = settings.pool != nullptr ? settings.pool : &s.inline_;
    s.partNodes = settings.partNodes > 0 ? settings.partNodes : defaultPartNodes;
}

LinkFinder::LinkFinder(LinkFinder&&) noexcept = default;
LinkFinder& LinkFinder::operator=(LinkFinder&&) noexcept = default;
LinkFinder::~LinkFinder() = default;

double LinkFinder::complete() const
{
    const LinkFinderState& s = *state_;
    if (s.finished)
        return infinity;
    return s.pending.empty() ? s.done : s.pending.front().window->span.lo;
}

void LinkFinder::addLeg(std::int32_t node, const Leg& leg)
{
    LinkFinderState& s = *state_;
    s.legs[static_cast<std::size_t>(node)].push_back(leg);
    ++s.legsSinceWindow;
    // A window chosen unbounded while nothing moved ends where motion starts.
    if (s.windowEnd == infinity && leg.arrive > leg.start)
        s.windowEnd = std::max(leg.start, s.done);
}

bool LinkFinder::take(double until, std::vector<LinkEvent>& out, std::size_t limit)
{
    LinkFinderState& s = *state_;
    return !s.finished && until > s.done && advance(s, until, false, out, limit);
}

bool LinkFinder::finish(double end, std::vector<LinkEvent>& out, std::size_t limit)
{
    LinkFinderState& s = *state_;
    if (s.finished)
        return false;
    if (advance(s, std::max(end, s.done), true, out, limit))
        return true;
    s.finished = true;
    return false;
}

} // namespace mobstat
