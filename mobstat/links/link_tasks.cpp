/*
 * Runs queued tasks on a fixed set of threads that share one queue, guarded by a mutex and a
 * condition variable. A pool without workers runs each task on the calling thread, so callers use
 * runTask the same way in both cases and wait on the future it returns.
 */
#include "link_tasks.h"

#include <system_error>

namespace mobstat {

unsigned resolveThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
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
            // Checking the queue rather than the stop flag lets the workers finish all queued
            // tasks before they exit.
            if (pool.tasks.empty())
                return;
            task = std::move(pool.tasks.front());
            pool.tasks.pop_front();
        }
        // Runs unlocked; an exception from the task lands in its future, not in this thread.
        task();
    }
}

} // namespace

TaskPool::~TaskPool() { stopTaskPool(*this); }

void startTaskPool(TaskPool& pool, unsigned workers)
{
    try {
        pool.workers.reserve(workers);
        for (unsigned i = 0; i < workers; ++i)
            pool.workers.emplace_back(workLoop, std::ref(pool));
    } catch (...) {
        // Threads already started must be joined, since destroying a joinable std::thread
        // terminates the program.
        stopTaskPool(pool);
        pool.stopping = false;
        throw;
    }
}

bool startWorkers(TaskPool& pool, unsigned requested, std::string& error)
{
    const unsigned count = resolveThreads(requested);
    if (count <= 1)
        return true;
    try {
        startTaskPool(pool, count);
    } catch (const std::system_error& e) {
        error = "cannot start " + std::to_string(count) + " threads for the link analysis (" + e.code().message() +
                "); give fewer with --threads";
        return false;
    }
    return true;
}

std::future<void> runTask(TaskPool& pool, std::function<void()> task, bool urgent)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    if (pool.workers.empty()) {
        packaged();
        return done;
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        // Among waiting urgent tasks the newest runs first.
        if (urgent)
            pool.tasks.push_front(std::move(packaged));
        else
            pool.tasks.push_back(std::move(packaged));
    }
    pool.wake.notify_one();
    return done;
}

void stopTaskPool(TaskPool& pool)
{
    {
        // Under the lock, the flag cannot change between a worker's check and its wait, which
        // would lose the wakeup.
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.wake.notify_all();
    for (std::thread& worker : pool.workers)
        worker.join();
    pool.workers.clear();
}

} // namespace mobstat
