#include "event_queue.h"

#include "large_block.h"

#include <cstddef>
#include <cstdint>

namespace scenario {

bool createEventQueue(EventQueue& q, int numNodes)
{
    q = EventQueue{};
    if (numNodes < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (n > (SIZE_MAX - cacheLine) / sizeof(EventQueueEntry))
        return false;
    // Aligned to whole lines, so that no entry straddles two.
    q.tree = static_cast<EventQueueEntry*>(allocateLarge(n * sizeof(EventQueueEntry)));
    return q.tree != nullptr;
}

void releaseEventQueue(EventQueue& q)
{
    releaseLarge(q.tree);
    q = EventQueue{};
}

} // namespace scenario
