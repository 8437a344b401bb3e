#include "provider/service_daemon/slave_worker.h"

#include "provider/core/provider_error.h"
#include "provider/replication/master_client.h"
#include "provider/replication/svnsync_runner.h"
#include "provider/service_daemon/authority_files.h"
#include "provider/service_daemon/slave_lock.h"
#include "provider/svn/names.h"
#include "provider/svn/repository.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace provider::service {

namespace {

using namespace std::chrono_literals;
namespace replication = provider::replication;

constexpr std::chrono::milliseconds kFirstBackoff = 1s;
constexpr std::chrono::milliseconds kMaxBackoff = 30s;
constexpr std::chrono::milliseconds kLockRetry = 2s;
// A generation no master reaches: a wait for it is answered at once. (The master refuses numbers
// near the top of the 64-bit range.)
constexpr std::uint64_t kUnknownGeneration = 1'000'000'000'000'000'000ull;

// The connection to the master as the current client identity allows it.
struct MasterSession {
    // With the host identity: its principal (the cache's name stays the same when it is renewed).
    std::string hostPrincipal;
    std::uint64_t identityVersion = 0;
    std::string server;
    bool mutual = false;
    // With mutual authentication: the trust bundle the session was made with.
    std::string trustState;
    std::optional<replication::MasterClient> client;
    std::optional<replication::SvnsyncRunner> runner;
};

// The state of a file (identity, size, modification time), to notice that it changed.
std::string FileState(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return std::to_string(info.st_ino) + ',' + std::to_string(info.st_size) + ',' + std::to_string(info.st_mtim.tv_sec) +
           '.' + std::to_string(info.st_mtim.tv_nsec);
}

// svnsync's arguments for the master: the client identity and, with mutual authentication, the
// trust bundle split into `authorities` (one certificate per file, as Subversion reads them).
std::vector<std::string> SvnsyncConnectionArguments(const replication::ClientIdentity& identity, bool mutual,
                                                    const std::filesystem::path& authorities) {
    constexpr std::string_view kAuthorityOption = "servers:global:ssl-authority-files=";
    std::vector<std::string> arguments;
    for (const std::string& option : replication::SvnConfigOptions(identity, mutual)) {
        arguments.push_back("--config-option");
        arguments.push_back(option.starts_with(kAuthorityOption)
                                ? std::string(kAuthorityOption) +
                                      AuthorityFilesValue(SplitCertificateBundle(identity.trustBundle, authorities))
                                : option);
    }
    // svnsync names the trust option after the side it applies to; the master is the source.
    constexpr std::string_view kGeneric = "--trust-server-cert-failures";
    for (const std::string& argument : replication::SvnTrustArguments(mutual)) {
        arguments.push_back(argument.starts_with(kGeneric) ? "--source-" + argument.substr(2) : argument);
    }
    return arguments;
}

// svnsync's arguments for a master that authenticates this server by its host identity: Negotiate
// only (never a password prompt), and the master's certificate is not checked.
std::vector<std::string> SvnsyncKerberosArguments() {
    std::vector<std::string> arguments{"--config-option", "servers:global:http-auth-types=negotiate"};
    for (const std::string& argument : replication::SvnTrustArguments(false)) {
        arguments.push_back("--source-" + argument.substr(2));
    }
    return arguments;
}

// A session authenticated by this server's Kerberos host identity; the ticket is renewed here
// before it runs out.
void EnsureHostSession(MasterSession& session, const replication::SlaveRepository& slave,
                       const WorkerEnvironment& environment) {
    const replication::SlaveConnection& connection = slave.connection;
    if (!environment.hostCredential) {
        throw ProviderError(WBEM_E_FAILED, "This service has no Kerberos host identity.", {}, 14);
    }
    replication::HostCredential credential = environment.hostCredential();
    if (session.client && session.hostPrincipal == credential.principal && session.server == connection.masterServer) {
        return;
    }
    session.client.reset();
    session.runner.reset();
    const auto address = replication::ParseMasterServer(connection.masterServer);
    if (!address) {
        throw ProviderError(WBEM_E_FAILED, "The master server '" + connection.masterServer + "' is not a valid address.",
                            {}, 2);
    }
    replication::SvnsyncSettings settings;
    settings.program = environment.svnsyncProgram;
    settings.configFolder = environment.svnConfigFolder;
    settings.connectionArguments = SvnsyncKerberosArguments();
    settings.environment = {"KRB5CCNAME=" + credential.ccache};
    session.hostPrincipal = credential.principal;
    session.client.emplace(*address, std::move(credential));
    session.runner.emplace(std::move(settings));
    session.server = connection.masterServer;
    session.identityVersion = 0;
    session.mutual = false;
    session.trustState.clear();
}

void EnsureSession(MasterSession& session, const replication::SlaveRepository& slave,
                   const WorkerEnvironment& environment) {
    const replication::SlaveConnection& connection = slave.connection;
    if (connection.auth == replication::AuthKind::Windows) {
        EnsureHostSession(session, slave, environment);
        return;
    }
    session.hostPrincipal.clear();
    const auto state = environment.identities->Current();
    const std::string trustState =
        connection.mutual && state->identity ? FileState(state->identity->trustBundle) : std::string();
    if (session.client && session.identityVersion == state->version && session.server == connection.masterServer &&
        session.mutual == connection.mutual && session.trustState == trustState) {
        return;
    }
    session.client.reset();
    session.runner.reset();
    if (state->failure) throw *state->failure;
    if (!state->identity) {
        throw ProviderError(WBEM_E_FAILED, "The replication certificate of this server is not prepared yet.", {}, 14);
    }
    const auto address = replication::ParseMasterServer(connection.masterServer);
    if (!address) {
        throw ProviderError(WBEM_E_FAILED, "The master server '" + connection.masterServer + "' is not a valid address.",
                            {}, 2);
    }
    const std::filesystem::path authorities =
        environment.authorityFolder / std::filesystem::path(SlaveLock::FileName(connection.masterUuid, slave.name)).stem();
    replication::SvnsyncSettings settings;
    settings.program = environment.svnsyncProgram;
    settings.configFolder = environment.svnConfigFolder;
    settings.connectionArguments = SvnsyncConnectionArguments(*state->identity, connection.mutual, authorities);
    session.client.emplace(*address, *state->identity, connection.mutual);
    session.runner.emplace(std::move(settings));
    session.identityVersion = state->version;
    session.server = connection.masterServer;
    session.mutual = connection.mutual;
    session.trustState = trustState;
}

std::uint64_t SlaveYoungest(const std::filesystem::path& folder) {
    const auto facts = svn::ReadFsfsFacts(folder);
    if (!facts) {
        throw ProviderError(WBEM_E_FAILED, "The slave repository '" + folder.filename().string() + "' cannot be read.");
    }
    return facts->youngest;
}

void CheckMaster(const replication::MasterInfo& info, const replication::SlaveConnection& connection) {
    if (info.uuid != connection.masterUuid) {
        throw ProviderError(WBEM_E_FAILED,
                            "The repository '" + connection.masterRepository + "' on '" + connection.masterServer +
                                "' is not the master of this slave: its UUID is " + info.uuid + ", not " +
                                connection.masterUuid + ".",
                            {}, 5);
    }
}

// The generation is remembered per master (not per name, which a rename on the master changes).
std::string MasterKey(const replication::SlaveConnection& connection) {
    return connection.masterServer + "/" + connection.masterUuid;
}

// The write-through URL after the master repository was renamed: its last segment is the name.
std::string RenamedWriteUrl(const std::string& url, const std::string& from, const std::string& to) {
    const std::string suffix = "/" + from;
    if (url.size() > suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return url.substr(0, url.size() - from.size()) + to;
    }
    return url;
}

} // namespace

