#pragma once

// Asynchronous provider calls as the console sees them: a call that runs on the server while the
// user-interface thread stays responsive, can be polled, asked for its status and cancelled, and
// tells a listener on the user-interface thread when it has ended.

#include "manager/client/wmi_call_result.h"
#include "platform/base/hresult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// What the server reports about a running activity.
struct ActivityStatus {
    std::string description;
    /// 0 to 100, or -1 when the progress is not measurable.
    std::int32_t percent = -1;

    friend bool operator==(const ActivityStatus&, const ActivityStatus&) = default;
};

/// Told once when a call has ended.
class IcAsyncCallNotify {
public:
    virtual ~IcAsyncCallNotify() = default;
    /// Called on the user-interface thread with the call's final code (S_OK when it ended well).
    virtual void OnCompleted(HRESULT hr) = 0;
};

/// A listener's attachment to a call. Destroying it (on the user-interface thread) detaches the
/// listener: a completion that arrives later is dropped.
class IcAsyncCallSubscription {
public:
    virtual ~IcAsyncCallSubscription() = default;
};

/// A running or ended asynchronous call. Used on the user-interface thread.
class IcAsyncCallStatus {
public:
    virtual ~IcAsyncCallStatus() = default;
    /// Polls without waiting: false while the call runs; once it has ended, raises its failure
    /// (a WMIClientException when the provider explained it) or returns true.
    virtual bool IsCompleted() = 0;
    /// Attaches `listener` (not owned; it must outlive the subscription), which is told once, on
    /// the user-interface thread, when the call ends. Raises when the waiting cannot be started.
    virtual std::unique_ptr<IcAsyncCallSubscription> Subscribe(IcAsyncCallNotify& listener) = 0;
    /// Whether the server keeps an activity for this call that can be asked for status and
    /// cancelled.
    virtual bool HasProgress() const = 0;
    /// The activity's status; empty when the server has nothing to report. Raises the failure of
    /// the status call.
    virtual std::optional<ActivityStatus> GetStatus() = 0;
    /// Asks the server to stop the activity; the call still ends through its own outcome
    /// (normally a cancellation failure). Raises the failure of the request.
    virtual void Cancel() = 0;
};

/// An asynchronous call with a result of type T (void for none).
template <class T>
class IcAsyncCall : public IcAsyncCallStatus {
public:
    /// The method's result, read from its out-parameters once the call has ended well. Raises
    /// the call's failure, or ComException(WBEM_E_INVALID_OPERATION) while it still runs.
    virtual T GetResult() = 0;
};

/// Waits for `callResult` on a worker thread and tells `listener` on the user-interface thread
/// (platform::PostToUiThread) with the call's final code: its failure code, or the code of a
/// failed wait. Must be called on the user-interface thread. Raises ComException(E_UNEXPECTED)
/// when no user-interface dispatcher is installed (no outcome could ever be delivered), and
/// Win32Exception with an empty context when the worker thread cannot be started.
std::unique_ptr<IcAsyncCallSubscription> SubscribeToCallResult(const WMICallResult& callResult,
                                                               IcAsyncCallNotify& listener);
