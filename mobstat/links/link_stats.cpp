// The figures of one range from the link events.
//
// The work is split into a fixed number of shards, so that the figures
// come out the same on any number of threads: a node belongs to one
// shard, and so does a pair, the shard of its lower node. A shard keeps
// its nodes' degrees and running sums (degree and isolated time, as
// integrals over time), and for its pairs the live links (in an
// open-addressing table keyed by the pair, pointing into the list of the
// live keys and the times they came up), the durations of the links completed inside the window (all of
// them, for the median and the 90th percentile) and a key per up event
// (for the pairs ever linked, counted once at the end); those two grow
// with the trace's length and go to a temporary file a block at a time. The shards go
// through the events between two sample instants side by side; at a
// sample instant each hands a copy of its live pairs to a union-find run
// that works out the connectivity on the pool while the events go on.
// The copy is taken before the events of the instant, with those of them
// that the rule says hold at it: under the strict rule the pairs going
// down then are exactly at the range and no longer linked, those coming
// up not yet, and those touching the range (linked before and after) not
// at that instant; with `inclusive` both the ups and the downs are linked.
//
// With workers, the events are added on a thread of the statistics' own
// that takes them from a short queue, so that the caller goes on finding
// the next ones meanwhile; that thread hands the shards' work to the
// pool and waits for it.
#include "link_stats.h"

#include "link_durations.h"
#include "link_keys.h"
#include "worker_pool.h"
#include "trace_writer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace mobstat {

namespace {

constexpr std::size_t shardCount = 16;

std::size_t shardOf(std::int32_t node)
{
    // Runs of 16 nodes, so that shards do not share cache lines.
    return (static_cast<std::size_t>(node) >> 4) % shardCount;
}

struct NodeTally {
    std::int64_t changes = 0;
    std::int32_t degree = 0;
    double since = 0.0;        // the time of its last change
    double degreeTime = 0.0;   // the integral of its degree so far
    double isolatedTime = 0.0; // time with no link so far
};

void advanceTally(NodeTally& t, double at)
{
    const double elapsed = at - t.since;
    if (t.degree == 0)
        t.isolatedTime += elapsed;
    else
        t.degreeTime += static_cast<double>(t.degree) * elapsed;
    t.since = at;
}

std::uint64_t pairKey(std::int32_t a, std::int32_t b)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 |
           static_cast<std::uint32_t>(b);
}

constexpr std::uint64_t noKey = ~std::uint64_t{0};

// Pair key -> index into the dense list, linear probing.
// The key in two halves, so that a slot takes 12 bytes: the table is
// most of what a dense trace of many nodes keeps.
struct Slot {
    std::uint32_t keyLow = ~std::uint32_t{0}, keyHigh = ~std::uint32_t{0};
    std::uint32_t index = 0; // its place in the list of live keys

    std::uint64_t key() const { return std::uint64_t{keyHigh} << 32 | keyLow; }
};

Slot slotFor(std::uint64_t key, std::uint32_t index)
{
    return Slot{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), index};
}

struct LiveTable {
    std::vector<Slot> slots;
    std::size_t mask = 0;
    std::size_t count = 0;
};

std::size_t slotOf(const LiveTable& t, std::uint64_t key)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & t.mask;
}

