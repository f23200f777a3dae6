#include "calendar_queue.h"

#include "large_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace scenario {

namespace {

constexpr std::uint64_t nearMask = calendarNearSlots - 1;
// Bucket numbers stop here: later, infinite and undefined times share the
// last bucket, which keeps the numbering monotonic in time.
constexpr double lastBucket = 4611686018427387904.0; // 2^62

std::size_t chunkCountFor(std::size_t n)
{
    // Every entry in a full chunk but the last of each list, and room for
    // a list being drained and refilled at the same time.
    return (n + calendarChunkEntries - 1) / calendarChunkEntries +
           2 * (calendarNearSlots + calendarFarSlots + 2);
}

// The time an entry was made from (timeOrder backwards).
double entryTime(EventQueueEntry e)
{
    const auto order = static_cast<std::uint64_t>(e >> 64);
    const std::uint64_t top = std::uint64_t{1} << 63;
    return std::bit_cast<double>((order & top) != 0 ? order & ~top : ~order);
}

// The bucket of an entry: monotonic in its time, so entries in a lower
// bucket always come first.
std::uint64_t bucketOf(const CalendarQueue& q, EventQueueEntry e)
{
    const double x = (entryTime(e) - q.base) * q.inverseWidth;
    if (!(x < lastBucket))
        return static_cast<std::uint64_t>(lastBucket);
    return x > 0 ? static_cast<std::uint64_t>(x) : 0;
}

// Fetches the cache lines of bytes bytes from at on.
void prefetchLines(const EventQueueEntry* at, std::size_t bytes)
{
    const char* const start = reinterpret_cast<const char*>(at);
    for (std::size_t line = 0; line < bytes; line += cacheLine)
        prefetch(start + line);
}

[[gnu::always_inline]] inline void append(CalendarQueue& q, CalendarList& list, EventQueueEntry e)
{
    const std::uint32_t slot = list.count % calendarChunkEntries;
    if (slot == 0) {
        const std::uint32_t chunk = q.freeChunk;
        q.freeChunk = q.chunkNext[chunk];
        if (list.count == 0)
            list.head = chunk;
        else
            q.chunkNext[list.tail] = chunk;
        list.tail = chunk;
    }
    q.chunks[std::size_t{list.tail} * calendarChunkEntries + slot] = e;
    ++list.count;
}

// Calls f with every entry of the list, returning its chunks to the pool
// as it goes; the list is empty afterwards.
template <class F>
void drain(CalendarQueue& q, CalendarList& list, F f)
{
    const CalendarList taken = list;
    list = CalendarList{};
    // The links are few and cached; the chunks they lead to are fetched a
    // few chunks ahead of their use.
    constexpr std::uint32_t chunksAhead = 4;
    const std::uint32_t chunkCount = (taken.count + calendarChunkEntries - 1) / calendarChunkEntries;
    std::uint32_t ahead = taken.head;
    auto fetchChunk = [&](std::uint32_t c) {
        prefetchLines(q.chunks + std::size_t{c} * calendarChunkEntries,
                      calendarChunkEntries * sizeof(EventQueueEntry));
    };
    for (std::uint32_t i = 0; i < std::min(chunksAhead, chunkCount); ++i) {
        fetchChunk(ahead);
        ahead = q.chunkNext[ahead];
    }
    std::uint32_t chunk = taken.head;
    for (std::uint32_t left = taken.count, fetched = std::min(chunksAhead, chunkCount); left > 0;) {
        const std::uint32_t inChunk = std::min(left, calendarChunkEntries);
        const EventQueueEntry* entries = q.chunks + std::size_t{chunk} * calendarChunkEntries;
        const std::uint32_t next = q.chunkNext[chunk];
        if (fetched < chunkCount) {
            fetchChunk(ahead);
            ahead = q.chunkNext[ahead];
            ++fetched;
        }
        for (std::uint32_t i = 0; i < inChunk; ++i)
            f(entries[i]);
        q.chunkNext[chunk] = q.freeChunk;
        q.freeChunk = chunk;
        chunk = next;
        left -= inChunk;
    }
}

// Files an entry of a bucket after the current one.
[[gnu::always_inline]] inline void place(CalendarQueue& q, EventQueueEntry e, std::uint64_t k)
{
    const std::uint64_t window = k >> calendarNearShift;
    const std::uint64_t currentWindow = q.bucket >> calendarNearShift;
    if (window == currentWindow) {
        append(q, q.near[k & nearMask], e);
        ++q.nearCount;
    } else if (window < currentWindow + calendarFarSlots) {
        append(q, q.far[window % calendarFarSlots], e);
        ++q.farCount;
    } else {
        if (q.overflow.count == 0 || window < q.overflowWindow)
            q.overflowWindow = window;
        append(q, q.overflow, e);
    }
}

void heapPush(CalendarQueue& q, EventQueueEntry e)
{
    EventQueueEntry* const heap = q.current;
    std::size_t i = q.heapSize++;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (heap[parent] < e)
            break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = e;
}

void heapPop(CalendarQueue& q)
{
    EventQueueEntry* const heap = q.current;
    const std::size_t n = --q.heapSize;
    const EventQueueEntry last = heap[n];
    std::size_t i = 0;
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n)
            break;
        if (child + 1 < n && heap[child + 1] < heap[child])
            ++child;
        if (last < heap[child])
            break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = last;
}

