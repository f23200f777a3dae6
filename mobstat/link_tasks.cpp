/*
 * Workers sleep on one condition variable and share the queue and the stop flag under the pool's
 * mutex, while each task's future carries its completion or its exception back to the caller.
 */
#include "link_tasks.h"

namespace mobstat {

unsigned resolveThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
    // May be 0 where the count cannot be told.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

namespace {

void workLoop(TaskPool& pool)
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.wake.wait(lock, [&] { return pool.stopping || !pool.tasks.empty(); });
            // An empty queue here means `stopping` is set; testing the queue, not the flag, lets
            // queued tasks finish first.
            if (pool.tasks.empty())
                return;
            task = std::move(pool.tasks.front());
            pool.tasks.pop_front();
        }
        // Outside the lock, so that other workers can take tasks meanwhile.
        task();
    }
}

} // namespace

void startTaskPool(TaskPool& pool, unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i)
        pool.workers.emplace_back(workLoop, std::ref(pool));
}

std::future<void> runTask(TaskPool& pool, std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    // Taken before the move below empties `packaged`.
    std::future<void> done = packaged.get_future();
    if (pool.workers.empty()) {
        packaged();
        return done;
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.tasks.push_back(std::move(packaged));
    }
    pool.wake.notify_one();
    return done;
}

void stopTaskPool(TaskPool& pool)
{
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.wake.notify_all();
    for (std::thread& worker : pool.workers)
        worker.join();
    pool.workers.clear();
}

} // namespace mobstat