void resizeTable(LiveTable& t, std::size_t size)
{
    LiveTable bigger;
    bigger.slots.assign(size, Slot{});
    bigger.mask = size - 1;
    for (const Slot& slot : t.slots) {
        if (slot.key() == noKey)
            continue;
        std::size_t p = slotOf(bigger, slot.key());
        while (bigger.slots[p].key() != noKey)
            p = (p + 1) & bigger.mask;
        bigger.slots[p] = slot;
    }
    bigger.count = t.count;
    t = std::move(bigger);
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t findSlot(const LiveTable& t, std::uint64_t key)
{
    std::size_t p = slotOf(t, key);
    while (t.slots[p].key() != noKey && t.slots[p].key() != key)
        p = (p + 1) & t.mask;
    return p;
}

void insertKey(LiveTable& t, std::uint64_t key, std::uint32_t index)
{
    // Up to three quarters full: the table is most of what a dense trace
    // of many nodes keeps, and the runs it probes stay short.
    if (4 * (t.count + 1) > 3 * t.slots.size())
        resizeTable(t, std::max<std::size_t>(1024, 2 * t.slots.size()));
    const std::size_t p = findSlot(t, key);
    if (t.slots[p].key() == noKey)
        ++t.count;
    t.slots[p] = slotFor(key, index);
}

// Empties slot p, moving later entries of its run back so that lookups
// still find them.
void eraseSlot(LiveTable& t, std::size_t p)
{
    std::size_t hole = p;
    std::size_t q = p;
    for (;;) {
        q = (q + 1) & t.mask;
        if (t.slots[q].key() == noKey)
            break;
        const std::size_t home = slotOf(t, t.slots[q].key());
        // Entry q may fill the hole unless its home lies cyclically in (hole, q].
        const bool stays = hole <= q ? (home > hole && home <= q) : (home > hole || home <= q);
        if (!stays) {
            t.slots[hole] = t.slots[q];
            hole = q;
        }
    }
    t.slots[hole] = Slot{};
    --t.count;
}

struct Interval {
    std::int32_t a = 0, b = 0;
    double up = 0.0, down = 0.0;
    bool closed = false;
};

// An interval for the links file closed by a shard: its rank among all ups.
struct Closing {
    std::uint64_t rank = 0;
    double down = 0.0;
};

struct Shard {
    LiveTable table;
    // The pair keys of the live links in places reused once free (noKey
    // there), copied whole for a sample; with a links file, the rank among
    // all ups of each live link.
    std::vector<std::uint64_t> liveKeys;
    std::vector<double> liveUp; // when each live link came up
    std::vector<std::uint64_t> liveRank;
    std::vector<std::uint32_t> freePlaces;
    DurationStore durations;
    double durationSum = 0.0;
    KeyRuns upKeys;
    std::int64_t ups = 0, downs = 0, cutOff = 0;
    std::vector<Closing> closings;
};

// What a sample works on, reused from one sample to a later one.
struct SampleBuffers {
    std::vector<std::vector<std::uint64_t>> parts; // each shard's live keys
    std::vector<std::int32_t> parent, size;         // the union-find's
};

struct SampleJob {
    std::size_t index = 0;
    SampleBuffers buffers;
    std::future<void> done;
};

} // namespace

struct LinkStatsState {
    std::int32_t nodes = 0;
    double range = 0.0, begin = 0.0, end = 0.0;
    bool inclusive = false;
    SampleGrid grid;
    std::size_t sampleCount = 0, nextSample = 0;
    std::vector<ConnectivitySample> samples;
    std::vector<NodeTally> tally;
    // What the shards keep to the end goes here; declared before them,
    // so that it outlives their use of it.
    SpillFile spill;
    Shard shards[shardCount];
    // The links file: intervals in order of up, written once closed.
    std::FILE* links = nullptr;
    std::unique_ptr<scenario::TraceWriter> writer;
    std::deque<Interval> intervals;
    std::uint64_t firstInterval = 0;
    std::uint64_t upCount = 0;
    std::vector<std::uint64_t> ranks; // of the ups among the events being added
    // The workers, shared (see LinkStats): the shards' work goes
    // before the union-find runs waiting, so that it never waits behind
    // them.
    WorkerPool* pool = nullptr;
    WorkerPool inline_; // no workers: for statistics without a pool
    std::deque<SampleJob> jobs;
    std::size_t maxJobs = 1;
    std::vector<SampleBuffers> spare;
    // The events already gone through at the time of the last one, while
    // the next sample falls at that time: more of them may follow.
    std::vector<LinkEvent> trail;

