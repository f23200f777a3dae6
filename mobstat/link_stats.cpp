// The figures of one range from the link events.
//
// The statistics keep, per node, its degree and running sums; per live
// link, when it came up (in an open-addressing table keyed by the pair,
// pointing into a dense list of the live links); the durations of the
// links completed inside the window (for the median and the 90th
// percentile) and a key per up event (for the pairs ever linked, counted
// once at the end). The connectivity at a sample instant is worked out
// from a copy of the live links by union-find, on the pool's threads, a
// few samples at a time.
#include "links.h"

#include "link_tasks.h"
#include "trace_writer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <numeric>

namespace mobstat {

namespace {

// isolatedSince has a meaning only while degree is 0: linkUp turns it into isolatedTime when the
// first link comes, and linkDown sets it again when the last one goes.
struct NodeTally {
    std::int64_t changes = 0;
    std::int32_t degree = 0;
    double linkedTime = 0.0;   // the durations of its links so far
    double isolatedTime = 0.0; // time with no link so far
    double isolatedSince = 0.0;
};

// Put together only when a link ends, from its table slot and its place, and handed to closeLink.
struct LiveLink {
    std::int32_t a = 0, b = 0;
    double up = 0.0;
    std::uint64_t order = 0; // position among all ups, for the links file
};

// The first node fills the high half and the second the low half, so (1, 2) gives
// 0x0000000100000002. The order of the ends matters: an up and its down must name them the same
// way round to meet in the table. The casts through unsigned keep a sign from spreading into the
// other half.
std::uint64_t pairKey(std::int32_t a, std::int32_t b)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 |
           static_cast<std::uint32_t>(b);
}

// Marks an empty slot or a free place. It would be the key of the pair (-1, -1), which no two node
// indices form.
constexpr std::uint64_t noKey = ~std::uint64_t{0};

// Pair key -> index into the dense list, linear probing.
struct Slot {
    std::uint64_t key = noKey;
    double up = 0.0;          // when the link came up
    std::uint32_t index = 0;  // its place in the list of live keys
};

// The number of slots is a power of two, 1024 at first and then doubled, so that mask, one less,
// can wrap a position. There are no slots before the first insertion.
struct LiveTable {
    std::vector<Slot> slots;
    std::size_t mask = 0;
    std::size_t count = 0;
};

std::size_t slotOf(const LiveTable& t, std::uint64_t key)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & t.mask;
}

// The home of a key depends on the mask, so each entry is placed anew rather than copied to its
// old position. The keys are distinct already, so the probe looks only for an empty slot.
void resizeTable(LiveTable& t, std::size_t size)
{
    LiveTable bigger;
    bigger.slots.assign(size, Slot{});
    bigger.mask = size - 1;
    for (const Slot& slot : t.slots) {
        if (slot.key == noKey)
            continue;
        std::size_t p = slotOf(bigger, slot.key);
        while (bigger.slots[p].key != noKey)
            p = (p + 1) & bigger.mask;
        bigger.slots[p] = slot;
    }
    bigger.count = t.count;
    t = std::move(bigger);
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t findSlot(const LiveTable& t, std::uint64_t key)
{
    // The probe ends because insertKey keeps at least half of the slots empty.
    std::size_t p = slotOf(t, key);
    while (t.slots[p].key != noKey && t.slots[p].key != key)
        p = (p + 1) & t.mask;
    return p;
}

void insertKey(LiveTable& t, std::uint64_t key, double up, std::uint32_t index)
{
    // Growth comes before the search, since it moves the entries and would make a found position
    // stale. With 1024 slots the 512th key still fits and the 513th doubles the table.
    if (2 * (t.count + 1) > t.slots.size())
        resizeTable(t, std::max<std::size_t>(1024, 2 * t.slots.size()));
    const std::size_t p = findSlot(t, key);
    if (t.slots[p].key == noKey)
        ++t.count;
    t.slots[p] = Slot{key, up, index};
}

// Empties slot p, moving later entries of its run back so that lookups
// still find them.
void eraseSlot(LiveTable& t, std::size_t p)
{
    std::size_t hole = p;
    std::size_t q = p;
    for (;;) {
        q = (q + 1) & t.mask;
        if (t.slots[q].key == noKey)
            break;
        // With the hole at 5 and q at 7, an entry whose home is 6 or 7 stays, because its probe
        // never passes the hole. One whose home is 5 must move, or its lookup would stop at the
        // hole. The second form of the test covers a run that wraps past the end of the table.
        const std::size_t home = slotOf(t, t.slots[q].key);
        // Entry q may fill the hole unless its home lies cyclically in (hole, q].
        const bool stays = hole <= q ? (home > hole && home <= q) : (home > hole || home <= q);
        if (!stays) {
            t.slots[hole] = t.slots[q];
            hole = q;
        }
    }
    // Only the last hole is emptied; the ones before it were filled by the entries moved back.
    // Moved entries keep their index, so their places in liveKeys remain right.
    t.slots[hole].key = noKey;
    --t.count;
}

struct Interval {
    std::int32_t a = 0, b = 0;
    double up = 0.0, down = 0.0;
    bool closed = false;
};

// Each job owns its copy of the live keys, so its task can read them while later events go on
// changing the live list.
struct SampleJob {
    std::size_t index = 0;
    std::vector<std::uint64_t> links;
    std::future<void> done;
};

} // namespace