// Writes a failure to the log when it begins or turns into another one, and the recovery once.
class FailureReport {
public:
    FailureReport(Log& log, std::string slave) : log_(log), slave_(std::move(slave)) {}

    void Failed(const ProviderError& error) {
        // Details (svnsync's output, for instance) may vary between attempts of one failure.
        const std::string key = std::to_string(error.ProbableReason()) + '\n' + error.Description();
        if (key == current_) return;
        current_ = key;
        std::string line = "Slave '" + slave_ + "': replication failed (reason " +
                           std::to_string(error.ProbableReason()) + "): " + error.Description();
        if (!error.Details().empty()) line += " " + error.Details();
        log_.Write(line);
    }
    void Succeeded() {
        if (current_.empty()) return;
        current_.clear();
        log_.Write("Slave '" + slave_ + "': replication works again.");
    }

private:
    Log& log_;
    std::string slave_;
    std::string current_;
};

SlaveWorker::SlaveWorker(const WorkerEnvironment& environment, replication::SlaveRepository slave)
    : environment_(environment), slave_(std::move(slave)) {
    thread_ = std::thread([this] { Run(); });
}

SlaveWorker::~SlaveWorker() {
    RequestStop();
    Join();
}

void SlaveWorker::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    stopped_.notify_all();
}

void SlaveWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

bool SlaveWorker::Follows(const replication::SlaveRepository& slave) const {
    std::lock_guard lock(mutex_);
    return slave.name == slave_.name && slave.folder == slave_.folder && slave.connection == slave_.connection;
}

bool SlaveWorker::SleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, duration, [this] { return cancel_.load(); });
}

