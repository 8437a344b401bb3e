#pragma once

// The client side of a connection to one namespace of a management provider: what the console
// (and any other client) calls. Implementations: the socket and ssh connections made by the
// locator (locator.h) and the in-process connection used by tests.
//
// Every call either returns its result or throws CallFailure. A call's failure and a broken
// connection are told apart by the code: a broken connection is RPC_E_DISCONNECTED, and every
// later call on the same Services fails the same way until the owner connects again.

#include "platform/wmi/class_def.h"
#include "platform/wmi/error.h"
#include "platform/wmi/object.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

/// A failed provider call: the WBEM (or RPC/Win32) code, a text for logs, and the provider's
/// error object when it sent one (normally an instance of Tessaro_ExtendedError, which derives
/// from __ExtendedStatus, with Description, Summary, Details and ProbableReason).
class CallFailure : public Error {
public:
    CallFailure(HRESULT code, const std::string& message, std::shared_ptr<const Object> errorObject = nullptr)
        : Error(code, message), errorObject_(std::move(errorObject)) {}

    /// May be null.
    const std::shared_ptr<const Object>& ErrorObject() const { return errorObject_; }

private:
    std::shared_ptr<const Object> errorObject_;
};

/// Named string values that travel with a call (for example "ActivityId").
using CallContext = std::map<std::string, std::string>;

/// The outcome of an asynchronous method call.
class CallResult {
public:
    virtual ~CallResult() = default;
    /// Waits up to `timeout` for the call to end and tells whether it has ended. A zero timeout
    /// polls; a negative one waits for as long as it takes.
    virtual bool Wait(std::chrono::milliseconds timeout) = 0;
    /// The out-parameters of a call that ended well. Throws the call's CallFailure when it
    /// failed (RPC_E_DISCONNECTED when the connection broke first), and
    /// CallFailure(WBEM_E_INVALID_OPERATION) while it is still running.
    virtual Object Result() = 0;
    /// Asks the provider to stop the call; the outcome still arrives through Wait and Result
    /// (normally WBEM_E_CALL_CANCELLED). Does nothing once the call has ended.
    virtual void Cancel() {}
};

class Services {
public:
    virtual ~Services() = default;

    /// The namespace path this connection serves, e.g. \\.\root\Tessaro.
    virtual std::string NamespacePath() const = 0;

    /// A class definition by name (its superclasses resolved). Unknown class: WBEM_E_INVALID_CLASS
    /// (WBEM_E_NOT_FOUND is also acceptable for system classes).
    virtual std::shared_ptr<const ClassDef> GetClass(std::string_view className) = 0;

    /// The instance at a relative or full object path (including singletons `Class=@`).
    /// Missing instance: WBEM_E_NOT_FOUND; unknown class: WBEM_E_INVALID_CLASS; malformed path:
    /// WBEM_E_INVALID_OBJECT_PATH.
    virtual Object GetInstance(std::string_view path) = 0;

    /// Every instance of the class (and of its subclasses), in the provider's order.
    virtual std::vector<Object> EnumerateInstances(std::string_view className) = 0;

    /// Calls a method on a class (static methods: `path` is the class name) or on an instance
    /// path. `in` is an object of the method's in-signature or empty for none. Returns the
    /// out-parameters object (which holds ReturnValue when the method has one).
    virtual Object ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                              const CallContext& context) = 0;

    /// Starts the same call and returns at once; the outcome arrives through the CallResult.
    virtual std::shared_ptr<CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                        const std::optional<Object>& in,
                                                        const CallContext& context) = 0;
};

} // namespace platform::wmi
