// GetReplicationSettings and SetReplicationSettings of Tessaro_Repository: whether a master
// repository may be replicated, and by which slave servers (system accounts and certificate
// common names). The rows live in the provider's database (auth::ReplicationStore) and follow
// the repository's rename and deletion.
//
// Only a HALYX master has replication settings. Reading those of another readable repository (a
// standalone FSFS repository, a slave) answers "not enabled" with empty lists, so that a console
// can show any repository; changing them is refused with WBEM_E_INVALID_OPERATION. A folder that
// is no readable repository is refused both ways. Rows left from before a master was converted
// to FSFS are kept and reappear when it becomes a master again.
//
// Servers before certificate-based replication knew one account list, `Replicators`: it is
// answered alongside `WinNTReplicators` and accepted in its place. A call that sets no
// `SchannelReplicators` (such an older console) keeps the stored certificate names.

#include "provider/auth/replication_store.h"
#include "provider/core/access.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/windows_account_list.h"
#include "provider/replication/replication_access.h"

namespace provider {

namespace {

constexpr std::uint32_t kMasterType = 1;

auth::ReplicationStore Store(const Request& request) { return auth::ReplicationStore(request.Context().Db()); }

// The repository the method was called on, after the caller was checked. The instance exists
// (the dispatcher found it); its Type tells whether it is readable and whether it is a master.
struct Target {
    std::string name;
    bool master = false;
};

Target CheckedTarget(const MethodCall& call) {
    if (!call.Context().Access().Allows(call.GetCaller().uid)) {
        throw ProviderError(WBEM_E_ACCESS_DENIED, "Only server administrators may read or change replication settings.");
    }
    const Object& instance = *call.Instance();
    Target target;
    target.name = instance.Get("Name").GetString();
    if (instance.IsNull("Type")) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + target.name + "' is not a readable repository.");
    }
    target.master = instance.Get("Type").GetUInt32() == kMasterType;
    return target;
}

void GetReplicationSettings(MethodCall& call) {
    const Target target = CheckedTarget(call);
    const auth::ReplicationSettings settings = target.master ? Store(call).Get(target.name) : auth::ReplicationSettings{};
    call.SetOut("Enabled", Value::Boolean(settings.enabled));
    WriteWindowsAccountList(call, "WinNTReplicators", settings.accounts);
    WriteWindowsAccountList(call, "Replicators", settings.accounts);
    call.SetOut("SchannelReplicators", Value::StringArray(settings.certificateNames));
}

void SetReplicationSettings(MethodCall& call) {
    const Target target = CheckedTarget(call);
    const bool enabled = call.Bool("Enabled");
    if (call.Has("WinNTReplicators") && call.Has("Replicators")) {
        throw ProviderError::InvalidParameter("Replicators", "it replaces 'WinNTReplicators'; give only one of them.");
    }
    auth::ReplicationSettings settings;
    settings.enabled = enabled;
    settings.accounts = ReadWindowsAccountList(call, call.Has("Replicators") ? "Replicators" : "WinNTReplicators");
    const auto names = call.OptionalStringArray("SchannelReplicators");
    if (names) settings.certificateNames = auth::CheckedReplicatorNames("SchannelReplicators", *names);
    if (!target.master) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            "The repository '" + target.name + "' is not a HALYX master repository; only masters "
                            "can be replicated.");
    }
    auto store = Store(call);
    call.Context().Db().Transaction([&] {
        if (!names) settings.certificateNames = store.Get(target.name).certificateNames;
        store.Set(target.name, settings);
    });
    replication::ReplicationServingChanged(call.Context());
}

} // namespace

void RegisterReplicationSettings(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_Repository")
        .Method("GetReplicationSettings", GetReplicationSettings)
        .Method("SetReplicationSettings", SetReplicationSettings);
}

} // namespace provider