void setTop(CalendarQueue& q)
{
    const bool runEmpty = q.runBegin == q.size;
    q.topInHeap = q.heapSize > 0 && (runEmpty || q.current[0] < q.current[q.runBegin]);
    q.top = q.topInHeap ? q.current[0] : q.current[q.runBegin];
}

// With every entry in current[0 .. size), earliest the least of them, and
// base and width set: makes the bucket of the earliest entry the current
// one, files the entries of later buckets and sorts those of the current
// one into the run.
void distribute(CalendarQueue& q, EventQueueEntry earliest)
{
    q.aheadLeft = 0;
    q.heapSize = 0;
    q.nearCount = 0;
    q.farCount = 0;
    q.bucket = bucketOf(q, earliest);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < q.size; ++i) {
        const EventQueueEntry e = q.current[i];
        const std::uint64_t k = bucketOf(q, e);
        if (k <= q.bucket)
            q.current[kept++] = e;
        else
            place(q, e, k);
    }
    std::sort(q.current, q.current + kept);
    q.runBegin = q.size - kept;
    std::memmove(q.current + q.runBegin, q.current, kept * sizeof(EventQueueEntry));
    q.eventsSinceRebuild = 0;
    q.loads = 0;
    q.loadedEntries = 0;
}

// With every entry in current[0 .. size): bases the buckets on the
// earliest time and, when calibrate is set, takes the width from the mean
// time ahead of it: with every node one event ahead, numNodes events
// fall into that time, so a bucket of target / numNodes times it holds
// about the target count. The width stays when nothing can be told (all
// times equal or infinite). Then distributes.
void rebase(CalendarQueue& q, bool calibrate)
{
    const EventQueueEntry* const all = q.current;
    const std::size_t n = q.size;
    const EventQueueEntry earliest = *std::min_element(all, all + n);
    const double first = entryTime(earliest);
    if (std::isfinite(first)) {
        q.base = first;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double ahead = entryTime(all[i]) - first;
            if (std::isfinite(ahead))
                sum += ahead;
        }
        const double inverseWidth = static_cast<double>(n) * static_cast<double>(n) /
                                    (sum * static_cast<double>(calendarBucketTarget));
        if (calibrate && inverseWidth > 0 && std::isfinite(inverseWidth))
            q.inverseWidth = inverseWidth;
    }
    distribute(q, earliest);
}

// Moves the overflow entries of windows before window + farSlots to the
// far lists.
void pullOverflow(CalendarQueue& q, std::uint64_t window)
{
    CalendarList rest;
    std::uint64_t restWindow = 0;
    drain(q, q.overflow, [&](EventQueueEntry e) {
        const std::uint64_t w = bucketOf(q, e) >> calendarNearShift;
        if (w < window + calendarFarSlots) {
            append(q, q.far[w % calendarFarSlots], e);
            ++q.farCount;
        } else {
            if (rest.count == 0 || w < restWindow)
                restWindow = w;
            append(q, rest, e);
        }
    });
    q.overflow = rest;
    q.overflowWindow = restWindow;
}