struct LinkStatsState {
    std::int32_t nodes = 0;
    double range = 0.0, begin = 0.0, end = 0.0;
    SampleGrid grid;
    std::size_t sampleCount = 0, nextSample = 0;
    std::vector<ConnectivitySample> samples;
    std::vector<NodeTally> tally;
    // The pair keys of the live links in places that are reused once free
    // (noKey there), copied whole for a sample; with a links file, the
    // position of each live link's interval among all ups.
    std::vector<std::uint64_t> liveKeys;
    // Runs parallel to liveKeys and is filled only when there is a links file.
    std::vector<std::uint64_t> liveOrder;
    std::vector<std::uint32_t> freePlaces;
    LiveTable table;
    // cutOff counts the links whose full duration is not known: those up at or before begin, and
    // those still live at the end.
    std::int64_t ups = 0, downs = 0, cutOff = 0;
    std::vector<double> durations;
    std::vector<std::uint64_t> upKeys;
    std::uint64_t upCount = 0;
    // The links file: intervals in order of up, written once closed.
    std::FILE* links = nullptr;
    std::unique_ptr<scenario::TraceWriter> writer;
    std::deque<Interval> intervals;
    // The up number of the interval at the front of the queue; the interval of up number k is at k
    // - firstInterval.
    std::uint64_t firstInterval = 0;
    TaskPool pool;
    std::deque<SampleJob> jobs;
    std::vector<std::vector<std::uint64_t>> spare; // copies of the live keys, for reuse
    std::size_t maxJobs = 1;
};

namespace {

// The pool is stopped before the state goes, since its tasks hold pointers into jobs and samples.
void destroyStats(LinkStatsState* state)
{
    if (state) {
        stopTaskPool(state->pool);
        delete state;
    }
}

// Worked out from k each time, so rounding does not pile up over the samples. The minimum keeps
// the last one inside the window: 3 steps of 0.1 come to slightly more than 0.3 and are brought
// back to an end of 0.3.
double sampleTime(const LinkStatsState& s, std::size_t k)
{
    return std::min(s.grid.begin + static_cast<double>(k) * s.grid.step, s.end);
}

// With 4 nodes and the links 0-1 and 1-2, the mean degree is 2 * 2 / 4 = 1, there are 2
// components, of 3 nodes and 1, the largest holds 0.75 of the nodes, and 3 * 2 = 6 of the 12
// ordered pairs have a path, which is 0.5. It writes only to its own sample, so several can run at
// once without a lock.
void connectivity(std::int32_t nodes, const std::vector<std::uint64_t>& links, ConnectivitySample& out)
{
    const std::size_t n = static_cast<std::size_t>(nodes);
    std::vector<std::int32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::int32_t x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            std::int32_t& p = parent[static_cast<std::size_t>(x)];
            // Each node passed is pointed at its grandparent, which shortens the path for later
            // lookups.
            p = parent[static_cast<std::size_t>(p)];
            x = p;
        }
        return x;
    };
    // Every node starts as its own component, and each link that joins two roots removes one.
    std::int64_t components = nodes;
    std::int64_t count = 0;
    for (std::uint64_t key : links) {
        // The copy is of the whole list, free places included.
        if (key == noKey)
            continue;
        ++count;
        const std::int32_t ra = root(static_cast<std::int32_t>(key >> 32));
        const std::int32_t rb = root(static_cast<std::int32_t>(key & 0xffffffffu));
        if (ra != rb) {
            parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
            --components;
        }
    }
    std::vector<std::int64_t> size(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++size[static_cast<std::size_t>(root(static_cast<std::int32_t>(i)))];
    std::int64_t largest = 0, pairs = 0;
    for (std::int64_t c : size) {
        // Ordered pairs, to match the n * (n - 1) they are divided by below; a lone node adds 0.
        largest = std::max(largest, c);
        pairs += c * (c - 1);
    }
    out.meanDegree = n > 0 ? 2.0 * static_cast<double>(count) / static_cast<double>(n) : 0.0;
    out.components = components;
    out.largestFraction = n > 0 ? static_cast<double>(largest) / static_cast<double>(n) : 0.0;
    out.pathAvailability =
        n > 1 ? static_cast<double>(pairs) / (static_cast<double>(n) * static_cast<double>(n - 1))
              : 0.0;
}

