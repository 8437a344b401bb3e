// Repository delegation (GetDelegationSettings/SetDelegationSettings of Tessaro_Repository),
// and the repository supervisors and server admins (methods of the Tessaro_Service instance
// "TessaroServer"). The server admins list is the one access control decides by, so a change
// takes effect on the next call.

#include "provider/auth/delegation_store.h"
#include "provider/core/access.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"

namespace provider {

namespace {

constexpr const char* kServerInstance = "TessaroServer";

auth::DelegationStore Store(const Request& request) { return auth::DelegationStore(request.Context().Db()); }

// Account lists travel as arrays of Tessaro_WindowsAccount objects; NULL is an empty list.
std::vector<std::string> ReadAccounts(const MethodCall& call, const std::string& parameter) {
    std::vector<std::string> sids;
    if (!call.Has(parameter)) return sids;
    const std::vector<Object> accounts = call.ObjectArray(parameter);
    if (accounts.size() > auth::kMaxAccountList) {
        throw ProviderError::InvalidParameter(parameter, "more than " + std::to_string(auth::kMaxAccountList) +
                                                             " accounts were given.");
    }
    for (const Object& account : accounts) {
        if (!account.InheritsFrom("Tessaro_WindowsAccount")) {
            throw ProviderError::InvalidParameter(parameter, "an account of class '" + account.ClassName() +
                                                                 "' is not a Windows account.");
        }
        const Value sid = account.Get("SID");
        if (sid.IsNull()) throw ProviderError::InvalidParameter(parameter, "an account has no SID.");
        sids.push_back(sid.GetString());
    }
    return auth::CanonicalSids(parameter, sids);
}

void WriteAccounts(MethodCall& call, const std::string& parameter, const std::vector<std::string>& sids) {
    std::vector<Object> accounts;
    accounts.reserve(sids.size());
    for (const auto& sid : sids) {
        Object account = call.Spawn("Tessaro_WindowsAccount");
        account.Put("SID", Value::String(sid));
        accounts.push_back(std::move(account));
    }
    call.SetOut(parameter, Value::ObjectArray(std::move(accounts)));
}

// The supervisor and admin lists belong to the server as a whole, reached through its web
// service's instance only.
void RequireServerInstance(const MethodCall& call) {
    const std::string name = call.Instance()->Get("Name").GetString();
    if (name != kServerInstance) {
        throw ProviderError(WBEM_E_INVALID_METHOD,
                            "The service '" + name + "' has no such setting; it belongs to '" + kServerInstance + "'.");
    }
}

} // namespace

void RegisterDelegation(Registrar& registrar) {
    // The tables exist before the first call, so that renaming or deleting a repository finds them.
    auth::DelegationStore store(registrar.Context().Db());

    registrar.Tessaro()
        .Class("Tessaro_Repository")
        .Method("GetDelegationSettings",
                [](MethodCall& call) {
                    const auto settings = Store(call).Get(call.Instance()->Get("Name").GetString());
                    call.SetOut("Enabled", Value::Boolean(settings.enabled));
                    WriteAccounts(call, "Managers", settings.managers);
                })
        .Method("SetDelegationSettings", [](MethodCall& call) {
            const bool enabled = call.Bool("Enabled");
            const std::vector<std::string> managers = ReadAccounts(call, "Managers");
            Store(call).Set(call.Instance()->Get("Name").GetString(), enabled, managers);
        });

    registrar.Tessaro()
        .Class("Tessaro_Service")
        .Method("GetRepositorySupervisors",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    WriteAccounts(call, "Supervisors", Store(call).Supervisors());
                })
        .Method("SetRepositorySupervisors",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    Store(call).SetSupervisors(ReadAccounts(call, "Supervisors"));
                })
        .Method("GetServerAdmins",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    WriteAccounts(call, "Admins", call.Context().Access().Admins());
                })
        .Method("SetServerAdmins", [](MethodCall& call) {
            RequireServerInstance(call);
            call.Context().Access().SetAdmins(ReadAccounts(call, "Admins"));
        });
}

} // namespace provider
