/*
 * Starts provider methods as asynchronous calls tagged with a fresh activity identifier.
 * RemoteActivityCore keeps the connection, activity class and call result needed to poll,
 * subscribe to, query and cancel that activity afterwards.
 */
#include "manager/client/remote_activity.h"

#include "manager/client/wmi_context.h"
#include "manager/client/wmi_result_check.h"
#include "platform/base/guid.h"
#include "platform/base/win32_error.h"

#include <chrono>
#include <system_error>

std::string NewActivityId() {
    try {
        return platform::GuidToString(platform::CreateGuid());
    } catch (const std::system_error& error) {
        // A failure to create the GUID arrives as a std::system_error holding an errno value,
        // which is converted to a Win32 error and then to an HRESULT.
        throw ComException(HResultFromWin32(platform::Win32ErrorFromErrno(error.code().value())), nullptr,
                           "Cannot create GUID");
    }
}

WMICallResult StartActivityCall(WMIConnection& connection, std::string_view path, std::string_view method,
                                const WMIObject& in, const std::string& activityId) {
    // The identifier travels only in the call context; the same value is later sent as `Id` to
    // GetStatus and Cancel.
    WMIContext context;
    context.SetValue(std::string(kActivityIdContextValue), activityId);
    return connection.ExecMethodAsync(path, method, in, context);
}

RemoteActivityCore::RemoteActivityCore(WMIConnection& connection, IcWMIClassRef& activityClass,
                                       std::string activityId, WMICallResult callResult, bool hasProgress)
    : connection_(&connection),
      activityClass_(&activityClass),
      activityId_(std::move(activityId)),
      callResult_(std::move(callResult)),
      hasProgress_(hasProgress) {}

bool RemoteActivityCore::IsCompleted() const {
    // A zero timeout makes this a poll: WBEM_S_TIMEDOUT means the call is still running, and any
    // other success means it is done.
    const HRESULT hr = callResult_.GetCallStatus(std::chrono::milliseconds(0));
    if (hr == WBEM_S_TIMEDOUT) return false;
    if (FAILED(hr)) {
        // The status code alone has lost the provider's explanation; the result carries it.
        callResult_.GetResultObject();
        // Reached only if GetResultObject returned without raising, and falls back to raising from
        // the bare status.
        CheckWMIResult(hr);
    }
    return true;
}

std::unique_ptr<IcAsyncCallSubscription> RemoteActivityCore::Subscribe(IcAsyncCallNotify& listener) const {
    return SubscribeToCallResult(callResult_, listener);
}

WMIObject RemoteActivityCore::ActivityParameters(std::string_view method) {
    WMIObject in = activityClass_->GetClass().GetMethodParameters(method);
    in.SetString("Id", activityId_);
    return in;
}

std::optional<ActivityStatus> RemoteActivityCore::GetStatus() {
    // GetStatus is called on the Tessaro_Activity class and finds the activity by the `Id` that
    // ActivityParameters writes.
    const WMIObject out = connection_->ExecMethod(kActivityClass, "GetStatus", ActivityParameters("GetStatus"));
    if (out.IsNull("ReturnValue")) return std::nullopt;
    const WMIObject status = out.GetObject("ReturnValue");
    return ActivityStatus{status.GetOptionalString("StatusDescription").value_or(std::string()),
                          status.GetOptionalInt32("PercentComplete").value_or(-1)};
}

void RemoteActivityCore::Cancel() { connection_->ExecMethod(kActivityClass, "Cancel", ActivityParameters("Cancel")); }