// Takes the oldest job and waits for it. Its key copy goes to the spares only after that, because
// the task reads it until it is done.
void collectSample(LinkStatsState& s)
{
    SampleJob& job = s.jobs.front();
    job.done.get();
    s.spare.push_back(std::move(job.links));
    s.jobs.pop_front();
}

// Samples the instants before `t` (through `t` if `through`).
void sampleUntil(LinkStatsState& s, double t, bool through)
{
    while (s.nextSample < s.sampleCount) {
        const double at = sampleTime(s, s.nextSample);
        // Without through, a sample at exactly t is left for later, so that all the events of that
        // instant are applied before it is taken.
        if (through ? at > t : at >= t)
            break;
        SampleJob job;
        job.index = s.nextSample++;
        s.samples[job.index].time = at;
        if (!s.spare.empty()) {
            job.links = std::move(s.spare.back());
            s.spare.pop_back();
        }
        job.links.assign(s.liveKeys.begin(), s.liveKeys.end());
        s.jobs.push_back(std::move(job));
        // The pointers for the task are taken after the job has moved into the queue. They stay
        // good because a deque does not move its elements when others are added at the back or
        // removed at the front.
        SampleJob& queued = s.jobs.back();
        ConnectivitySample* out = &s.samples[queued.index];
        const std::vector<std::uint64_t>* links = &queued.links;
        const std::int32_t nodes = s.nodes;
        queued.done = runTask(s.pool, [nodes, links, out] { connectivity(nodes, *links, *out); });
        // Bounds the memory held in key copies: at most maxJobs samples are left uncollected after
        // each round.
        while (s.jobs.size() > s.maxJobs)
            collectSample(s);
    }
}

void writeIntervals(LinkStatsState& s)
{
    // Stops at the first interval still open, to keep the file in order of up. If the second link
    // ends before the first, its line waits and both go out when the first one ends.
    while (!s.intervals.empty() && s.intervals.front().closed) {
        const Interval& iv = s.intervals.front();
        scenario::TraceWriter& w = *s.writer;
        scenario::reserveLine(w);
        scenario::putInt(w, iv.a);
        scenario::putText(w, " ");
        scenario::putInt(w, iv.b);
        scenario::putText(w, " ");
        scenario::putFixed(w, iv.up, 12);
        scenario::putText(w, " ");
        scenario::putFixed(w, iv.down, 12);
        scenario::putText(w, "\n");
        s.intervals.pop_front();
        ++s.firstInterval;
    }
}

