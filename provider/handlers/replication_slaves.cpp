// The slave side of replication on Tessaro_Repository: TestHalyxConnection asks a master about
// one of its repositories, CreateHalyxSlave makes a new slave of it, ChangeMasterTo points a
// slave to another master holding the same repository (same UUID), for instance after the
// master moved to another server.
//
// A slave authenticates to its master with this server's replication certificate
// (Tessaro_HalyxSchannelAuthOptions) or with its Kerberos host identity
// (Tessaro_HalyxWinNTAuthOptions, or no options at all).

#include "provider/core/access.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/repository_settings.h"
#include "provider/handlers/work_folder.h"
#include "provider/replication/client_identity.h"
#include "provider/replication/host_identity.h"
#include "provider/replication/master_address.h"
#include "provider/replication/master_client.h"
#include "provider/replication/replication_access.h"
#include "provider/replication/slave_repository.h"
#include "provider/services/service_control.h"
#include "provider/svn/repository.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <strings.h>

namespace provider {

namespace {

namespace fs = std::filesystem;

// The reason attached to errors where the master's answer does not fit this slave: a URL that
// cannot be used, or a UUID that differs.
constexpr std::uint32_t kReasonNotTheMaster = 5;

// The master a call names and how this server authenticates to it.
struct MasterChoice {
    std::string server;  // as given, trimmed
    // The parsed form of `server`, used to connect and to build the sync URL; `server` is the text
    // kept in the role file.
    replication::MasterAddress address;
    std::string repository;
    // Windows, meaning the host identity, stays the default unless ReadAuthOptions finds
    // certificate options.
    replication::AuthKind auth = replication::AuthKind::Windows;
    // It is set only for certificate options; with the host identity it stays false.
    bool mutual = false;
};

void CheckCaller(const MethodCall& call) {
    if (!call.Context().Access().Allows(call.GetCaller().uid)) {
        throw ProviderError(WBEM_E_ACCESS_DENIED, "Only server administrators may set up replication.");
    }
}

// How this server authenticates to the master; NULL options mean the host identity.
void ReadAuthOptions(const MethodCall& call, MasterChoice& choice) {
    // Without AuthOptions the defaults of MasterChoice remain, which means the Kerberos host
    // identity.
    if (!call.Has("AuthOptions")) return;
    const Object options = call.EmbeddedObject("AuthOptions");
    // Class names match case-insensitively. WinNT options leave the defaults, and none of their
    // properties are read.
    if (::strcasecmp(options.ClassName().c_str(), "Tessaro_HalyxWinNTAuthOptions") == 0) return;
    if (::strcasecmp(options.ClassName().c_str(), "Tessaro_HalyxSchannelAuthOptions") != 0) {
        throw InvalidValue("AuthOptions",
                           "Give Tessaro_HalyxWinNTAuthOptions or Tessaro_HalyxSchannelAuthOptions.");
    }
    choice.auth = replication::AuthKind::Certificate;
    // A null MutualAuthentication counts as false.
    choice.mutual = !options.IsNull("MutualAuthentication") && options.Get("MutualAuthentication").GetBoolean();
}

// The parameter names are passed in because TestHalyxConnection uses ServerName and
// RepositoryName, while the others use MasterServer and MasterRepository, so each error names the
// parameter the caller actually gave.
MasterChoice CheckedMaster(const MethodCall& call, const char* serverParameter, const char* repositoryParameter) {
    MasterChoice choice;
    const std::string server = call.String(serverParameter);
    const auto address = replication::ParseMasterServer(server);
    if (!address) {
        throw InvalidValue(serverParameter,
                           "'" + server + "' is not a server name, \"name:port\" or \"[IPv6 address]:port\".");
    }
    choice.address = *address;
    // Trimming runs only after parsing succeeded. For example, "  host:8443 " is stored as
    // "host:8443".
    const auto first = server.find_first_not_of(" \t");
    choice.server = server.substr(first, server.find_last_not_of(" \t") - first + 1);
    choice.repository = CheckedRepositoryName(repositoryParameter, call.String(repositoryParameter));
    ReadAuthOptions(call, choice);
    return choice;
}

// It asks the master for the repository's facts only and stores nothing. The host credential is
// used for Windows, the client identity and mutual flag for certificates.
replication::MasterInfo AskMaster(const MethodCall& call, const MasterChoice& master) {
    const RootLayout& layout = call.Context().Layout();
    if (master.auth == replication::AuthKind::Windows) {
        return replication::MasterClient(master.address, replication::AcquireHostCredential(layout))
            .Info(master.repository);
    }
    const replication::ClientIdentity identity = replication::PrepareClientIdentity(layout);
    return replication::MasterClient(master.address, identity, master.mutual).Info(master.repository);
}

// Builds the role-file record from the caller's choice and the master's answer.
replication::SlaveConnection ConnectionTo(const MasterChoice& master, const replication::MasterInfo& info) {
    replication::SlaveConnection connection;
    connection.masterServer = master.server;
    connection.masterRepository = master.repository;
    connection.masterUuid = info.uuid;
    connection.auth = master.auth;
    connection.mutual = master.mutual;
    // An empty URL from the master leaves masterWriteUrl at its default. A URL that WithHost
    // cannot rebuild on the named host fails with the URL in the details.
    if (!info.url.empty()) {
        const auto writeUrl = replication::WithHost(info.url, master.address.host);
        if (!writeUrl) {
            throw ProviderError(WBEM_E_FAILED,
                                "The master server '" + master.server + "' gave no usable URL of the repository '" +
                                    master.repository + "'.",
                                info.url, kReasonNotTheMaster);
        }
        connection.masterWriteUrl = *writeUrl;
    }
    return connection;
}

// Serves the change; when the web server refuses its new configuration, `undo` takes the
// change back before the failure is reported, so a failed call leaves the slaves as they were.
void ServeSlaveChange(const MethodCall& call, const std::function<void()>& undo) {
    try {
        // If the web server refuses the new configuration, the change is undone and serving is
        // rebuilt, so the slaves return to their earlier state.
        replication::ReplicationServingChanged(call.Context());
    } catch (const ProviderError&) {
        try {
            undo();
            replication::ReplicationServingChanged(call.Context());
        } catch (const ProviderError&) {
            // The first failure is the one to report.
        }
        // A bare throw rethrows the first failure; any failure of the undo was already swallowed
        // above.
        throw;
    }
    // The replication service is woken only after serving succeeded.
    replication::WakeReplicationService(call.Context());
}

void TestHalyxConnection(MethodCall& call) {
    CheckCaller(call);
    const MasterChoice master = CheckedMaster(call, "ServerName", "RepositoryName");
    const replication::MasterInfo info = AskMaster(call, master);
    // TotalRevisions is a UInt32, so a larger youngest is clamped. For example, 5,000,000,000 is
    // reported as 4294967295.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    call.SetOut("TotalRevisions", Value::UInt32(static_cast<std::uint32_t>(std::min(info.youngest, kLargest))));
}

void CreateHalyxSlave(MethodCall& call) {
    CheckCaller(call);
    // Local checks on the name and root come before the master is contacted.
    const std::string name = CheckedNewRepositoryName("Name", call.String("Name"));
    const MasterChoice master = CheckedMaster(call, "MasterServer", "MasterRepository");
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    std::error_code error;
    if (!fs::is_directory(settings.root, error)) {
        throw ProviderError(WBEM_E_NOT_FOUND, "The repositories root '" + settings.rootDrivePath + "' does not exist.",
                            settings.root.string());
    }
    // symlink_status makes a dangling link under the name count as taken, not as free.
    if (fs::exists(fs::symlink_status(settings.root / name, error))) {
        throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
    }
    // The master is asked only after the local checks pass and before any folder is created, so an
    // unreachable master creates nothing.
    const replication::MasterInfo info = AskMaster(call, master);
    const replication::SlaveConnection connection = ConnectionTo(master, info);
    WorkFolder work(settings.root, "new");
    try {
        svn::CreateRepository(work.Repository());
    } catch (const svn::Failure& failure) {
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' cannot be created: " + failure.what(),
                            failure.Details());
    }
    // The last argument is 0 because the freshly created repository holds no revisions yet.
    replication::MakeSlave(work.Repository(), connection, master.address.SyncUrl(master.repository), 0);
    ShareRepositoryWithWebServer(call.Context(), work.Repository());
    // MoveOut returns an errno value. EEXIST or ENOTEMPTY means something took the name after the
    // earlier check.
    if (const int moved = work.MoveOut(name); moved != 0) {
        if (moved == EEXIST || moved == ENOTEMPTY) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
        }
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' cannot be created.", DescribeErrno(moved));
    }
    // The undo moves the new slave into a "deleting" work folder, taking it out from under the
    // served name before serving is rebuilt.
    ServeSlaveChange(call, [&] { WorkFolder(settings.root, "deleting").MoveIn(name); });
}

