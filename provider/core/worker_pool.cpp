/*
 * Runs submitted functions on detached threads that are created on demand. Submit queues the work
 * and starts a thread only when none is idle and fewer than maxThreads_ exist; otherwise it wakes
 * one waiting thread. Workers take work in order and end after idleTimeout_ without any. The
 * destructor sets stopping_ and waits until threads_ reaches zero.
 */
#include "provider/core/worker_pool.h"

#include <thread>

namespace provider {

// A limit of 0 is treated as 1.
WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleTimeout_(idleTimeout) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    available_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::Submit(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // The work is queued before the thread starts, so the new thread finds it at once.
    if (idle_ == 0 && threads_ < maxThreads_) {
        ++threads_;
        try {
            std::thread([this] { Worker(); }).detach();
        } catch (...) {
            --threads_;
            // If other threads exist, the work stays queued for them; only with no thread at all
            // is the exception passed on, and the work remains in the queue.
            if (threads_ == 0) throw;
        }
    } else {
        available_.notify_one();
    }
}

void WorkerPool::Worker() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
            }
            // Releases whatever the function captured before the lock is taken again.
            work = nullptr;
            lock.lock();
            continue;
        }
        // stopping_ is checked only once the queue is empty, so queued work still runs.
        if (stopping_) break;
        ++idle_;
        const bool woken = available_.wait_for(lock, idleTimeout_, [&] { return !queue_.empty() || stopping_; });
        --idle_;
        if (!woken) break;
    }
    --threads_;
    // Notified while the lock is held: the pool cannot be destroyed before this thread lets go.
    ended_.notify_all();
}

} // namespace provider