void linkUp(LinkStatsState& s, const LinkEvent& e)
{
    // Events at begin set up the state the window starts with and are not counted as changes.
    const bool inside = e.time > s.begin;
    for (std::int32_t node : {e.a, e.b}) {
        NodeTally& t = s.tally[static_cast<std::size_t>(node)];
        if (inside)
            ++t.changes;
        // The first link ends a spell of isolation; an up at begin itself adds 0.
        if (t.degree++ == 0)
            t.isolatedTime += e.time - t.isolatedSince;
    }
    if (inside)
        ++s.ups;
    // The index a new element will get, read before push_back; it is replaced below if a freed
    // place can be used instead.
    std::uint32_t place = static_cast<std::uint32_t>(s.liveKeys.size());
    if (s.freePlaces.empty()) {
        s.liveKeys.push_back(noKey);
        if (s.links)
            s.liveOrder.push_back(0);
    } else {
        place = s.freePlaces.back();
        s.freePlaces.pop_back();
    }
    const std::uint64_t key = pairKey(e.a, e.b);
    insertKey(s.table, key, e.time, place);
    s.liveKeys[place] = key;
    if (s.links)
        s.liveOrder[place] = s.upCount;
    ++s.upCount;
    // Each up adds a key, those at begin and repeats included; the repeats are dropped in
    // distinctKeys.
    s.upKeys.push_back(pairKey(e.a, e.b));
    if (s.links)
        s.intervals.push_back(Interval{e.a, e.b, e.time, 0.0, false});
}

void closeLink(LinkStatsState& s, const LiveLink& link, double at)
{
    const double duration = at - link.up;
    s.tally[static_cast<std::size_t>(link.a)].linkedTime += duration;
    s.tally[static_cast<std::size_t>(link.b)].linkedTime += duration;
    if (s.links) {
        // With firstInterval at 5, the link of up number 7 has its interval at index 2. An open
        // interval blocks those behind it from being written, so the one wanted here is still in
        // the queue.
        Interval& iv = s.intervals[static_cast<std::size_t>(link.order - s.firstInterval)];
        iv.down = at;
        iv.closed = true;
    }
}

void linkDown(LinkStatsState& s, const LinkEvent& e)
{
    const std::size_t slot = findSlot(s.table, pairKey(e.a, e.b));
    if (s.table.slots[slot].key == noKey)
        return; // not live: nothing to end
    // Everything needed from the slot is read before eraseSlot, which may move another entry into
    // it.
    const std::uint32_t index = s.table.slots[slot].index;
    const LiveLink link{e.a, e.b, s.table.slots[slot].up, s.links ? s.liveOrder[index] : 0};
    eraseSlot(s.table, slot);
    s.liveKeys[index] = noKey;
    s.freePlaces.push_back(index);
    const bool inside = e.time > s.begin;
    for (std::int32_t node : {e.a, e.b}) {
        NodeTally& t = s.tally[static_cast<std::size_t>(node)];
        if (inside)
            ++t.changes;
        if (--t.degree == 0)
            t.isolatedSince = e.time;
    }
    if (inside)
        ++s.downs;
    // Only a link that came up after begin has a duration seen in full. Others would bias the
    // median and the percentile, so they are only counted, though closeLink still adds their time
    // to the nodes.
    if (link.up > s.begin)
        s.durations.push_back(e.time - link.up);
    else
        ++s.cutOff;
    closeLink(s, link, e.time);
    if (s.links)
        writeIntervals(s);
}

// The value at fraction `f` of the sorted order: the smallest value that
// at least that share of the values do not exceed.
double rankValue(std::vector<double>& v, double f)
{
    // With 4 values and 0.9, the ceiling of 3.6 is 4, so the result is the largest, at index 3.
    // The list must not be empty, and its order is changed.
    std::size_t k = static_cast<std::size_t>(std::ceil(f * static_cast<double>(v.size())));
    k = std::clamp<std::size_t>(k, 1, v.size()) - 1;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

double median(std::vector<double>& v)
{
    const std::size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    const double upper = v[m];
    if (v.size() % 2 == 1)
        return upper;
    // For an even number, nth_element has left the lower half in front, and its largest is the
    // other middle value: 4, 1, 3, 2 gives 0.5 * (2 + 3) = 2.5. The list must not be empty.
    return 0.5 * (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m)) + upper);
}

