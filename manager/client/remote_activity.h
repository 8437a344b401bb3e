#pragma once

// Long provider methods run as server-side activities. Starting one:
//   1. a new activity identifier (a GUID in registry form with braces, NewActivityId);
//   2. a WMIContext with "ActivityId" = that identifier;
//   3. WMIConnection::ExecMethodAsync with the filled in-parameters and the context;
//   4. a CRemoteActivity<T> over the call result (StartRemoteActivity does all four).
// The activity's status and cancellation go through the static methods GetStatus and Cancel of
// Tessaro_Activity with `Id` = the identifier; the method's own outcome arrives through the call
// result.

#include "manager/client/async_call.h"
#include "manager/client/exception.h"
#include "manager/client/wmi_call_result.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_connection.h"
#include "manager/client/wmi_object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

/// The provider class that reports on and cancels activities.
inline constexpr std::string_view kActivityClass = "Tessaro_Activity";
/// The context value that names the activity of an asynchronous call.
inline constexpr std::string_view kActivityIdContextValue = "ActivityId";

/// A new activity identifier, e.g. {06622D85-6856-4460-8DE1-A81921B41C4B}. Raises ComException
/// "Cannot create GUID" when no randomness is available.
std::string NewActivityId();

/// Steps 2 and 3 of the start: calls `method` on `path` (a class name for static methods, else
/// an instance path) with the context value "ActivityId" = `activityId` and returns at once.
/// Raises the failure of the start.
WMICallResult StartActivityCall(WMIConnection& connection, std::string_view path, std::string_view method,
                                const WMIObject& in, const std::string& activityId);

/// Everything of a remote activity that does not depend on the result type.
class RemoteActivityCore {
public:
    /// `connection` and `activityClass` (the definition of Tessaro_Activity, for example the
    /// session's class cache) are not owned and must outlive the activity.
    RemoteActivityCore(WMIConnection& connection, IcWMIClassRef& activityClass, std::string activityId,
                       WMICallResult callResult, bool hasProgress);

    const std::string& GetActivityId() const { return activityId_; }
    const WMICallResult& GetCallResult() const { return callResult_; }
    bool HasProgress() const { return hasProgress_; }

    /// IcAsyncCallStatus::IsCompleted.
    bool IsCompleted() const;
    /// IcAsyncCallStatus::Subscribe.
    std::unique_ptr<IcAsyncCallSubscription> Subscribe(IcAsyncCallNotify& listener) const;
    /// Tessaro_Activity.GetStatus: a NULL ReturnValue gives nothing; a NULL PercentComplete reads
    /// as -1 and a NULL StatusDescription as empty text.
    std::optional<ActivityStatus> GetStatus();
    /// Tessaro_Activity.Cancel; its out-parameters are ignored.
    void Cancel();
    /// The out-parameters of a call that ended well; raises the call's failure, or
    /// ComException(WBEM_E_INVALID_OPERATION) while it runs.
    WMIObject GetResultObject() const { return callResult_.GetResultObject(); }

private:
    WMIObject ActivityParameters(std::string_view method);

    WMIConnection* connection_;
    IcWMIClassRef* activityClass_;
    std::string activityId_;
    WMICallResult callResult_;
    bool hasProgress_;
};

/// A provider method running as a server-side activity, with a result of type T read from its
/// out-parameters (void for none). Used on the user-interface thread.
template <class T>
class CRemoteActivity final : public IcAsyncCall<T> {
public:
    /// Reads T from the out-parameters of the call. May be empty for T = void.
    using ResultReader = std::conditional_t<std::is_void_v<T>, std::function<void(const WMIObject&)>,
                                            std::function<T(const WMIObject&)>>;

    /// A non-void T needs a reader: an empty one raises ComException(E_INVALIDARG).
    CRemoteActivity(RemoteActivityCore core, ResultReader reader = {})
        : core_(std::move(core)), reader_(std::move(reader)) {
        if constexpr (!std::is_void_v<T>) {
            if (!reader_) throw ComException(E_INVALIDARG);
        }
    }

    const std::string& GetActivityId() const { return core_.GetActivityId(); }

    bool IsCompleted() override { return core_.IsCompleted(); }
    std::unique_ptr<IcAsyncCallSubscription> Subscribe(IcAsyncCallNotify& listener) override {
        return core_.Subscribe(listener);
    }
    bool HasProgress() const override { return core_.HasProgress(); }
    std::optional<ActivityStatus> GetStatus() override { return core_.GetStatus(); }
    void Cancel() override { core_.Cancel(); }
    T GetResult() override {
        const WMIObject out = core_.GetResultObject();
        if constexpr (std::is_void_v<T>) {
            if (reader_) reader_(out);
        } else {
            return reader_(out);
        }
    }

private:
    RemoteActivityCore core_;
    ResultReader reader_;
};

/// Starts `method` on `path` as an activity (the four steps above) and returns it. `hasProgress`
/// says whether the method reports status and can be cancelled. Raises the failures of the start;
/// a non-void T without a reader raises ComException(E_INVALIDARG) before the call starts.
template <class T>
std::unique_ptr<CRemoteActivity<T>> StartRemoteActivity(WMIConnection& connection, IcWMIClassRef& activityClass,
                                                        std::string_view path, std::string_view method,
                                                        const WMIObject& in, bool hasProgress,
                                                        typename CRemoteActivity<T>::ResultReader reader = {}) {
    if constexpr (!std::is_void_v<T>) {
        if (!reader) throw ComException(E_INVALIDARG); // before anything starts on the server
    }
    std::string activityId = NewActivityId();
    WMICallResult callResult = StartActivityCall(connection, path, method, in, activityId);
    return std::make_unique<CRemoteActivity<T>>(
        RemoteActivityCore(connection, activityClass, std::move(activityId), std::move(callResult), hasProgress),
        std::move(reader));
}
