#include "manager/client/remote_replication.h"

#include "manager/client/exception.h"
#include "manager/client/remote_accounts.h"
#include "manager/client/remote_repositories.h"

namespace {

constexpr const char* kGetMethod = "GetReplicationSettings";
constexpr const char* kSetMethod = "SetReplicationSettings";

std::vector<std::string> ReadAccountList(const WMIObject& out, const char* name) {
    std::vector<std::string> sids;
    if (out.IsNull(name)) return sids;
    for (const WMIObject& object : out.GetObjectArray(name)) {
        const RemoteAccount account = ReadAccount(object);
        if (account.kind != RemoteAccountKind::WindowsAccount) throw ComException(E_INVALIDARG);
        sids.push_back(account.name);
    }
    return sids;
}

std::vector<std::string> ReadNameList(const WMIObject& out, const char* name) {
    if (out.IsNull(name)) return {};
    return out.GetStringArray(name);
}

} // namespace

RemoteReplicationSettings GetReplicationSettings(RemoteServer& server, const std::string& repository) {
    const WMIObject out = server.GetConnection().ExecMethod(RepositoryInstancePath(repository), kGetMethod, WMIObject());
    RemoteReplicationSettings settings;
    settings.enabled = out.GetBool("Enabled");
    if (server.HasFeature(ServerFeature::CertificateReplication)) {
        settings.windowsReplicators = ReadAccountList(out, "WinNTReplicators");
        settings.certificateReplicators = ReadNameList(out, "SchannelReplicators");
    } else {
        settings.windowsReplicators = ReadAccountList(out, "Replicators");
    }
    return settings;
}

void SetReplicationSettings(RemoteServer& server, const std::string& repository,
                            const RemoteReplicationSettings& settings) {
    const bool certificates = server.HasFeature(ServerFeature::CertificateReplication);
    if (!certificates && !settings.certificateReplicators.empty()) throw ComException(E_INVALIDARG);
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters(kSetMethod);
    in.SetBool("Enabled", settings.enabled);
    const auto accounts = WindowsAccountObjects(server.GetAccountObjectFactory(), settings.windowsReplicators);
    if (certificates) {
        in.SetObjectArray("WinNTReplicators", accounts);
        in.SetStringArray("SchannelReplicators", settings.certificateReplicators);
    } else {
        in.SetObjectArray("Replicators", accounts);
    }
    server.GetConnection().ExecMethod(path, kSetMethod, in);
}