    // The thread that adds the events handed in (none without workers:
    // they are added on the caller's), the batches waiting for it, their
    // buffers once added, and the first failure in adding them.
    std::thread adder;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::vector<LinkEvent>> queue;
    std::vector<std::vector<LinkEvent>> emptied;
    bool adding = false;  // the adder is at a batch
    bool closing = false; // the adder stops once the queue is empty
    std::exception_ptr failure;

    LinkStatsState() = default;
    LinkStatsState(const LinkStatsState&) = delete;
    LinkStatsState& operator=(const LinkStatsState&) = delete;
    // The batches not yet added are dropped, the adder stops, and the
    // union-find runs still going on the shared pool are waited for
    // before their memory goes.
    ~LinkStatsState()
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.clear();
        }
        stopAdder();
        for (SampleJob& job : jobs)
            if (job.done.valid())
                job.done.wait();
    }

    // Lets the adder add what is queued, and joins it.
    void stopAdder()
    {
        if (!adder.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            closing = true;
        }
        queueChanged.notify_all();
        adder.join();
        pool->releaseHelper();
    }
};

namespace {

double sampleTime(const LinkStatsState& s, std::size_t k)
{
    return sampleInstant(s.grid, k, s.end);
}

// How many events of the trail a sample at `time` takes in: all of them
// if the trail is at that instant, else none.
std::size_t trailAt(const LinkStatsState& s, double time)
{
    return !s.trail.empty() && s.trail.back().time == time ? s.trail.size() : 0;
}

// Union-find by size with path halving over the live keys; the number of
// components, the largest one and the connected ordered pairs follow each
// union.
void connectivity(std::int32_t nodes, const std::vector<std::vector<std::uint64_t>>& parts,
                  std::vector<std::int32_t>& parent, std::vector<std::int32_t>& size,
                  ConnectivitySample& out)
{
    const std::size_t n = static_cast<std::size_t>(nodes);
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), 0);
    size.assign(n, 1);
    auto root = [&](std::int32_t x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            std::int32_t& p = parent[static_cast<std::size_t>(x)];
            p = parent[static_cast<std::size_t>(p)];
            x = p;
        }
        return x;
    };
    std::int64_t components = nodes;
    std::int64_t links = 0;
    std::int64_t largest = n > 0 ? 1 : 0;
    std::int64_t pairs = 0; // connected ordered pairs
    for (const std::vector<std::uint64_t>& part : parts) {
        for (std::uint64_t key : part) {
            if (key == noKey)
                continue;
            ++links;
            std::int32_t ra = root(static_cast<std::int32_t>(key >> 32));
            std::int32_t rb = root(static_cast<std::int32_t>(key & 0xffffffffu));
            if (ra == rb)
                continue;
            std::int32_t& sa = size[static_cast<std::size_t>(ra)];
            std::int32_t& sb = size[static_cast<std::size_t>(rb)];
            pairs += 2 * static_cast<std::int64_t>(sa) * sb;
            if (sa < sb) {
                parent[static_cast<std::size_t>(ra)] = rb;
                sb += sa;
                largest = std::max<std::int64_t>(largest, sb);
            } else {
                parent[static_cast<std::size_t>(rb)] = ra;
                sa += sb;
                largest = std::max<std::int64_t>(largest, sa);
            }
            --components;
        }
    }
    out.meanDegree = n > 0 ? 2.0 * static_cast<double>(links) / static_cast<double>(n) : 0.0;
    out.components = components;
    out.largestFraction = n > 0 ? static_cast<double>(largest) / static_cast<double>(n) : 0.0;
    out.pathAvailability =
        n > 1 ? static_cast<double>(pairs) / (static_cast<double>(n) * static_cast<double>(n - 1))
              : noValue; // no pair of nodes
}

void collectSample(LinkStatsState& s)
{
    SampleJob& job = s.jobs.front();
    job.done.get();
    s.spare.push_back(std::move(job.buffers));
    s.jobs.pop_front();
}

