#include "event_queue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace scenario {

bool createEventQueue(EventQueue& q, int numNodes)
{
    q = EventQueue{};
    if (numNodes < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (n > (SIZE_MAX - cacheLine) / sizeof(EventQueueEntry))
        return false;
    // Whole lines, so that no entry straddles two.
    const std::size_t bytes = (n * sizeof(EventQueueEntry) + cacheLine - 1) / cacheLine * cacheLine;
    q.tree = static_cast<EventQueueEntry*>(std::aligned_alloc(cacheLine, bytes));
    return q.tree != nullptr;
}

void releaseEventQueue(EventQueue& q)
{
    std::free(q.tree);
    q = EventQueue{};
}

} // namespace scenario