// With the heap empty: gathers every entry into current and rebases.
void rebuild(CalendarQueue& q)
{
    std::size_t filled = 0;
    auto collect = [&](EventQueueEntry e) { q.current[filled++] = e; };
    for (std::uint64_t i = 0; i < calendarNearSlots; ++i)
        drain(q, q.near[i], collect);
    for (std::uint64_t i = 0; i < calendarFarSlots; ++i)
        drain(q, q.far[i], collect);
    drain(q, q.overflow, collect);
    // The collected entries fill current[0 .. runBegin), and the run lies
    // behind them: all entries are in current now.
    rebase(q, true);
    q.calibrated = true;
}

// Buckets up to this many entries are sorted by rank.
constexpr std::size_t rankSortLimit = 24;

// Sorts the entries of a bucket. A small one is sorted by rank: each
// entry's place is the number of entries less than it (they all differ,
// their node numbers do), counted without a branch, where a comparison
// sort would guess wrong about once for every entry, since the order in
// which the entries were filed is random.
void sortBucket(EventQueueEntry* entries, std::size_t count)
{
    if (count > rankSortLimit) {
        std::sort(entries, entries + count);
        return;
    }
    EventQueueEntry copy[rankSortLimit];
    std::copy(entries, entries + count, copy);
    for (std::size_t i = 0; i < count; ++i) {
        const EventQueueEntry e = copy[i];
        std::size_t rank = 0;
        for (std::size_t k = 0; k < count; ++k)
            rank += copy[k] < e ? 1 : 0;
        entries[rank] = e;
    }
}

// With the heap and the run empty: sorts the next non-empty bucket into
// the run.
void advance(CalendarQueue& q)
{
    q.heapSize = 0;
    q.runBegin = q.size;
    q.aheadLeft = 0;
    while (q.nearCount == 0) {
        if (q.farCount == 0 && q.overflow.count == 0)
            return; // nothing left (cannot happen while every node has an entry)
        std::uint64_t window = (q.bucket >> calendarNearShift) + 1;
        for (;;) {
            if (q.overflow.count != 0 && q.overflowWindow < window + calendarFarSlots)
                pullOverflow(q, window);
            if (q.far[window % calendarFarSlots].count != 0)
                break;
            window = q.farCount == 0 ? std::max(window + 1, q.overflowWindow) : window + 1;
        }
        // The bucket before the window's first, so that the search below
        // starts with that one.
        q.bucket = (window << calendarNearShift) - 1;
        CalendarList& list = q.far[window % calendarFarSlots];
        q.farCount -= list.count;
        q.nearCount += list.count;
        drain(q, list, [&](EventQueueEntry e) { append(q, q.near[bucketOf(q, e) & nearMask], e); });
    }
    do
        ++q.bucket;
    while (q.near[q.bucket & nearMask].count == 0);
    CalendarList& list = q.near[q.bucket & nearMask];
    const std::size_t count = list.count;
    q.nearCount -= count;
    q.runBegin = q.size - count;
    std::size_t filled = q.runBegin;
    drain(q, list, [&](EventQueueEntry e) { q.current[filled++] = e; });
    sortBucket(q.current + q.runBegin, count);
    // The bucket after this one, if it lies in this window, is handed out
    // for fetching while this one is worked through; its entries, and
    // those of the bucket after it, are fetched now, since the lists were
    // filled a window earlier.
    int found = 0;
    for (std::uint64_t k = q.bucket + 1; found < 2 && q.nearCount != 0 &&
                                         (k >> calendarNearShift) == (q.bucket >> calendarNearShift);
         ++k) {
        const CalendarList& next = q.near[k & nearMask];
        if (next.count == 0)
            continue;
        if (found++ == 0) {
            q.aheadChunk = next.head;
            q.aheadSlot = 0;
            q.aheadLeft = next.count;
        }
        prefetchLines(q.chunks + std::size_t{next.head} * calendarChunkEntries,
                      std::min(next.count, calendarChunkEntries) * sizeof(EventQueueEntry));
    }
    // The width is set from the times ahead once every node has had its
    // first event (until then they are all at the start), and a width far
    // off the intended one is mended by a rebuild: at once for a bucket
    // that is far too full, and after many events for buckets that hold
    // too few or too many on the whole. Each waits for a number of events
    // in proportion to the node count, so that the rebuilds cost O(1) per
    // event.
    ++q.loads;
    q.loadedEntries += count;
    const std::uint64_t target = calendarBucketTarget;
    if (2 * q.eventsSinceRebuild >= q.size &&
        (!q.calibrated || count > 8 * target ||
         (q.eventsSinceRebuild >= 4 * q.size &&
          (q.loadedEntries > 4 * target * q.loads || 4 * q.loadedEntries < target * q.loads))))
        rebuild(q);
}

} // namespace