std::optional<SlaveLock> SlaveWorker::AcquireLock(const replication::SlaveRepository& slave, FailureReport& report) {
    while (!cancel_) {
        try {
            if (auto lock = SlaveLock::TryAcquire(environment_.lockFolder, slave.connection.masterUuid, slave.name)) {
                return lock;
            }
            report.Failed(ProviderError(WBEM_E_FAILED, "Another replication service keeps this slave in step."));
        } catch (const ProviderError& error) {
            report.Failed(error);
        }
        if (!SleepFor(kLockRetry)) break;
    }
    return std::nullopt;
}

bool SlaveWorker::FollowRenamedMaster(const replication::MasterClient& client, replication::SlaveRepository& slave) {
    std::string name;
    try {
        name = client.Find(slave.connection.masterUuid);
    } catch (const ProviderError&) {
        return false;
    }
    if (name == slave.connection.masterRepository || !svn::CheckRepositoryName(name).empty()) return false;
    replication::SlaveConnection renamed = slave.connection;
    renamed.masterRepository = name;
    renamed.masterWriteUrl = RenamedWriteUrl(renamed.masterWriteUrl, slave.connection.masterRepository, name);
    replication::WriteSlaveConnection(slave.folder, renamed);
    environment_.log->Write("Slave '" + slave.name + "': the master repository '" + slave.connection.masterRepository +
                            "' was renamed to '" + name + "' on '" + slave.connection.masterServer + "'; following it.");
    std::lock_guard guard(mutex_);
    slave.connection = renamed;
    slave_.connection = renamed;
    return true;
}

void SlaveWorker::Run() {
    replication::SlaveRepository slave;
    {
        std::lock_guard lock(mutex_);
        slave = slave_;
    }
    FailureReport report(*environment_.log, slave.name);

    const std::optional<SlaveLock> lock = AcquireLock(slave, report);
    if (!lock) return;

    std::uint64_t generation = kUnknownGeneration;
    if (const auto state = lock->ReadState(); state && state->master == MasterKey(slave.connection)) {
        generation = state->generation;
    }

    MasterSession session;
    // The first round asks for the master's state at once and replays unconditionally, so a run
    // that was killed before it recorded its progress is finished.
    bool fresh = true;
    bool needSync = true;
    // Revision 0 of a slave that was just made or seeded carries shared permissions to adopt.
    bool adopted = false;
    std::chrono::milliseconds backoff = kFirstBackoff;
    // The first revision replayed since the master was last quiet (0: none). A revision property
    // set right after its commit (by a hook, say) may not move the master's generation, so when
    // the master is quiet again these revisions' properties are copied once more.
    std::uint64_t unsettledFrom = 0;
    while (!cancel_) {
        std::optional<ProviderError> failure;
        try {
            EnsureSession(session, slave, environment_);
            const std::string& repository = slave.connection.masterRepository;
            // A fresh round wants the master's state at once; like every wait it can be cancelled.
            const replication::MasterInfo info =
                session.client->Wait(repository, fresh ? 0 : SlaveYoungest(slave.folder),
                                     fresh ? kUnknownGeneration : generation, cancel_);
            if (cancel_) break;
            CheckMaster(info, slave.connection);
            fresh = false;
            const std::string source = session.client->Address().SyncUrl(repository);
            const std::uint64_t before = SlaveYoungest(slave.folder);
            if (needSync || info.youngest > before) {
                session.runner->Sync(slave.folder, source, cancel_);
                needSync = false;
                if (unsettledFrom == 0 && SlaveYoungest(slave.folder) > before) unsettledFrom = before + 1;
            } else if (unsettledFrom != 0 && info.generation == generation) {
                session.runner->CopyRevprops(slave.folder, source, cancel_, std::pair{unsettledFrom, before});
                unsettledFrom = 0;
            }
            const bool copied = info.generation != generation;
            if (copied) {
                session.runner->CopyRevprops(slave.folder, source, cancel_);
                unsettledFrom = 0;
                generation = info.generation;
                lock->WriteState({MasterKey(slave.connection), generation});
            }
            if ((copied || !adopted) && environment_.sharedRules) {
                environment_.sharedRules->Adopt(slave.name, slave.folder);
                adopted = true;
            }
            report.Succeeded();
            backoff = kFirstBackoff;
            continue;
        } catch (const ProviderError& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = ProviderError(WBEM_E_FAILED, "The slave cannot be kept in step.", error.what());
        }
        if (cancel_) break;
        try {
            if (failure->ProbableReason() == 3 && session.client && FollowRenamedMaster(*session.client, slave)) {
                fresh = true;
                continue;
            }
        } catch (const ProviderError& error) {
            failure = error;
        }
        report.Failed(*failure);
        fresh = true;
        if (!SleepFor(backoff)) break;
        backoff = std::min(backoff * 2, kMaxBackoff);
    }
}

} // namespace provider::service
