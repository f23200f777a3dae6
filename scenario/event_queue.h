// The scheduler's index: a 4-ary min-heap of (next time, node) pairs that
// yields nodes in exactly the order of a scan for the earliest next time,
// ties broken by node number. A node whose next time is undefined (NaN) is
// dropped and never yielded again.
//
// Layout: the four children of entry i are 4i+1 .. 4i+4, and the array is
// placed so that each such group fills one 64-byte cache line; a step down
// the heap then costs one line.
#pragma once

#include <cmath>
#include <cstddef>

namespace scenario {

struct EventQueueEntry {
    double time;
    int node;
};

constexpr int queueArity = 4;
constexpr std::size_t cacheLine = 64;
static_assert(sizeof(EventQueueEntry) * queueArity == cacheLine);

struct EventQueue {
    EventQueueEntry* heap = nullptr; // entry 0 is the earliest
    int size = 0;
    void* block = nullptr;           // what was allocated
};

bool createEventQueue(EventQueue& q, int capacity);
void releaseEventQueue(EventQueue& q);

// Hints that the line holding p will be read soon.
inline void prefetch(const void* p) { __builtin_prefetch(p); }

template <bool LowestNodeFirst>
inline bool comesBefore(const EventQueueEntry& a, const EventQueueEntry& b)
{
    // Evaluated without branches: which child is earliest is a coin toss.
    // -0.0 and 0.0 compare equal here.
    const bool byNode = LowestNodeFirst ? a.node < b.node : a.node > b.node;
    return (a.time < b.time) | ((a.time == b.time) & byNode);
}

// The earliest of the four entries of a full group.
template <bool LowestNodeFirst>
inline std::size_t earliestOfGroup(const EventQueueEntry* heap, std::size_t first)
{
    const std::size_t a = first + (comesBefore<LowestNodeFirst>(heap[first + 1], heap[first]) ? 1 : 0);
    const std::size_t b = first + 2 + (comesBefore<LowestNodeFirst>(heap[first + 3], heap[first + 2]) ? 1 : 0);
    return comesBefore<LowestNodeFirst>(heap[b], heap[a]) ? b : a;
}

// Puts the entry at index in order below it. The entry moved is usually
// late (a node's next time lies far behind the earliest), so the hole goes
// down to the bottom along the earliest children first, with no test
// against the moved entry, and the entry then climbs back the few steps
// it needs. Indexes are sizes: 4 * index + 1 overflows an int from 2^29
// nodes on.
template <bool LowestNodeFirst>
void siftDown(EventQueue& q, std::size_t index)
{
    EventQueueEntry* const heap = q.heap;
    const EventQueueEntry moved = heap[index];
    const std::size_t size = static_cast<std::size_t>(q.size);
    const std::size_t top = index;
    for (;;) {
        const std::size_t first = index * queueArity + 1;
        std::size_t best;
        if (first + queueArity <= size) {
            // The groups of the four children come next; fetch them now.
            const std::size_t grand = first * queueArity + 1;
            if (grand < size) {
                prefetch(heap + grand);
                prefetch(heap + grand + queueArity);
                prefetch(heap + grand + 2 * queueArity);
                prefetch(heap + grand + 3 * queueArity);
            }
            best = earliestOfGroup<LowestNodeFirst>(heap, first);
        } else if (first < size) {
            best = first;
            for (std::size_t c = first + 1; c < size; ++c)
                if (comesBefore<LowestNodeFirst>(heap[c], heap[best]))
                    best = c;
        } else {
            break;
        }
        heap[index] = heap[best];
        index = best;
    }
    while (index > top) {
        const std::size_t parent = (index - 1) / queueArity;
        if (!comesBefore<LowestNodeFirst>(moved, heap[parent]))
            break;
        heap[index] = heap[parent];
        index = parent;
    }
    heap[index] = moved;
}

// Fills the queue with every node whose next time is defined.
template <bool LowestNodeFirst>
void buildEventQueue(EventQueue& q, const double* nextTime, int numNodes)
{
    q.size = 0;
    for (int i = 0; i < numNodes; ++i)
        if (!std::isnan(nextTime[i]))
            q.heap[q.size++] = EventQueueEntry{nextTime[i], i};
    // The last entry with children is the parent of the last entry.
    if (q.size > 1)
        for (int i = (q.size - 2) / queueArity; i >= 0; --i)
            siftDown<LowestNodeFirst>(q, static_cast<std::size_t>(i));
}

// The node most likely to come after the top one (whose own next time is
// about to move on): the earliest of the top's children, or -1.
template <bool LowestNodeFirst>
inline int likelyNext(const EventQueue& q)
{
    if (q.size <= queueArity)
        return q.size > 1 ? q.heap[1].node : -1;
    return q.heap[earliestOfGroup<LowestNodeFirst>(q.heap, 1)].node;
}

// The top node's next time has changed: put it back in order, or drop it
// when the time is undefined.
template <bool LowestNodeFirst>
void rescheduleTop(EventQueue& q, double time)
{
    if (std::isnan(time)) {
        q.heap[0] = q.heap[--q.size];
        if (q.size == 0)
            return;
    } else {
        q.heap[0].time = time;
    }
    siftDown<LowestNodeFirst>(q, 0);
}

} // namespace scenario
