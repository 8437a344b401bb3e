/*
 * Keeps one process-wide dispatcher pointer in an atomic so any thread can post through it, and
 * provides QueuedUiDispatcher, a mutex-guarded task queue drained by whoever pumps it.
 */
#include "platform/base/ui_thread.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<UiDispatcher*> installed{nullptr};
}

void SetUiDispatcher(UiDispatcher* dispatcher) { installed.store(dispatcher); }

UiDispatcher* CurrentUiDispatcher() { return installed.load(); }

bool PostToUiThread(UiTask task) {
    UiDispatcher* dispatcher = installed.load();
    if (!dispatcher) return false;
    dispatcher->Post(std::move(task));
    return true;
}

// IsUiThread compares against the constructing thread, so create the dispatcher on the thread that
// will pump it.
QueuedUiDispatcher::QueuedUiDispatcher() : owner_(std::this_thread::get_id()) {}

void QueuedUiDispatcher::Post(UiTask task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
}

bool QueuedUiDispatcher::IsUiThread() const { return std::this_thread::get_id() == owner_; }

std::size_t QueuedUiDispatcher::RunPending() {
    std::size_t ran = 0;
    while (RunOne(std::chrono::milliseconds(0))) ++ran;
    return ran;
}

bool QueuedUiDispatcher::RunOne(std::chrono::milliseconds timeout) {
    UiTask task;
    {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // The task runs after the lock is released, so it may Post again without deadlocking.
    task();
    return true;
}

bool QueuedUiDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        // Waits are capped at 20 ms so done is rechecked even when no task arrives; a zero timeout
        // returns done() without running anything.
        RunOne(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                        std::chrono::milliseconds(20)));
    }
    return true;
}

} // namespace platform
