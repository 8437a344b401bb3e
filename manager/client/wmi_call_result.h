#pragma once

// The outcome of an asynchronous provider method call (WMIConnection::ExecMethodAsync): polled
// with a zero timeout on the user-interface thread, or waited on by a worker thread.

#include "manager/client/wmi_object.h"
#include "platform/base/hresult.h"
#include "platform/wmi/services.h"

#include <chrono>
#include <memory>

class WMICallResult {
public:
    /// Waits without limit.
    static constexpr std::chrono::milliseconds kInfinite{-1};

    /// Empty: every operation raises ComException(E_POINTER).
    WMICallResult() = default;
    explicit WMICallResult(std::shared_ptr<platform::wmi::CallResult> result) : result_(std::move(result)) {}

    bool IsEmpty() const { return !result_; }

    /// Waits up to `timeout` (zero polls, kInfinite waits as long as it takes) and tells whether
    /// the call has ended.
    bool Wait(std::chrono::milliseconds timeout) const;

    /// The call's status without raising: WBEM_S_TIMEDOUT while it still runs after `timeout`,
    /// S_OK when it ended well, else its failure code (RPC_E_DISCONNECTED when the connection
    /// broke first). For a worker thread that hands the outcome to the user-interface thread;
    /// copies of a WMICallResult may be used on different threads at once.
    HRESULT GetCallStatus(std::chrono::milliseconds timeout) const;

    /// The out-parameters of a call that ended well. A failed call is raised through
    /// CheckWMIResult (a WMIClientException when the provider explained it); a call that is
    /// still running raises ComException(WBEM_E_INVALID_OPERATION).
    WMIObject GetResultObject() const;

private:
    platform::wmi::CallResult& Checked() const;

    std::shared_ptr<platform::wmi::CallResult> result_;
};