// A sample job with room for the shards' copies.
SampleJob& newSample(LinkStatsState& s)
{
    SampleJob job;
    job.index = s.nextSample++;
    s.samples[job.index].time = sampleTime(s, job.index);
    if (!s.spare.empty()) {
        job.buffers = std::move(s.spare.back());
        s.spare.pop_back();
    }
    job.buffers.parts.resize(shardCount);
    s.jobs.push_back(std::move(job));
    return s.jobs.back();
}

// The nodes and live links of a sample below which it is not handed to
// the workers.
constexpr std::size_t smallSample = 4096;

void startSample(LinkStatsState& s, SampleJob& job)
{
    ConnectivitySample* out = &s.samples[job.index];
    SampleJob* j = &job;
    const std::int32_t nodes = s.nodes;
    // A small sample is worked out at once: handing it to a worker takes
    // longer than it does (a million samples of a few nodes took 30 times
    // as long on 15 workers as on the calling thread).
    std::size_t work = static_cast<std::size_t>(nodes);
    for (const std::vector<std::uint64_t>& part : job.buffers.parts)
        work += part.size();
    WorkerPool& pool = work < smallSample ? s.inline_ : *s.pool;
    job.done = pool.run([nodes, j, out] {
        SampleBuffers& b = j->buffers;
        connectivity(nodes, b.parts, b.parent, b.size, *out);
    });
    while (s.jobs.size() > s.maxJobs)
        collectSample(s);
}

void nodeChange(LinkStatsState& s, std::int32_t node, double at, int step)
{
    NodeTally& t = s.tally[static_cast<std::size_t>(node)];
    advanceTally(t, at);
    if (at > s.begin)
        ++t.changes;
    t.degree += step;
}

// What shard `k` does with events [from, to).
void runShard(LinkStatsState& s, std::size_t k, const LinkEvent* events, std::size_t from,
              std::size_t to, std::size_t batchStart)
{
    Shard& shard = s.shards[k];
    for (std::size_t i = from; i < to; ++i) {
        const LinkEvent& e = events[i];
        if (e.touch)
            continue; // no change: for the samples alone (copyLive)
        if (shardOf(e.b) == k)
            nodeChange(s, e.b, e.time, e.up ? 1 : -1);
        if (shardOf(e.a) != k)
            continue;
        nodeChange(s, e.a, e.time, e.up ? 1 : -1);
        const std::uint64_t key = pairKey(e.a, e.b);
        const bool inside = e.time > s.begin;
        if (e.up) {
            std::uint32_t place = static_cast<std::uint32_t>(shard.liveKeys.size());
            if (shard.freePlaces.empty()) {
                shard.liveKeys.push_back(noKey);
                shard.liveUp.push_back(0.0);
                if (s.links)
                    shard.liveRank.push_back(0);
            } else {
                place = shard.freePlaces.back();
                shard.freePlaces.pop_back();
            }
            insertKey(shard.table, key, place);
            shard.liveKeys[place] = key;
            shard.liveUp[place] = e.time;
            if (s.links)
                shard.liveRank[place] = s.ranks[i - batchStart];
            addKey(shard.upKeys, key);
            shard.ups += inside;
            continue;
        }
        const std::size_t slot = findSlot(shard.table, key);
        if (shard.table.slots[slot].key() == noKey)
            continue; // not live: nothing to end
        const std::uint32_t place = shard.table.slots[slot].index;
        const double up = shard.liveUp[place];
        eraseSlot(shard.table, slot);
        shard.liveKeys[place] = noKey;
        shard.freePlaces.push_back(place);
        shard.downs += inside;
        if (up > s.begin) {
            addDuration(shard.durations, e.time - up);
            shard.durationSum += e.time - up;
        } else {
            ++shard.cutOff;
        }
        if (s.links)
            shard.closings.push_back(Closing{shard.liveRank[place], e.time});
    }
}

