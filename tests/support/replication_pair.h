#pragma once

// Two replication servers on one machine, for end-to-end tests and the replication benchmark.
// Each server is a tessaro-provider daemon on a root of its own (the registry and the drive map
// follow the root, so two servers need two processes), set up only through its provider as an
// administrator would: an HTTPS web server on a free loopback port with a self-signed
// certificate, a replication certificate for client and server authentication, certificate-based
// replication on its own replication port, a user allowed to read and write everywhere, and the
// other server's replication certificate in its trust folder. Destroying a server ends every
// process it started (web server, services, synchronisations, the daemon), also after a failed
// test.

#include "platform/shell/process.h"
#include "platform/wmi/object.h"
#include "platform/wmi/services.h"
#include "tests/support/temp_root.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct CommandOutput {
    int status = -1;
    /// Standard output and standard error together.
    std::string text;
};

/// Runs `command` with /bin/sh.
CommandOutput RunShell(const std::string& command);
/// `text` as one shell word.
std::string ShellQuote(const std::string& text);

/// The youngest revision of the FSFS repository at `folder` as its `db/current` tells it (the
/// last file a commit writes, so that revision is readable), or nothing when it cannot be read.
std::optional<std::uint64_t> YoungestRevision(const std::filesystem::path& folder);

/// svnsync's svn:sync-last-merged-rev of the slave repository at `folder` (read from revision
/// 0's property file, else with svnlook), or nothing when it is not set.
std::optional<std::uint64_t> LastMergedRevision(const std::filesystem::path& folder);

/// Revisions 1 to HEAD of the repository at `folder` as `svnadmin dump` writes them (revision 0
/// of a slave holds its own synchronisation properties), or "svnadmin dump failed".
std::string DumpFromRevisionOne(const std::filesystem::path& folder);

/// The code and probable reason of a failed provider call.
struct CallOutcome {
    /// S_OK when the call succeeded.
    std::int32_t code = 0;
    std::optional<std::uint32_t> probableReason;
    std::string description;
};
CallOutcome OutcomeOf(const std::function<void()>& call);

class ReplicationServer {
public:
    static constexpr const char* kUser = "replica-user";
    static constexpr const char* kPassword = "replica-password";

    /// Starts the daemon on `folder`/root and sets the server up (services not started yet).
    /// `certificateName` is the common name of its replication certificate; `environment`
    /// ("NAME=value") is added to the daemon's, and so to its services'.
    ReplicationServer(const std::filesystem::path& folder, std::string certificateName,
                      std::vector<std::string> environment = {});
    ~ReplicationServer();
    ReplicationServer(const ReplicationServer&) = delete;
    ReplicationServer& operator=(const ReplicationServer&) = delete;

    platform::wmi::Services& Wmi() { return *services_; }
    /// The in-parameters object of a method, every parameter NULL.
    platform::wmi::Object In(const std::string& className, const std::string& method);
    platform::wmi::Object Call(const std::string& path, const std::string& method,
                               const std::optional<platform::wmi::Object>& in = std::nullopt);
    /// A static method of Tessaro_Repository run as an activity, waited for; throws its failure.
    platform::wmi::Object CallRepositoryActivity(const std::string& method, const platform::wmi::Object& in,
                                                 std::chrono::seconds timeout = std::chrono::seconds(60));

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path RepositoryFolder(const std::string& name) const;
    /// https://127.0.0.1:<web port>/svn/<name>
    std::string RepositoryUrl(const std::string& name) const;
    std::uint16_t WebPort() const { return webPort_; }
    std::uint16_t ReplicationPort() const { return replicationPort_; }
    /// What a slave gives as `MasterServer` to reach this server: 127.0.0.1:<replication port>.
    std::string ReplicationAddress() const;
    const std::string& CertificateName() const { return certificateName_; }
    const std::string& CertificateId() const { return certificateId_; }
    /// conf/replication-certs/<id>.crt of its certificate `id`, by default its own.
    std::filesystem::path CertificateFile(const std::string& id = {}) const;
    /// The names of the server's repositories, sorted.
    std::vector<std::string> RepositoryNames();

    /// Puts a PEM certificate into the server's replication trust folder (the administrator's
    /// step), as <file name of `pem`>.
    void Trust(const std::filesystem::path& pem);
    /// `Set` of "halyxsvc": certificate-based replication with this server's certificate and
    /// port, `replicators` as its SchannelReplicators.
    void EnableReplication(const std::vector<std::string>& replicators);
    /// `Set` of "halyxsvc" with this server's replication port alone: certificate-based
    /// replication stays as it is (off on a new server) and no certificate is chosen.
    void SetReplicationPort();
    /// A new replication certificate for client and server authentication; its identifier.
    std::string CreateCertificate(const std::string& commonName);
    /// Has the server replicate with another of its certificates (until EnableReplication).
    void UseCertificate(const std::string& id);
    void StartWebServer();
    void StartReplicationService();
    void StopReplicationService();
    /// The running replication service's process id (its pid file), or -1.
    pid_t ReplicationServicePid() const;

