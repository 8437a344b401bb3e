#pragma once

// Threads that run the provider's calls. The pool grows when every thread is busy (up to a
// limit, after which work waits in order) and idle threads end after a while, so a burst of
// long calls neither blocks short ones nor leaves threads behind.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace provider {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads = 128, std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
    /// Waits for the work already submitted, then for the threads to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues work. The work must not throw (an exception is dropped).
    void Submit(std::function<void()> work);

private:
    void Worker();

    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleTimeout_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace provider
