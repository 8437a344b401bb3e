/*
 * Replication calls on repositories: reading and writing a repository's replicator lists, creating
 * a HALYX slave or pointing one at another master, testing a master connection, and starting seed
 * export and consistency check activities. Each call builds its in-parameters from the repository
 * class's method definition and runs one provider method. The CertificateReplication feature
 * decides the parameter names. With it, Windows replicators and certificate replicators travel in
 * separate lists and slave methods carry AuthOptions. Without it, one Replicators list is used and
 * auth options are not sent.
 */
#include "manager/client/remote_replication.h"

#include "manager/client/exception.h"
#include "manager/client/remote_accounts.h"
#include "manager/client/remote_repositories.h"

namespace {

constexpr const char* kGetMethod = "GetReplicationSettings";
constexpr const char* kSetMethod = "SetReplicationSettings";

// The in-parameters of a slave method with `AuthOptions` put in where the server takes them.
WMIObject SlaveMethodParameters(RemoteServer& server, const char* method, const RemoteHalyxAuthOptions& options) {
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters(method);
    // On a server without CertificateReplication the options are left out, so the chosen
    // authentication never reaches that server.
    if (server.HasFeature(ServerFeature::CertificateReplication)) {
        in.SetObject("AuthOptions",
                     HalyxAuthOptionsObject(&options, server.GetHalyxWinNTAuthOptionsClass().GetClass(),
                                            server.GetHalyxSchannelAuthOptionsClass().GetClass()));
    }
    return in;
}

std::vector<std::string> ReadNameList(const WMIObject& out, const char* name) {
    // A NULL property reads as an empty list instead of being passed to GetStringArray.
    if (out.IsNull(name)) return {};
    return out.GetStringArray(name);
}

} // namespace

std::vector<std::string> ReadWindowsAccountList(const WMIObject& object, const char* name) {
    std::vector<std::string> sids;
    if (object.IsNull(name)) return sids;
    // Every element must be a system account; one server user or group in the list raises
    // ComException(E_INVALIDARG) for the whole list. The list is not filtered. The result keeps
    // the provider's order of security identifiers.
    for (const WMIObject& element : object.GetObjectArray(name)) {
        const RemoteAccount account = ReadAccount(element);
        if (account.kind != RemoteAccountKind::WindowsAccount) throw ComException(E_INVALIDARG);
        sids.push_back(account.name);
    }
    return sids;
}

RemoteReplicationSettings GetReplicationSettings(RemoteServer& server, const std::string& repository) {
    // An instance method with an empty in-parameters object; the settings come back as its
    // out-parameters.
    const WMIObject out = server.GetConnection().ExecMethod(RepositoryInstancePath(repository), kGetMethod, WMIObject());
    RemoteReplicationSettings settings;
    settings.enabled = out.GetBool("Enabled");
    // Without CertificateReplication, certificateReplicators keeps its default and the single
    // Replicators list fills windowsReplicators.
    if (server.HasFeature(ServerFeature::CertificateReplication)) {
        settings.windowsReplicators = ReadWindowsAccountList(out, "WinNTReplicators");
        settings.certificateReplicators = ReadNameList(out, "SchannelReplicators");
    } else {
        settings.windowsReplicators = ReadWindowsAccountList(out, "Replicators");
    }
    return settings;
}

void SetReplicationSettings(RemoteServer& server, const std::string& repository,
                            const RemoteReplicationSettings& settings) {
    const bool certificates = server.HasFeature(ServerFeature::CertificateReplication);
    // This is refused before anything is sent because such a server only has the Replicators list
    // and would not get the certificate names.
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

void CreateHalyxSlave(RemoteServer& server, const std::string& name, const std::string& masterServer,
                      const std::string& masterRepository, const RemoteHalyxAuthOptions& options) {
    WMIObject in = SlaveMethodParameters(server, "CreateHalyxSlave", options);
    in.SetString("Name", name);
    in.SetString("MasterServer", masterServer);
    in.SetString("MasterRepository", masterRepository);
    // This runs on the class path, not an instance path, since the slave repository is created by
    // this call.
    server.GetConnection().ExecMethod(kRepositoryClass, "CreateHalyxSlave", in);
}

void ChangeMasterTo(RemoteServer& server, const std::string& name, const std::string& masterServer,
                    const std::string& masterRepository, const RemoteHalyxAuthOptions& options) {
    const std::string path = RepositoryInstancePath(name);
    WMIObject in = SlaveMethodParameters(server, "ChangeMasterTo", options);
    in.SetString("MasterServer", masterServer);
    in.SetString("MasterRepository", masterRepository);
    // ChangeMasterTo runs on the existing repository's instance; unlike CreateHalyxSlave, no Name
    // is set in the parameters.
    server.GetConnection().ExecMethod(path, "ChangeMasterTo", in);
}

std::uint32_t TestHalyxConnection(RemoteServer& server, const std::string& masterServer,
                                  const std::string& repository, const RemoteHalyxAuthOptions& options) {
    WMIObject in = SlaveMethodParameters(server, "TestHalyxConnection", options);
    in.SetString("ServerName", masterServer);
    in.SetString("RepositoryName", repository);
    // The master and repository travel as ServerName and RepositoryName here. The result is the
    // TotalRevisions the provider reports for the tested master repository.
    return server.GetConnection().ExecMethod(kRepositoryClass, "TestHalyxConnection", in).GetUInt32("TotalRevisions");
}

std::unique_ptr<CRemoteActivity<void>> ExportReplicationSeed(RemoteServer& server, const std::string& repository,
                                                             const std::string& destinationPath) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters("ExportReplicationSeed");
    in.SetString("DestinationPath", destinationPath);
    // The last argument is whether the server has SeedExportProgress, so older servers get an
    // activity started without progress.
    return StartRemoteActivity<void>(server.GetConnection(), server.GetActivityClass(), path, "ExportReplicationSeed",
                                     in, server.HasFeature(ServerFeature::SeedExportProgress));
}

std::unique_ptr<CRemoteActivity<void>> CheckReplicationConsistency(RemoteServer& server,
                                                                   const std::string& repository) {
    // The check takes no in-parameters, so an empty object is passed.
    return StartRemoteActivity<void>(server.GetConnection(), server.GetActivityClass(),
                                     RepositoryInstancePath(repository), "CheckReplicationConsistency", WMIObject(),
                                     server.HasFeature(ServerFeature::ConsistencyCheckProgress));
}
