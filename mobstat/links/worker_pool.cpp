/*
 * Runs tasks on threads that share one queue, guarded by a mutex and a condition variable. A task
 * is wrapped so that its end or its exception reaches the caller through a future. Stopping lets
 * the workers empty the queue before they are joined, so queued futures still become ready.
 */
#include "worker_pool.h"

#include <system_error>

namespace mobstat {

unsigned resolveThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::work()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // Empty after the wait means the pool is stopping.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so that other workers can take tasks meanwhile.
        task();
    }
}

void WorkerPool::start(unsigned workers)
{
    try {
        workers_.reserve(workers_.size() + workers);
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back(&WorkerPool::work, this);
    } catch (...) {
        stop();
        // Every worker is joined by now; left true, the flag would make workers of a later start
        // leave at once.
        stopping_ = false;
        throw;
    }
}

bool WorkerPool::startFor(unsigned requested, std::string& error)
{
    const unsigned count = resolveThreads(requested);
    if (count <= 1)
        return true;
    try {
        start(count);
    } catch (const std::system_error& e) {
        error = "cannot start " + std::to_string(count) + " threads for the link analysis (" + e.code().message() +
                "); give fewer with --threads";
        return false;
    }
    return true;
}

bool WorkerPool::takeHelper()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With 4 workers the fifth helper is refused; without workers, the first is.
    if (helpers_ >= workers_.size())
        return false;
    ++helpers_;
    return true;
}

void WorkerPool::releaseHelper()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (helpers_ > 0)
        --helpers_;
}

std::future<void> WorkerPool::run(std::function<void()> task, bool urgent)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    if (workers_.empty()) {
        packaged();
        return done;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Urgent tasks still waiting come out newest first: 0, 1, 2 handed in leave as 2, 1, 0.
        if (urgent)
            tasks_.push_front(std::move(packaged));
        else
            tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

void WorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker about to sleep could miss the wake-up and never be
        // joined.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

} // namespace mobstat
