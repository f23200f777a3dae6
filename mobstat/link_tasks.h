// A fixed set of worker threads for the link finder and the link
// statistics. Tasks run in the order they are handed in; a pool without
// workers runs each task at once on the calling thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace mobstat {

struct TaskPool {
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> tasks;
    bool stopping = false;
};

// The number of threads meant by a requested count (0: one per core).
unsigned resolveThreads(unsigned requested);

void startTaskPool(TaskPool& pool, unsigned workers);

// Queues `task`; the future is ready once it has run.
std::future<void> runTask(TaskPool& pool, std::function<void()> task);

// Runs what is queued, then joins the workers.
void stopTaskPool(TaskPool& pool);

} // namespace mobstat