namespace {

// The current entries, rounded up to whole cache lines so that the chunks
// after them start on one.
std::size_t currentEntriesFor(std::size_t n)
{
    constexpr std::size_t perLine = cacheLine / sizeof(EventQueueEntry);
    return (n + perLine - 1) / perLine * perLine;
}

} // namespace

std::size_t calendarQueueBytes(std::size_t n)
{
    // One block: the current entries, the chunks, their links, the lists.
    const std::size_t chunkCount = chunkCountFor(n);
    return (currentEntriesFor(n) + chunkCount * calendarChunkEntries) * sizeof(EventQueueEntry) +
           chunkCount * sizeof(std::uint32_t) +
           (calendarNearSlots + calendarFarSlots) * sizeof(CalendarList);
}

bool createEventQueue(CalendarQueue& q, int numNodes)
{
    q = CalendarQueue{};
    if (numNodes < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    const std::size_t chunkCount = chunkCountFor(n);
    const std::size_t lists = calendarNearSlots + calendarFarSlots;
    if (n > SIZE_MAX / 64 || chunkCount > UINT32_MAX)
        return false;
    const std::size_t entryBytes =
        (currentEntriesFor(n) + chunkCount * calendarChunkEntries) * sizeof(EventQueueEntry);
    void* block = allocateLarge(calendarQueueBytes(n));
    if (block == nullptr)
        return false;
    char* at = static_cast<char*>(block);
    q.block = block;
    q.size = n;
    q.current = reinterpret_cast<EventQueueEntry*>(at);
    q.chunks = q.current + currentEntriesFor(n);
    at += entryBytes;
    q.chunkNext = reinterpret_cast<std::uint32_t*>(at);
    at += chunkCount * sizeof(std::uint32_t);
    q.near = reinterpret_cast<CalendarList*>(at);
    q.far = q.near + calendarNearSlots;
    for (std::size_t i = 0; i < lists; ++i)
        q.near[i] = CalendarList{};
    for (std::size_t i = 0; i < chunkCount; ++i)
        q.chunkNext[i] = static_cast<std::uint32_t>(i + 1);
    q.freeChunk = 0;
    return true;
}

void releaseEventQueue(CalendarQueue& q)
{
    releaseLarge(q.block);
    q = CalendarQueue{};
}

void buildCalendarFromEntries(CalendarQueue& q)
{
    if (q.size == 0)
        return;
    // Until every node has had its first event, the width is one n-th of
    // the time from the earliest to the latest finite time (node 0's first
    // event is usually the only one after the start).
    double low = HUGE_VAL;
    double high = -HUGE_VAL;
    for (std::size_t i = 0; i < q.size; ++i) {
        const double t = entryTime(q.current[i]);
        if (std::isfinite(t)) {
            low = std::min(low, t);
            high = std::max(high, t);
        }
    }
    const double inverseWidth = static_cast<double>(q.size) /
                                ((high - low) * static_cast<double>(calendarBucketTarget));
    q.inverseWidth = inverseWidth > 0 && std::isfinite(inverseWidth) ? inverseWidth : 1;
    q.calibrated = false;
    rebase(q, false);
    setTop(q);
}

void replaceCalendarTop(CalendarQueue& q, EventQueueEntry entry)
{
    ++q.eventsSinceRebuild;
    if (q.topInHeap)
        heapPop(q);
    else
        ++q.runBegin;
    const std::uint64_t k = bucketOf(q, entry);
    if (k <= q.bucket) {
        // Within the current bucket: ahead of the whole run when it is the
        // earliest entry (a zero-length pause), in the heap otherwise.
        if (q.heapSize == 0 && (q.runBegin == q.size || entry < q.current[q.runBegin]))
            q.current[--q.runBegin] = entry;
        else
            heapPush(q, entry);
    } else {
        place(q, entry, k);
    }
    if (q.heapSize == 0 && q.runBegin == q.size)
        advance(q);
    setTop(q);
}

} // namespace scenario
