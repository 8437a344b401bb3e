#pragma once

// A monitor without windows, for tests: it waits for the call by pumping the test's
// user-interface queue and does what the progress dialog does, only without showing it: it polls
// the status of calls that report progress (until a poll fails or cancellation was asked for),
// asks for cancellation when told to (a failing request is ignored), and raises the call's
// failure from Run.

#include "manager/client/async_call_monitor.h"
#include "platform/base/ui_thread.h"

#include <chrono>
#include <memory>
#include <vector>

class Exception;

class HeadlessAsyncCallMonitor final : public IcAsyncCallMonitor, private IcAsyncCallNotify {
public:
    struct Options {
        /// Between two status polls.
        std::chrono::milliseconds pollInterval{1000};
        /// Ask for cancellation as soon as the run starts (as a user pressing Cancel at once).
        bool cancelAtStart = false;
        /// A call that has not ended by then makes Run raise SimpleException
        /// "The call did not end within %lld ms." (the call is left running).
        std::chrono::milliseconds timeout{30000};
    };

    /// `dispatcher` is the installed user-interface dispatcher, pumped on the calling thread;
    /// not owned.
    explicit HeadlessAsyncCallMonitor(platform::QueuedUiDispatcher& dispatcher);
    HeadlessAsyncCallMonitor(platform::QueuedUiDispatcher& dispatcher, Options options);
    ~HeadlessAsyncCallMonitor() override;

    void Run(IcAsyncCallStatus& activity) override;

    /// Every status the polls returned, over all runs, in order.
    const std::vector<ActivityStatus>& Statuses() const { return statuses_; }
    /// How many status polls were made (answered, empty or failed).
    int Polls() const { return polls_; }
    /// How many cancellation requests were made.
    int CancelRequests() const { return cancelRequests_; }

private:
    void OnCompleted(HRESULT hr) override;

    platform::QueuedUiDispatcher& dispatcher_;
    Options options_;
    IcAsyncCallStatus* activity_ = nullptr;
    bool completed_ = false;
    std::unique_ptr<Exception> failure_;
    std::vector<ActivityStatus> statuses_;
    int polls_ = 0;
    int cancelRequests_ = 0;
};