void ChangeMasterTo(MethodCall& call) {
    CheckCaller(call);
    const std::string name = call.Instance()->Get("Name").GetString();
    const MasterChoice master = CheckedMaster(call, "MasterServer", "MasterRepository");
    const fs::path folder = ReadRepositoryServerSettings(call).root / name;
    // The role and UUID come from the repository on disk, not from the instance's Type.
    const auto facts = svn::ReadFsfsFacts(folder);
    if (!facts) throw ProviderError(WBEM_E_FAILED, "The folder '" + name + "' is not a readable repository.");
    if (facts->role != svn::Role::Slave) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            "The repository '" + name + "' is not a HALYX slave; only slaves follow a master.");
    }
    const replication::MasterInfo info = AskMaster(call, master);
    // UUIDs are compared without regard to letter case.
    if (::strcasecmp(info.uuid.c_str(), facts->uuid.c_str()) != 0) {
        throw ProviderError(WBEM_E_FAILED,
                            "The repository '" + master.repository + "' on '" + master.server +
                                "' is not the master of this slave: its UUID differs.",
                            "Master " + info.uuid + ", slave " + facts->uuid + ".", kReasonNotTheMaster);
    }
    replication::SlaveConnection connection = ConnectionTo(master, info);
    // The slave's own UUID is kept, which can differ from the master's answer only in letter case.
    connection.masterUuid = facts->uuid;
    // The old connection is read before RepointSlave overwrites it, so the undo can restore it. If
    // it was missing, or its server no longer parses, the undo changes nothing.
    const auto previous = replication::ReadSlaveConnection(folder);
    replication::RepointSlave(folder, connection, master.address.SyncUrl(master.repository));
    ServeSlaveChange(call, [&] {
        const auto address = previous ? replication::ParseMasterServer(previous->masterServer) : std::nullopt;
        if (address) replication::RepointSlave(folder, *previous, address->SyncUrl(previous->masterRepository));
    });
}

} // namespace

// Binds the three slave-side methods on Tessaro_Repository to their handlers.
void RegisterReplicationSlaves(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_Repository")
        .Method("TestHalyxConnection", TestHalyxConnection)
        .Method("CreateHalyxSlave", CreateHalyxSlave)
        .Method("ChangeMasterTo", ChangeMasterTo);
}

} // namespace provider
