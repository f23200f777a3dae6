// The scheduler's index for large node counts: a calendar queue. It yields
// the nodes in exactly the order of the tournament tree (event_queue.h),
// since every comparison it makes is one of the same 128-bit entries; the
// buckets only decide which entries are compared at all.
//
// Time is cut into buckets of equal width, numbered from a base time on.
// The entries of the current bucket are sorted into a run, and those that
// arrive in it later (a pause or leg so short that it ends in the same
// bucket) go to a small binary heap beside it; the earliest node is the
// lesser of the two fronts. Later buckets are unsorted lists: the near
// ones, those of the current window of nearSlots buckets, one list each;
// the windows after it one list per window (farSlots of them, a ring);
// anything beyond in one overflow list. When the current bucket runs dry,
// the next non-empty near bucket is sorted into the run; when the window
// runs dry, the next window's list is spread over the near buckets. Each
// entry is thus moved a few times and sorted once among the few of its
// bucket, wherever its time lies, and what an event touches stays within
// a few cache-resident list ends instead of a path through a large tree.
//
// The bucket width adapts to the run: once every node has had its first
// event, and again when a bucket is loaded with far more entries than
// intended or the buckets hold far too few or too many on the whole, the
// queue rebuilds itself with a width taken from the mean time ahead of
// the entries (at most once per numNodes / 2 events, so the rebuilds cost
// O(1) per event).
#pragma once

#include "event_queue.h"

#include <cstddef>
#include <cstdint>

namespace scenario {

// An unsorted list of entries in chunks from the queue's pool.
struct CalendarList {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t count = 0;
};

struct CalendarQueue {
    std::size_t size = 0;             // the number of nodes
    EventQueueEntry* current = nullptr; // size entries: the heap at the front, the run at the back
    std::size_t heapSize = 0;
    std::size_t runBegin = 0;         // the run is current[runBegin .. size)
    EventQueueEntry top = 0;          // the earliest entry, still held in the heap or the run
    bool topInHeap = false;
    // The entries of the bucket after the current one not yet handed out
    // by nodeToFetch: where the next one is, and how many are left.
    std::uint32_t aheadChunk = 0;
    std::uint32_t aheadSlot = 0;
    std::uint32_t aheadLeft = 0;

    double base = 0;                  // bucket k holds times from base + k / inverseWidth on
    double inverseWidth = 1;
    std::uint64_t bucket = 0;         // the current bucket's number

    EventQueueEntry* chunks = nullptr; // chunkEntries entries per chunk
    std::uint32_t* chunkNext = nullptr;
    std::uint32_t freeChunk = 0;
    CalendarList* near = nullptr;     // nearSlots lists
    CalendarList* far = nullptr;      // farSlots lists, one per window
    CalendarList overflow;
    std::uint64_t overflowWindow = 0; // the earliest window in the overflow list
    std::size_t nearCount = 0;        // entries in the near lists
    std::size_t farCount = 0;         // entries in the far lists

    bool calibrated = false;          // the width has been set from the times ahead
    std::uint64_t eventsSinceRebuild = 0;
    std::uint64_t loads = 0;          // buckets sorted into the run since then
    std::uint64_t loadedEntries = 0;  // and the entries they held
    void* block = nullptr;
};

constexpr unsigned calendarNearShift = 10;
constexpr std::uint64_t calendarNearSlots = std::uint64_t{1} << calendarNearShift;
constexpr std::uint64_t calendarFarSlots = 4096;
constexpr std::uint32_t calendarChunkEntries = 32;
// The entries a bucket is meant to hold.
constexpr std::size_t calendarBucketTarget = 8;

// The bytes a calendar queue for numNodes nodes takes.
std::size_t calendarQueueBytes(std::size_t numNodes);

// The same names as the tree's, so that code can be written for either.
bool createEventQueue(CalendarQueue& q, int numNodes);
void releaseEventQueue(CalendarQueue& q);

// Fills the queue from the entries of all nodes, put in current[0 .. size)
// in any order (they are rearranged).
void buildCalendarFromEntries(CalendarQueue& q);
// Takes the earliest entry out and puts entry in; sets the new top.
void replaceCalendarTop(CalendarQueue& q, EventQueueEntry entry);

// Fills the queue from every node's next time, timeOf(i) for node i.
template <bool LowestNodeFirst, class TimeOf>
void buildEventQueueFrom(CalendarQueue& q, TimeOf timeOf, int numNodes)
{
    const std::size_t n = numNodes > 0 ? static_cast<std::size_t>(numNodes) : 0;
    q.size = n;
    for (std::size_t i = 0; i < n; ++i)
        q.current[i] = queueEntry<LowestNodeFirst>(timeOf(i), static_cast<int>(i));
    buildCalendarFromEntries(q);
}

template <bool LowestNodeFirst>
void buildEventQueue(CalendarQueue& q, const double* nextTime, int numNodes)
{
    buildEventQueueFrom<LowestNodeFirst>(q, [nextTime](std::size_t i) { return nextTime[i]; },
                                         numNodes);
}

template <bool LowestNodeFirst>
inline int earliestNode(const CalendarQueue& q)
{
    return queueNode<LowestNodeFirst>(q.top);
}

template <bool LowestNodeFirst>
inline void rescheduleTop(CalendarQueue& q, double time)
{
    replaceCalendarTop(q, queueEntry<LowestNodeFirst>(time, earliestNode<LowestNodeFirst>(q)));
}

// The next node of the bucket after the current one, one after the other
// while the current one is worked through, so that their table entries
// can be fetched in time; -1 when they have all been handed out.
template <bool LowestNodeFirst>
inline int nodeToFetch(CalendarQueue& q)
{
    if (q.aheadLeft == 0)
        return -1;
    const EventQueueEntry e = q.chunks[std::size_t{q.aheadChunk} * calendarChunkEntries + q.aheadSlot];
    if (--q.aheadLeft != 0 && ++q.aheadSlot == calendarChunkEntries) {
        q.aheadSlot = 0;
        q.aheadChunk = q.chunkNext[q.aheadChunk];
    }
    return queueNode<LowestNodeFirst>(e);
}

} // namespace scenario