// Shard k's live pairs for the sample at `time` into `part`: the live
// links now, with `applied` the events at `time` already gone through and
// `pending` those still to come. A link coming up at the instant holds at
// it with `inclusive`, and at `begin`, where the links present come as
// ups; one going down holds at it with `inclusive` alone; one touching the
// range (only under the strict rule) does not hold at it.
void copyLive(const LinkStatsState& s, std::size_t k, double time, const LinkEvent* applied,
              std::size_t appliedCount, const LinkEvent* pending, std::size_t pendingCount,
              std::vector<std::uint64_t>& part)
{
    const Shard& shard = s.shards[k];
    part.assign(shard.liveKeys.begin(), shard.liveKeys.end());
    const bool upsHold = s.inclusive || time == s.begin;
    const bool downsHold = s.inclusive;
    auto drop = [&](std::uint64_t key) {
        const std::size_t slot = findSlot(shard.table, key);
        if (shard.table.slots[slot].key() != noKey)
            part[shard.table.slots[slot].index] = noKey;
    };
    for (std::size_t i = 0; i < appliedCount; ++i) {
        const LinkEvent& e = applied[i];
        if (shardOf(e.a) != k)
            continue;
        if (e.touch)
            drop(pairKey(e.a, e.b));
        else if (e.up && !upsHold)
            drop(pairKey(e.a, e.b));
        else if (!e.up && downsHold)
            part.push_back(pairKey(e.a, e.b));
    }
    for (std::size_t i = 0; i < pendingCount; ++i) {
        const LinkEvent& e = pending[i];
        if (shardOf(e.a) != k)
            continue;
        if (e.touch)
            drop(pairKey(e.a, e.b));
        else if (e.up && upsHold)
            part.push_back(pairKey(e.a, e.b));
        else if (!e.up && !downsHold)
            drop(pairKey(e.a, e.b));
    }
}

void writeIntervals(LinkStatsState& s)
{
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

// A sample instant among the events being added: the shards copy their
// live keys into `job` before event `at`, the first one at or after the
// instant, taking in those of [at, after) (the events at the instant)
// that hold at it, and those of the trail if it is at the instant.
struct SamplePoint {
    double time = 0.0;
    std::size_t at = 0, after = 0;
    SampleJob* job = nullptr;
};

// Events [from, to) through every shard, each shard copying its live keys
// at the sample points (in order, inside [from, to]).
void runShards(LinkStatsState& s, const LinkEvent* events, std::size_t from, std::size_t to,
               const std::vector<SamplePoint>& points)
{
    if (s.links) {
        s.ranks.clear();
        for (std::size_t i = from; i < to; ++i) {
            const LinkEvent& e = events[i];
            s.ranks.push_back(e.up ? s.upCount : 0);
            if (e.up) {
                ++s.upCount;
                s.intervals.push_back(Interval{e.a, e.b, e.time, 0.0, false});
            }
        }
    }
    auto work = [&s, events, from, to, &points](std::size_t k) {
        std::size_t at = from;
        for (const SamplePoint& p : points) {
            runShard(s, k, events, at, p.at, from);
            copyLive(s, k, p.time, s.trail.data(), trailAt(s, p.time), events + p.at,
                     p.after - p.at, p.job->buffers.parts[k]);
            at = p.at;
        }
        runShard(s, k, events, at, to, from);
    };
    // Few events are not worth the threads.
    if (s.pool->size() == 0 || to - from < 2048) {
        for (std::size_t k = 0; k < shardCount; ++k)
            work(k);
    } else {
        runEach(*s.pool, shardCount, work);
    }
    if (s.links) {
        for (Shard& shard : s.shards) {
            for (const Closing& c : shard.closings) {
                Interval& iv = s.intervals[static_cast<std::size_t>(c.rank - s.firstInterval)];
                iv.down = c.down;
                iv.closed = true;
            }
            shard.closings.clear();
        }
        writeIntervals(s);
    }
}

} // namespace

namespace {

// Whether instant k of the grid is one of the samples over [begin, end].
bool sampled(const SampleGrid& grid, std::size_t k, double end)
{
    const double t = grid.begin + static_cast<double>(k) * grid.step;
    return t <= end || t - end <= 1e-9 * grid.step;
}

} // namespace

