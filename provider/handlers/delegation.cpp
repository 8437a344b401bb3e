// Repository delegation (GetDelegationSettings/SetDelegationSettings of Tessaro_Repository),
// and the repository supervisors and server admins (methods of the Tessaro_Service instance
// "TessaroServer"). The server admins list is the one access control decides by, so a change
// takes effect on the next call.

#include "provider/auth/delegation_store.h"
#include "provider/core/access.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/windows_account_list.h"

namespace provider {

namespace {

constexpr const char* kServerInstance = "TessaroServer";

auth::DelegationStore Store(const Request& request) { return auth::DelegationStore(request.Context().Db()); }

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
                    WriteWindowsAccountList(call, "Managers", settings.managers);
                })
        .Method("SetDelegationSettings", [](MethodCall& call) {
            const bool enabled = call.Bool("Enabled");
            const std::vector<std::string> managers = ReadWindowsAccountList(call, "Managers");
            Store(call).Set(call.Instance()->Get("Name").GetString(), enabled, managers);
        });

    registrar.Tessaro()
        .Class("Tessaro_Service")
        .Method("GetRepositorySupervisors",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    WriteWindowsAccountList(call, "Supervisors", Store(call).Supervisors());
                })
        .Method("SetRepositorySupervisors",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    Store(call).SetSupervisors(ReadWindowsAccountList(call, "Supervisors"));
                })
        .Method("GetServerAdmins",
                [](MethodCall& call) {
                    RequireServerInstance(call);
                    WriteWindowsAccountList(call, "Admins", call.Context().Access().Admins());
                })
        .Method("SetServerAdmins", [](MethodCall& call) {
            RequireServerInstance(call);
            call.Context().Access().SetAdmins(ReadWindowsAccountList(call, "Admins"));
        });
}

} // namespace provider
