#include "event_queue.h"

#include <cstddef>
#include <cstdlib>

namespace scenario {

bool createEventQueue(EventQueue& q, int capacity)
{
    q = EventQueue{};
    q.heap = static_cast<EventQueueEntry*>(
        std::malloc(static_cast<std::size_t>(capacity) * sizeof(EventQueueEntry)));
    return q.heap != nullptr;
}

void releaseEventQueue(EventQueue& q)
{
    std::free(q.heap);
    q = EventQueue{};
}

} // namespace scenario