std::size_t sampleCount(const SampleGrid& grid, double end)
{
    if (!(grid.begin <= end))
        return 0;
    if (!(grid.step > 0.0))
        return 1;
    // The quotient is a guess, off by rounding: the instants themselves
    // decide. (Callers keep the count far below the bound here.)
    const double guess = std::floor((end - grid.begin) / grid.step);
    std::size_t k = guess < 1e15 ? static_cast<std::size_t>(guess) : std::size_t{1000000000000000};
    while (k > 0 && !sampled(grid, k, end))
        --k;
    while (sampled(grid, k + 1, end))
        ++k;
    return k + 1;
}

double sampleInstant(const SampleGrid& grid, std::size_t k, double end)
{
    return std::min(grid.begin + static_cast<double>(k) * grid.step, end);
}

namespace {

void runAdder(LinkStatsState& s);

} // namespace

std::size_t sampleJobsInFlight(unsigned workers) { return std::min(std::max(workers, 1u), 3u); }

LinkStats::LinkStats(std::int32_t nodes, double range, bool inclusive, double begin, double end,
                     const SampleGrid& grid, std::FILE* links, WorkerPool* pool)
    : state_(std::make_unique<LinkStatsState>())
{
    LinkStatsState& s = *state_;
    s.nodes = nodes;
    s.range = range;
    s.inclusive = inclusive;
    s.begin = begin;
    s.end = end;
    s.grid = grid;
    s.sampleCount = sampleCount(grid, end);
    s.samples.resize(s.sampleCount);
    s.tally.resize(static_cast<std::size_t>(nodes));
    for (NodeTally& t : s.tally)
        t.since = begin;
    for (Shard& shard : s.shards) {
        shard.durations.file = &s.spill;
        shard.upKeys.file = &s.spill;
    }
    s.links = links;
    if (links) {
        s.writer = std::make_unique<scenario::TraceWriter>();
        scenario::initTraceWriter(*s.writer, links);
    }
    s.pool = pool != nullptr ? pool : &s.inline_;
    const unsigned count = static_cast<unsigned>(std::max<std::size_t>(s.pool->size(), 1));
    // Copies of the live links in flight stay few.
    s.maxJobs = sampleJobsInFlight(count);
    // Without a thread of its own, or one the system cannot start, the
    // events are added on the caller's thread.
    if (s.pool->size() > 0 && s.pool->takeHelper()) {
        try {
            s.adder = std::thread(runAdder, std::ref(s));
        } catch (const std::system_error&) {
            s.pool->releaseHelper();
        }
    }
}

LinkStats::LinkStats(LinkStats&&) noexcept = default;
LinkStats& LinkStats::operator=(LinkStats&&) noexcept = default;
LinkStats::~LinkStats() = default;