// Distinct keys, sorted by radix passes.
std::int64_t distinctKeys(std::vector<std::uint64_t>& keys)
{
    std::vector<std::uint64_t> other(keys.size());
    // Passes of 16 bits, lowest first. Each keeps the order of equal digits, so the order from the
    // earlier passes survives.
    for (int shift = 0; shift < 64; shift += 16) {
        std::vector<std::size_t> count(65537, 0);
        bool any = false;
        for (std::uint64_t k : keys) {
            ++count[((k >> shift) & 0xffff) + 1];
            any = any || (k >> shift) != 0;
        }
        // No key has a bit at this position or above, so the keys are sorted already. With node
        // numbers below 65536 this saves the fourth pass.
        if (!any)
            break;
        for (std::size_t i = 1; i < count.size(); ++i)
            count[i] += count[i - 1];
        for (std::uint64_t k : keys)
            other[count[(k >> shift) & 0xffff]++] = k;
        keys.swap(other);
    }
    // unique leaves the tail of the list in no useful state, so the keys are used up by the count.
    return static_cast<std::int64_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

} // namespace

LinkStats makeLinkStats(std::int32_t nodes, double range, double begin, double end,
                        const SampleGrid& grid, std::FILE* links, unsigned threads)
{
    LinkStats stats;
    stats.state = std::unique_ptr<LinkStatsState, void (*)(LinkStatsState*)>(new LinkStatsState,
                                                                              destroyStats);
    LinkStatsState& s = *stats.state;
    s.nodes = nodes;
    s.range = range;
    s.begin = begin;
    s.end = end;
    s.grid = grid;
    // A grid that begins after the end gives no samples, and a step of 0 or less gives just the
    // one at its beginning. The small allowance makes up for rounding: 0.3 / 0.1 comes out just
    // under 3, and without it the sample at 0.3 would be lost.
    if (grid.begin <= end) {
        s.sampleCount = 1;
        if (grid.step > 0.0)
            s.sampleCount += static_cast<std::size_t>(std::floor((end - grid.begin) / grid.step + 1e-9));
    }
    // Sized once and not again, as the tasks write through pointers to its elements.
    s.samples.resize(s.sampleCount);
    s.tally.resize(static_cast<std::size_t>(nodes));
    for (NodeTally& t : s.tally)
        t.isolatedSince = begin;
    s.links = links;
    if (links) {
        s.writer = std::make_unique<scenario::TraceWriter>();
        scenario::initTraceWriter(*s.writer, links);
    }
    const unsigned count = resolveThreads(threads);
    if (count > 1)
        startTaskPool(s.pool, count);
    s.maxJobs = count;
    return stats;
}

// Events must come in time order, within a call and from one call to the next, because samples are
// taken as time passes and are not revisited.
void addLinkEvents(LinkStats& stats, const std::vector<LinkEvent>& events)
{
    LinkStatsState& s = *stats.state;
    // The table slots and node tallies of the events a little ahead are
    // fetched while the current one is dealt with.
    constexpr std::size_t ahead = 32;
    auto prefetch = [&](const LinkEvent& e) {
        // Before the first insertion there is no slot to point at. The fetch is only a hint, so a
        // table that grows in the meantime costs speed but changes no result.
        if (!s.table.slots.empty())
            __builtin_prefetch(&s.table.slots[slotOf(s.table, pairKey(e.a, e.b))]);
        __builtin_prefetch(&s.tally[static_cast<std::size_t>(e.a)]);
        __builtin_prefetch(&s.tally[static_cast<std::size_t>(e.b)]);
    };
    for (std::size_t k = 0; k < std::min(ahead, events.size()); ++k)
        prefetch(events[k]);
    for (std::size_t k = 0; k < events.size(); ++k) {
        const LinkEvent& e = events[k];
        if (k + ahead < events.size())
            prefetch(events[k + ahead]);
        // Samples due before this event must see the links as they were, so they are taken before
        // it is applied.
        sampleUntil(s, e.time, false);
        if (e.up)
            linkUp(s, e);
        else
            linkDown(s, e);
    }
}

