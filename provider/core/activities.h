#pragma once

// The state of running method calls: a cancellation flag every handler can watch, and the
// progress that long methods report. A call made asynchronously with the context value
// "ActivityId" is also listed in the ActivityTable under that identifier, so that
// Tessaro_Activity.GetStatus and Cancel reach it from any connection while it runs.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace provider {

struct ActivityStatus {
    std::string description;
    /// 0 to 100, or nothing when the progress cannot be measured.
    std::optional<int> percent;
};

class CallState {
public:
    void RequestCancel();
    bool IsCancelled() const;
    /// Waits up to `duration`; returns false at once when the call is (or becomes) cancelled.
    bool SleepFor(std::chrono::milliseconds duration) const;

    /// Records the latest status; a percentage is clamped to 0..100.
    void ReportProgress(std::string description, std::optional<int> percent);
    /// The latest status, or nothing before the first report.
    std::optional<ActivityStatus> Status() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cancelled_;
    bool cancel_ = false;
    std::optional<ActivityStatus> status_;
};

class ActivityTable {
public:
    /// Lists a call under `id`; false when another running call holds that identifier.
    bool Register(const std::string& id, std::shared_ptr<CallState> state);
    /// Removes the entry when it still belongs to `state`.
    void Unregister(const std::string& id, const CallState* state);
    /// The running call of that identifier (compared without regard to case), or null.
    std::shared_ptr<CallState> Find(const std::string& id) const;

private:
    static std::string Normalise(const std::string& id);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CallState>> activities_;
};

} // namespace provider
