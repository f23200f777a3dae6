#include "event_queue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace scenario {

bool createEventQueue(EventQueue& q, int capacity)
{
    q = EventQueue{};
    if (capacity < 1)
        return false;
    // Entry 0 sits at the end of the first line, so that entries 1 .. 4,
    // 5 .. 8, ... each fill a line.
    constexpr std::size_t lead = queueArity - 1;
    const std::size_t n = static_cast<std::size_t>(capacity) + lead;
    if (n > SIZE_MAX / sizeof(EventQueueEntry) - cacheLine)
        return false;
    std::size_t bytes = n * sizeof(EventQueueEntry);
    bytes = (bytes + cacheLine - 1) / cacheLine * cacheLine;
    q.block = std::aligned_alloc(cacheLine, bytes);
    if (q.block == nullptr)
        return false;
    q.heap = static_cast<EventQueueEntry*>(q.block) + lead;
    return true;
}

void releaseEventQueue(EventQueue& q)
{
    std::free(q.block);
    q = EventQueue{};
}

} // namespace scenario