// To be called once, after the last event: it adds the closing times to the tallies and the
// cut-off count, and uses up the list of up keys.
bool finishLinkStats(LinkStats& stats, LinkFigures& f)
{
    LinkStatsState& s = *stats.state;
    // The sample at the end itself is included here, since no later event will bring it about. The
    // wait that follows is needed before the samples are read.
    sampleUntil(s, s.end, true);
    while (!s.jobs.empty())
        collectSample(s);
    // What is still live is cut off by the end.
    std::vector<LiveLink> alive;
    for (const Slot& slot : s.table.slots)
        if (slot.key != noKey)
            alive.push_back(LiveLink{static_cast<std::int32_t>(slot.key >> 32),
                                     static_cast<std::int32_t>(slot.key & 0xffffffffu), slot.up,
                                     s.links ? s.liveOrder[slot.index] : 0});
    // The slots come in hash order; sorting makes the linked times add up in an order that does
    // not depend on the layout of the table.
    std::sort(alive.begin(), alive.end(),
              [](const LiveLink& x, const LiveLink& y) {
                  return x.up < y.up || (x.up == y.up && (x.a < y.a || (x.a == y.a && x.b < y.b)));
              });
    for (const LiveLink& link : alive) {
        ++s.cutOff;
        closeLink(s, link, s.end);
    }
    // With the live links closed, the intervals held back behind them can be written.
    if (s.links)
        writeIntervals(s);
    const double span = s.end - s.begin;
    const std::size_t n = s.tally.size();
    f = LinkFigures{};
    f.range = s.range;
    f.ups = s.ups;
    f.downs = s.downs;
    f.nodeChanges.resize(n);
    f.nodeDegree.resize(n);
    double linkedTime = 0.0, isolatedTime = 0.0;
    std::int64_t isolatedNow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        NodeTally& t = s.tally[i];
        // A node without links at the end has a spell of isolation still open, which is closed
        // here.
        if (t.degree == 0) {
            t.isolatedTime += s.end - t.isolatedSince;
            ++isolatedNow;
        }
        f.nodeChanges[i] = t.changes;
        // Linked time over the window is the degree averaged over time: in a window of 100, links
        // of 100 and 50 give 1.5. A window of no length has no average, so the degree at that
        // instant is used.
        f.nodeDegree[i] = span > 0.0 ? t.linkedTime / span : static_cast<double>(t.degree);
        linkedTime += t.linkedTime;
        isolatedTime += t.isolatedTime;
    }
    if (n > 0) {
        const double nodes = static_cast<double>(n);
        if (span > 0.0) {
            f.changesPerNodeSecond = static_cast<double>(s.ups + s.downs) / nodes / span;
            // No factor of 2 here, unlike the branch below: closeLink has already added each
            // duration to both ends.
            f.meanDegree = linkedTime / nodes / span;
            f.isolatedFraction = isolatedTime / nodes / span;
        } else {
            f.meanDegree = 2.0 * static_cast<double>(alive.size()) / nodes;
            f.isolatedFraction = static_cast<double>(isolatedNow) / nodes;
        }
    }
    f.completedLinks = static_cast<std::int64_t>(s.durations.size());
    if (!s.durations.empty()) {
        double sum = 0.0;
        for (double d : s.durations)
            sum += d;
        f.durationMean = sum / static_cast<double>(s.durations.size());
        // Both calls reorder the durations, which is harmless because each looks only at ranks.
        f.durationMedian = median(s.durations);
        f.durationP90 = rankValue(s.durations, 0.9);
    }
    f.cutOffLinks = s.cutOff;
    f.pairsEverLinked = distinctKeys(s.upKeys);
    f.samples = s.samples;
    if (!f.samples.empty()) {
        std::int64_t connected = 0;
        for (const ConnectivitySample& c : f.samples) {
            f.meanComponents += static_cast<double>(c.components);
            f.largestFraction += c.largestFraction;
            f.pathAvailability += c.pathAvailability;
            // A sample counts as connected when all its nodes form a single component.
            connected += c.components == 1;
        }
        const double count = static_cast<double>(f.samples.size());
        f.meanComponents /= count;
        f.largestFraction /= count;
        f.pathAvailability /= count;
        f.connectedFraction = static_cast<double>(connected) / count;
    }
    // Without a links file there is nothing to flush, and the result is true.
    bool ok = true;
    if (s.writer)
        ok = scenario::flushTrace(*s.writer);
    return ok;
}

} // namespace mobstat
