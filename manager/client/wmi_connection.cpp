/*
 * Connects to a provider namespace through the platform WMI locator. Every provider call goes
 * through Call, which raises platform errors through RaiseWMIFailure or CheckWMIResult. On
 * RPC_E_DISCONNECTED, Call reconnects once with the stored path and level and repeats the call.
 * Connect probes a delegating connection and falls back to impersonation when the probe fails.
 * Helpers turn in-parameter objects and class paths into the forms that Services takes.
 */
#include "manager/client/wmi_connection.h"

#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"
#include "manager/client/wmi_result_check.h"
#include "platform/base/error_info.h"
#include "platform/wmi/cim_type.h"
#include "platform/wmi/object_path.h"

#include <new>
#include <optional>

namespace {

using platform::wmi::Error;
using platform::wmi::Object;
using platform::wmi::Services;

constexpr std::string_view kProbeClass = "__SystemClass";

[[noreturn]] void RaiseError(const Error& error) {
    // Failures carrying provider detail go to RaiseWMIFailure; the rest pass only their code to
    // CheckWMIResult.
    if (const auto* failure = dynamic_cast<const platform::wmi::CallFailure*>(&error)) RaiseWMIFailure(*failure);
    CheckWMIResult(error.Code());
    throw ComException(E_FAIL); // an Error always carries a failure code
}

[[noreturn]] void RaiseConnectFailure(HRESULT hr, const std::string& path, const std::string& detail = {}) {
    // The transport's own words (ssh's "Could not resolve hostname ...") follow the code's text.
    platform::ComPtr<IErrorInfo> info;
    // Without transport detail no error info is attached, so the exception carries only the code
    // and the context text.
    if (!detail.empty()) info = platform::MakeErrorInfo(HResultText(hr) + "\r\n" + detail);
    throw ComException(hr, std::move(info), "Cannot connect to WMI namespace '%s'", path.c_str());
}

std::shared_ptr<Services> ConnectServer(const std::string& path, std::uint32_t level) {
    platform::wmi::ConnectOptions options;
    options.impersonationLevel = level;
    std::shared_ptr<Services> services;
    try {
        // Platform errors and out-of-memory both become the connect failure for this path; a
        // platform error's own text becomes the detail.
        services = platform::wmi::CurrentLocator().ConnectServer(path, options);
    } catch (const Error& error) {
        RaiseConnectFailure(error.Code(), path, error.what());
    } catch (const std::bad_alloc&) {
        RaiseConnectFailure(E_OUTOFMEMORY, path);
    }
    // A null result that came without an exception still counts as a failure, reported as
    // E_POINTER.
    if (!services) RaiseConnectFailure(E_POINTER, path);
    return services;
}

HRESULT Probe(Services& services) {
    try {
        // The class is fetched only to exercise the connection, and the result is discarded.
        services.GetClass(kProbeClass);
        return S_OK;
    } catch (const Error& error) {
        return error.Code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::optional<Object> InParameters(const WMIObject& in) {
    // An empty WMIObject means no in-parameters and is passed on as nullopt.
    if (in.IsEmpty()) return std::nullopt;
    return *in.GetCimObject();
}

std::string ClassNameOf(std::string_view classNameOrPath) {
    // A plain identifier is taken as the class name. Anything else must parse as a class path, so
    // \\.\root\Tessaro:Tessaro_Repository gives Tessaro_Repository, while an instance path raises
    // WBEM_E_INVALID_OBJECT_PATH.
    if (platform::wmi::IsIdentifier(classNameOrPath)) return std::string(classNameOrPath);
    platform::wmi::ObjectPath path;
    try {
        path = platform::wmi::ObjectPath::Parse(classNameOrPath);
    } catch (const Error& error) {
        throw ComException(error.Code());
    }
    if (!path.IsClassPath()) throw ComException(WBEM_E_INVALID_OBJECT_PATH);
    return path.ClassName();
}

} // namespace

void WMIConnection::Connect(const std::string& namespacePath, std::uint32_t impersonationLevel) {
    // The new connection stays in a local until every step has succeeded, so a failure leaves the
    // stored members untouched.
    std::shared_ptr<Services> services = ConnectServer(namespacePath, impersonationLevel);
    if (impersonationLevel == platform::wmi::RPC_C_IMP_LEVEL_DELEGATE) {
        const HRESULT probed = Probe(*services);
        if (FAILED(probed)) {
            services = ConnectServer(namespacePath, platform::wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
            // When delegation was refused outright, the impersonation connection is kept unprobed.
            // After any other probe failure it is probed once more, and a second failure is
            // raised.
            if (probed != kDelegationRefused) {
                const HRESULT again = Probe(*services);
                if (FAILED(again)) RaiseConnectFailure(again, namespacePath);
            }
        }
    }
    namespacePath_ = namespacePath;
    // The requested level is stored even after a fall-back, so a reconnect from Call tries
    // delegation again.
    impersonationLevel_ = impersonationLevel;
    services_ = std::move(services);
}

template <class F>
auto WMIConnection::Call(F&& call) {
    if (!services_) throw ComException(E_POINTER);
    try {
        // A local copy of the shared pointer keeps this Services alive for the whole call.
        std::shared_ptr<Services> services = services_;
        return call(*services);
    } catch (const Error& error) {
        // Only a disconnection falls through to the reconnect; every other platform error is
        // raised here.
        if (error.Code() != RPC_E_DISCONNECTED) RaiseError(error);
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY);
    }
    // Connect raises its own failure if reconnecting fails. The repeated call runs under CallWMI,
    // so its outcome is final.
    Connect(namespacePath_, impersonationLevel_);
    std::shared_ptr<Services> services = services_;
    return CallWMI([&] { return call(*services); });
}

WMIClass WMIConnection::GetClass(std::string_view classNameOrPath) {
    const std::string className = ClassNameOf(classNameOrPath);
    auto definition = Call([&](Services& services) { return services.GetClass(className); });
    // A null definition from the platform is reported as an invalid class.
    if (!definition) throw ComException(WBEM_E_INVALID_CLASS);
    return WMIClass(std::move(definition));
}

WMIObject WMIConnection::GetInstance(std::string_view path, bool missingAllowed) {
    std::optional<Object> instance = Call([&](Services& services) -> std::optional<Object> {
        try {
            return services.GetInstance(path);
        } catch (const Error& error) {
            // Only WBEM_E_NOT_FOUND with missingAllowed becomes an empty result. Other errors are
            // rethrown into Call's handling, including the reconnect on disconnection.
            if (missingAllowed && error.Code() == WBEM_E_NOT_FOUND) return std::nullopt;
            throw;
        }
    });
    return instance ? WMIObject(std::move(*instance)) : WMIObject();
}

WMIInstanceEnumerator WMIConnection::EnumerateInstances(std::string_view className) {
    return WMIInstanceEnumerator(Call([&](Services& services) { return services.EnumerateInstances(className); }));
}

WMIObject WMIConnection::ExecMethod(std::string_view path, std::string_view method, const WMIObject& in) {
    const std::optional<Object> parameters = InParameters(in);
    return WMIObject(Call([&](Services& services) { return services.ExecMethod(path, method, parameters, {}); }));
}

WMICallResult WMIConnection::ExecMethodAsync(std::string_view path, std::string_view method, const WMIObject& in,
                                             const WMIContext& context) {
    const std::optional<Object> parameters = InParameters(in);
    auto result = Call([&](Services& services) {
        // Only starting the call goes through Call's reconnect; the later outcome arrives through
        // the WMICallResult and is never retried.
        return services.ExecMethodAsync(path, method, parameters, context.GetValues());
    });
    // A null result handle is raised as E_POINTER rather than wrapped.
    if (!result) throw ComException(E_POINTER);
    return WMICallResult(std::move(result));
}
