// The worker threads of the link analysis: one pool for the whole run,
// shared by the link finders and the link statistics of every range, so
// that --threads is the number of workers the run has. Tasks run in the
// order they are handed in, an urgent one before those waiting; a pool
// without workers runs each task at once on the calling thread. No task
// waits for another, so sharing the pool cannot deadlock: only the
// thread that hands the tasks in waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mobstat {

// The number of threads meant by a requested count (0: one per core).
unsigned resolveThreads(unsigned requested);

class WorkerPool {
public:
    // A pool without workers: every task runs on the calling thread.
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is still queued, then joins the workers.
    ~WorkerPool();

    // Starts `workers` threads. If the system cannot start them all,
    // stops those it started and throws std::system_error.
    void start(unsigned workers);

    // The workers a run asks for with `requested` (0: one per core; 1:
    // none, all on the calling thread). Returns false with `error` set
    // ("cannot start N threads ...") when the system cannot start them.
    bool startFor(unsigned requested, std::string& error);

    // Queues `task` (before the waiting ones if `urgent`); the future is
    // ready once it has run.
    std::future<void> run(std::function<void()> task, bool urgent = false);

    // The worker threads (0: the tasks run on the calling thread).
    std::size_t size() const { return workers_.size(); }

    // A thread of its own that a user of the pool may start beside the
    // workers (a range's statistics: the thread that adds its events):
    // at most as many as there are workers in the whole run, so that many
    // ranges do not cost a thread, its stack and its heap each. Returns
    // false when they are all taken; a slot taken is given back with
    // releaseHelper once its thread has ended.
    bool takeHelper();
    void releaseHelper();

private:
    void work();
    void stop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
    std::size_t helpers_ = 0;
};

// Runs task(k) for every k below `count` on the pool, ahead of the work
// waiting, and waits for all of them before it passes on the first
// failure (no room, say): a task still running must not outlive what it
// works on, the caller's locals.
template <typename Task>
void runEach(WorkerPool& pool, std::size_t count, const Task& task)
{
    // One task is the caller's own: the caller would only wait for it.
    if (count == 1) {
        task(0);
        return;
    }
    std::vector<std::future<void>> done(count);
    auto waitAll = [&] {
        for (std::future<void>& d : done)
            if (d.valid())
                d.wait();
    };
    try {
        for (std::size_t k = 0; k < count; ++k)
            done[k] = pool.run([&task, k] { task(k); }, true);
    } catch (...) {
        waitAll();
        throw;
    }
    waitAll();
    for (std::future<void>& d : done)
        d.get();
}

} // namespace mobstat