namespace {

// Adds a batch of events; on the adder's thread if there is one.
void addEvents(LinkStatsState& s, const std::vector<LinkEvent>& events)
{
    if (events.empty())
        return;
    // A sample needs every event at its instant, so those before the last
    // time here are taken now, a few at a time.
    const double last = events.back().time;
    std::size_t from = 0;
    std::vector<SamplePoint> points;
    while (from < events.size()) {
        points.clear();
        std::size_t to = events.size();
        while (s.nextSample < s.sampleCount && points.size() < s.maxJobs) {
            const double time = sampleTime(s, s.nextSample);
            if (!(time < last))
                break;
            const auto first = events.begin() + static_cast<std::ptrdiff_t>(from);
            const std::size_t at = static_cast<std::size_t>(
                std::lower_bound(first, events.end(), time,
                                 [](const LinkEvent& e, double t) { return e.time < t; }) -
                events.begin());
            const std::size_t after = static_cast<std::size_t>(
                std::upper_bound(first, events.end(), time,
                                 [](double t, const LinkEvent& e) { return t < e.time; }) -
                events.begin());
            points.push_back(SamplePoint{time, at, after, &newSample(s)});
        }
        if (points.size() == s.maxJobs)
            to = points.back().at;
        runShards(s, events.data(), from, to, points);
        for (const SamplePoint& p : points)
            startSample(s, *p.job);
        from = to;
    }
    // The next sample may fall at the last time here, with more events of
    // that instant in a later call: those gone through are kept for it.
    if (s.nextSample < s.sampleCount && sampleTime(s, s.nextSample) == last) {
        if (s.trail.empty() || s.trail.back().time != last)
            s.trail.clear();
        auto first = events.end();
        while (first != events.begin() && (first - 1)->time == last)
            --first;
        s.trail.insert(s.trail.end(), first, events.end());
    } else {
        s.trail.clear();
    }
}


void runAdder(LinkStatsState& s)
{
    for (;;) {
        std::vector<LinkEvent> batch;
        {
            std::unique_lock<std::mutex> lock(s.queueMutex);
            s.queueChanged.wait(lock, [&] { return s.closing || !s.queue.empty(); });
            if (s.queue.empty())
                return;
            batch = std::move(s.queue.front());
            s.queue.pop_front();
            s.adding = true;
        }
        s.queueChanged.notify_all();
        std::exception_ptr failure;
        try {
            addEvents(s, batch);
        } catch (...) {
            failure = std::current_exception();
        }
        // A batch far larger than the next one (the first, with every
        // link present at the start) gives up its room.
        if (batch.capacity() > 2 * batch.size() + 4096)
            std::vector<LinkEvent>().swap(batch);
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(s.queueMutex);
            s.adding = false;
            if (failure && !s.failure)
                s.failure = failure;
            // After a failure the rest is of no use.
            if (s.failure)
                s.queue.clear();
            try {
                s.emptied.push_back(std::move(batch));
            } catch (...) {
                // The buffer goes; the next batch gets a new one.
            }
        }
        s.queueChanged.notify_all();
    }
}

// Waits until the adder has added everything queued; rethrows its failure.
void drain(LinkStatsState& s)
{
    if (!s.adder.joinable())
        return;
    std::unique_lock<std::mutex> lock(s.queueMutex);
    s.queueChanged.wait(lock, [&] { return s.queue.empty() && !s.adding; });
    if (s.failure)
        std::rethrow_exception(s.failure);
}

} // namespace

void LinkStats::add(std::vector<LinkEvent>& events)
{
    LinkStatsState& s = *state_;
    if (events.empty())
        return;
    if (!s.adder.joinable()) {
        addEvents(s, events);
        events.clear();
        return;
    }
    std::vector<LinkEvent> buffer;
    {
        std::unique_lock<std::mutex> lock(s.queueMutex);
        // Two buffers: the adder's and the caller's. Each holds a window's
        // events or more.
        s.queueChanged.wait(lock, [&] { return s.failure || (s.queue.empty() && !s.adding); });
        if (s.failure)
            std::rethrow_exception(s.failure);
        if (!s.emptied.empty()) {
            buffer = std::move(s.emptied.back());
            s.emptied.pop_back();
        }
        s.queue.push_back(std::move(events));
    }
    s.queueChanged.notify_all();
    events = std::move(buffer);
    events.clear();
}