    /// A new master repository, replication enabled for `replicators`.
    void CreateMaster(const std::string& name, const std::vector<std::string>& replicators);
    /// SetReplicationSettings of a master: enabled or not, for the certificate names `replicators`.
    void SetReplicationSettings(const std::string& name, bool enabled, const std::vector<std::string>& replicators);
    /// CreateHalyxSlave with certificate authentication.
    void CreateSlave(const std::string& name, const std::string& masterServer, const std::string& masterRepository,
                     bool mutualAuthentication = false);
    /// The repository's properties (Tessaro_Repository.Name=...).
    platform::wmi::Object Repository(const std::string& name);

    /// Waits until the repository's youngest revision is at least `revision`; false on time-out.
    bool WaitForRevision(const std::string& name, std::uint64_t revision,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         std::chrono::milliseconds interval = std::chrono::milliseconds(20)) const;

    /// Waits until the slave repository has `revision` completely: svnsync's
    /// svn:sync-last-merged-rev has reached it (svnsync commits a revision first and copies its
    /// properties, author and date included, afterwards). False on time-out.
    bool WaitForSynchronised(const std::string& name, std::uint64_t revision,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60),
                             std::chrono::milliseconds interval = std::chrono::milliseconds(20)) const;

    /// The replication service's log ($ROOT/logs/halyx.log), empty when absent.
    std::string ReplicationLog() const;

private:
    void StartDaemon();
    void SetUp();
    void EndEverything();

    std::filesystem::path root_;
    std::string certificateName_;
    std::vector<std::string> environment_;
    std::string certificateId_;
    std::uint16_t webPort_ = 0;
    std::uint16_t replicationPort_ = 0;
    platform::ChildProcess daemon_;
    std::shared_ptr<platform::wmi::Services> services_;
};

/// A master server ("master-test") and a slave server ("slave-test") that trust each other's
/// replication certificates, both serving and running their replication services.
class ReplicationPair {
public:
    static constexpr const char* kMasterName = "master-test";
    static constexpr const char* kSlaveName = "slave-test";

    /// How much of the master's own replication settings the pair makes: everything (its
    /// certificate, certificate-based replication on, the slave's name listed), or only its
    /// replication port, leaving the rest to the administrator's console.
    enum class MasterSettings { Complete, PortOnly };

    /// `environment` ("NAME=value") is added to both servers' daemons.
    explicit ReplicationPair(MasterSettings masterSettings = MasterSettings::Complete,
                             const std::vector<std::string>& environment = {});
    ~ReplicationPair();
    ReplicationPair(const ReplicationPair&) = delete;
    ReplicationPair& operator=(const ReplicationPair&) = delete;

    ReplicationServer& Master() { return *master_; }
    ReplicationServer& Slave() { return *slave_; }
    const std::filesystem::path& Folder() const { return temp_.path(); }

    /// The `svn` client as the user both servers know, trusting their self-signed certificates.
    CommandOutput Svn(const std::string& arguments) const;

    /// Writes a program that stands in for ssh as the console's locator calls it (options, host,
    /// `tessaro-provider --stdio`): for the host kMasterName or kSlaveName it serves the
    /// connection with that server's provider on its root, with the environment of its daemon;
    /// any other host cannot be resolved. Returns its path, for TESSARO_SSH.
    std::filesystem::path WriteSshStandIn() const;

private:
    TempDir temp_;
    std::unique_ptr<ReplicationServer> master_;
    std::unique_ptr<ReplicationServer> slave_;
};

/// A working copy of one repository URL with the `svn` client of a pair: each Commit changes a
/// file and adds another, one revision each.
class CommitLoop {
public:
    CommitLoop(const ReplicationPair& pair, const std::string& url, std::filesystem::path folder);
    /// Commits one revision; returns the new revision number (throws std::runtime_error when
    /// the commit fails). `commitTime`, when given, receives the time of the `svn commit` alone.
    std::uint64_t Commit(const std::string& message, std::chrono::nanoseconds* commitTime = nullptr);

private:
    const ReplicationPair& pair_;
    std::filesystem::path folder_;
    std::uint64_t count_ = 0;
};

} // namespace testing_support
