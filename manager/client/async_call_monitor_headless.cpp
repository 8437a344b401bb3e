/*
 * Runs an asynchronous call to its end without any window. Run subscribes this object as the
 * listener, then pumps the dispatcher queue until OnCompleted, which runs from that queue, marks
 * the call ended. Meanwhile Run polls the status when due and enforces the timeout. OnCompleted
 * keeps any failure as a clone, and Run rethrows it only after the subscription is gone.
 */
#include "manager/client/async_call_monitor_headless.h"

#include "manager/client/exception.h"

#include <algorithm>

HeadlessAsyncCallMonitor::HeadlessAsyncCallMonitor(platform::QueuedUiDispatcher& dispatcher)
    : HeadlessAsyncCallMonitor(dispatcher, Options{}) {}

HeadlessAsyncCallMonitor::HeadlessAsyncCallMonitor(platform::QueuedUiDispatcher& dispatcher, Options options)
    : dispatcher_(dispatcher), options_(options) {}

HeadlessAsyncCallMonitor::~HeadlessAsyncCallMonitor() = default;

void HeadlessAsyncCallMonitor::Run(IcAsyncCallStatus& activity) {
    using Clock = std::chrono::steady_clock;
    activity_ = &activity;
    completed_ = false;
    failure_.reset();
    std::unique_ptr<IcAsyncCallSubscription> subscription;
    try {
        subscription = activity.Subscribe(*this);
    } catch (...) {
        // Cleared so that OnCompleted ignores a completion that arrives for this failed run.
        activity_ = nullptr;
        throw;
    }

    bool polling = activity.HasProgress();
    if (options_.cancelAtStart) {
        polling = false;
        ++cancelRequests_;
        try {
            activity.Cancel();
        } catch (const Exception&) {
            // ignored, as the dialog does: the run simply waits for the call to end
        }
    }

    const Clock::time_point deadline = Clock::now() + options_.timeout;
    Clock::time_point nextPoll = Clock::now() + options_.pollInterval;
    while (!completed_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            subscription.reset();
            activity_ = nullptr;
            throw SimpleException("The call did not end within %lld ms.",
                                  static_cast<long long>(options_.timeout.count()));
        }
        const Clock::time_point until = polling ? std::min(deadline, nextPoll) : deadline;
        // Waits for one queued item, at most until the next poll or the deadline. Rounding up
        // keeps a sub-millisecond remainder from becoming a zero wait that would spin, and the max
        // guards against a time already past.
        dispatcher_.RunOne(std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                                    std::chrono::milliseconds(0)));
        if (completed_ || !polling || Clock::now() < nextPoll) continue;
        ++polls_;
        try {
            if (const auto status = activity.GetStatus()) statuses_.push_back(*status);
            nextPoll = Clock::now() + options_.pollInterval;
        } catch (const Exception&) {
            polling = false; // as the dialog: a failing poll ends polling, not the wait
        }
    }

    subscription.reset();
    activity_ = nullptr;
    if (failure_) {
        // Moved out first so that failure_ is empty for the next run before the clone is thrown
        // with its own type.
        const std::unique_ptr<Exception> failure = std::move(failure_);
        failure->Rethrow();
    }
}

void HeadlessAsyncCallMonitor::OnCompleted(HRESULT) {
    if (!activity_) return;
    try {
        // The listener's code is not used. IsCompleted raises the call's failure itself, and the
        // failure is cloned so that it lasts until Run rethrows it.
        activity_->IsCompleted();
    } catch (const Exception& failure) {
        failure_ = failure.Clone();
    }
    completed_ = true;
}