bool LinkStats::finish(LinkFigures& f)
{
    LinkStatsState& s = *state_;
    drain(s);
    s.stopAdder();
    while (s.nextSample < s.sampleCount) {
        SampleJob& job = newSample(s);
        const double time = s.samples[job.index].time;
        for (std::size_t k = 0; k < shardCount; ++k)
            copyLive(s, k, time, s.trail.data(), trailAt(s, time), nullptr, 0,
                     job.buffers.parts[k]);
        startSample(s, job);
    }
    while (!s.jobs.empty())
        collectSample(s);
    // What is still live is cut off by the end.
    std::int64_t alive = 0;
    for (Shard& shard : s.shards)
        alive += static_cast<std::int64_t>(shard.table.count);
    if (s.links) {
        for (Interval& iv : s.intervals) {
            if (!iv.closed) {
                iv.down = s.end;
                iv.closed = true;
            }
        }
        writeIntervals(s);
    }
    const double span = s.end - s.begin;
    const std::size_t n = s.tally.size();
    f = LinkFigures{};
    f.range = s.range;
    f.nodeChanges.resize(n);
    f.nodeDegree.resize(n);
    double degreeTime = 0.0, isolatedTime = 0.0;
    std::int64_t isolatedNow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        NodeTally& t = s.tally[i];
        advanceTally(t, s.end);
        isolatedNow += t.degree == 0;
        f.nodeChanges[i] = t.changes;
        f.nodeDegree[i] = span > 0.0 ? t.degreeTime / span : static_cast<double>(t.degree);
        degreeTime += t.degreeTime;
        isolatedTime += t.isolatedTime;
    }
    double durationSum = 0.0;
    std::size_t completed = 0;
    for (Shard& shard : s.shards) {
        f.ups += shard.ups;
        f.downs += shard.downs;
        f.cutOffLinks += shard.cutOff;
        durationSum += shard.durationSum;
        completed += static_cast<std::size_t>(shard.durations.count);
    }
    f.cutOffLinks += alive;
    if (n > 0) {
        const double nodes = static_cast<double>(n);
        if (span > 0.0) {
            f.changesPerNodeSecond = static_cast<double>(f.ups + f.downs) / nodes / span;
            f.meanDegree = degreeTime / nodes / span;
            f.isolatedFraction = isolatedTime / nodes / span;
        } else {
            f.meanDegree = 2.0 * static_cast<double>(alive) / nodes;
            f.isolatedFraction = static_cast<double>(isolatedNow) / nodes;
        }
    }
    {
        // Each shard counts its distinct pairs; a pair is in one shard.
        std::int64_t distinct[shardCount] = {};
        runEach(*s.pool, shardCount, [&s, &distinct](std::size_t k) {
            distinct[k] = distinctKeys(s.shards[k].upKeys);
        });
        for (std::size_t k = 0; k < shardCount; ++k)
            f.pairsEverLinked += distinct[k];
    }
    f.completedLinks = static_cast<std::int64_t>(completed);
    if (completed > 0) {
        f.durationMean = durationSum / static_cast<double>(completed);
        // The median of an even count is the mean of the middle two; the
        // 90th percentile is the value at rank ceil(0.9 n).
        const std::size_t rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(completed)));
        std::vector<std::uint64_t> ranks{completed / 2, std::max<std::size_t>(rank, 1) - 1};
        if (completed % 2 == 0)
            ranks.push_back(completed / 2 - 1);
        std::vector<const DurationStore*> stores;
        for (const Shard& shard : s.shards)
            stores.push_back(&shard.durations);
        const std::vector<double> values = valuesAtRanks(
            stores, ranks, [&s](const std::function<void(std::size_t)>& task) { runEach(*s.pool, shardCount, task); });
        f.durationMedian = completed % 2 == 1 ? values[0] : 0.5 * (values[2] + values[0]);
        f.durationP90 = values[1];
    }
    f.samples = s.samples;
    if (!f.samples.empty()) {
        std::int64_t connected = 0;
        for (const ConnectivitySample& c : f.samples) {
            f.meanComponents += static_cast<double>(c.components);
            f.largestFraction += c.largestFraction;
            f.pathAvailability += c.pathAvailability;
            connected += c.components == 1;
        }
        const double count = static_cast<double>(f.samples.size());
        f.meanComponents /= count;
        f.largestFraction /= count;
        f.pathAvailability /= count;
        f.connectedFraction = static_cast<double>(connected) / count;
    }
    bool ok = true;
    if (s.writer)
        ok = scenario::flushTrace(*s.writer);
    return ok;
}

int LinkStats::writeError() const
{
    const LinkStatsState& s = *state_;
    return s.writer ? s.writer->error : 0;
}

} // namespace mobstat
