// The scheduler's index: a 4-ary min-heap of (next time, node) pairs that
// yields nodes in exactly the order of a scan for the earliest next time,
// ties broken by node number. A node whose next time is undefined (NaN) is
// dropped and never yielded again.
#pragma once

#include <cmath>
#include <cstddef>

namespace scenario {

struct EventQueueEntry {
    double time;
    int node;
};

struct EventQueue {
    EventQueueEntry* heap = nullptr;
    int size = 0;
};

bool createEventQueue(EventQueue& q, int capacity);
void releaseEventQueue(EventQueue& q);

template <bool LowestNodeFirst>
inline bool comesBefore(const EventQueueEntry& a, const EventQueueEntry& b)
{
    if (a.time != b.time)
        return a.time < b.time; // -0.0 and 0.0 compare equal here
    return LowestNodeFirst ? a.node < b.node : a.node > b.node;
}

constexpr int queueArity = 4;

// Indexes are sizes: 4 * index + 1 overflows an int from 2^29 nodes on.
template <bool LowestNodeFirst>
void siftDown(EventQueue& q, std::size_t index)
{
    const EventQueueEntry moved = q.heap[index];
    const std::size_t size = static_cast<std::size_t>(q.size);
    for (;;) {
        const std::size_t first = index * queueArity + 1;
        if (first >= size)
            break;
        const std::size_t last = first + queueArity < size ? first + queueArity : size;
        std::size_t best = first;
        for (std::size_t c = first + 1; c < last; ++c)
            if (comesBefore<LowestNodeFirst>(q.heap[c], q.heap[best]))
                best = c;
        if (!comesBefore<LowestNodeFirst>(q.heap[best], moved))
            break;
        q.heap[index] = q.heap[best];
        index = best;
    }
    q.heap[index] = moved;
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
