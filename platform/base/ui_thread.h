#pragma once

// The one way to hand work to the user-interface thread. The Qt host installs a dispatcher that
// queues a call on the Qt main thread; tests and headless tools install a QueuedUiDispatcher and
// pump it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

using UiTask = std::function<void()>;

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    /// Queues `task` to run on the user-interface thread; callable from any thread.
    virtual void Post(UiTask task) = 0;
    /// True on the thread that runs the posted tasks.
    virtual bool IsUiThread() const = 0;
};

/// Installs the process's dispatcher (not owned; null uninstalls). Tasks posted while none is
/// installed are dropped.
void SetUiDispatcher(UiDispatcher* dispatcher);
UiDispatcher* CurrentUiDispatcher();
/// Posts through the installed dispatcher; returns false when none is installed.
bool PostToUiThread(UiTask task);

/// A dispatcher whose tasks run when its owner pumps it; the pumping thread is the UI thread.
class QueuedUiDispatcher final : public UiDispatcher {
public:
    QueuedUiDispatcher();
    void Post(UiTask task) override;
    bool IsUiThread() const override;

    /// Runs every task queued so far (and those they queue); returns how many ran.
    std::size_t RunPending();
    /// Waits up to `timeout` for a task, runs it, and returns whether one ran.
    bool RunOne(std::chrono::milliseconds timeout);
    /// Pumps until `done` is true or `timeout` passes; returns `done()`.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<UiTask> tasks_;
};

} // namespace platform
