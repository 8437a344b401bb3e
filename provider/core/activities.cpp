/*
 * Holds each call's cancellation flag and latest progress, plus a table that finds running calls
 * by identifier. A CallState guards both with one mutex, and its condition variable wakes SleepFor
 * as soon as RequestCancel runs.
 */
#include "provider/core/activities.h"

#include <algorithm>

namespace provider {

void CallState::RequestCancel() {
    std::lock_guard lock(mutex_);
    cancel_ = true;
    cancelled_.notify_all();
}

bool CallState::IsCancelled() const {
    std::lock_guard lock(mutex_);
    return cancel_;
}

bool CallState::SleepFor(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, which is true once cancelled. Negating it gives
    // false on cancellation and true when the full duration passes.
    return !cancelled_.wait_for(lock, duration, [&] { return cancel_; });
}

void CallState::ReportProgress(std::string description, std::optional<int> percent) {
    if (percent) percent = std::clamp(*percent, 0, 100);
    std::lock_guard lock(mutex_);
    status_ = ActivityStatus{std::move(description), percent};
}

std::optional<ActivityStatus> CallState::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string ActivityTable::Normalise(const std::string& id) {
    std::string key = id;
    for (char& c : key) {
        // Only ASCII letters are folded, so "ab-c" and "AB-C" share one entry.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

bool ActivityTable::Register(const std::string& id, std::shared_ptr<CallState> state) {
    std::lock_guard lock(mutex_);
    return activities_.emplace(Normalise(id), std::move(state)).second;
}

void ActivityTable::Unregister(const std::string& id, const CallState* state) {
    std::lock_guard lock(mutex_);
    const auto found = activities_.find(Normalise(id));
    // Comparing the pointer stops an earlier call that finishes late from removing a later call
    // registered under the same identifier.
    if (found != activities_.end() && found->second.get() == state) activities_.erase(found);
}

std::shared_ptr<CallState> ActivityTable::Find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = activities_.find(Normalise(id));
    return found == activities_.end() ? nullptr : found->second;
}

} // namespace provider
