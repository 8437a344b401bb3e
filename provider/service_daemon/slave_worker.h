#pragma once

// Keeps one slave repository in step with its master, on a thread of its own: a long poll of
// the master's wait endpoint, then svnsync when the master is ahead and a copy of the revision
// properties when the master's generation changed. Failures back off (1 s doubling to 30 s) and
// are logged once, as is the recovery. A master renamed on its server is followed.

#include "provider/core/log.h"
#include "provider/replication/host_identity.h"
#include "provider/replication/master_client.h"
#include "provider/replication/slave_connection.h"
#include "provider/service_daemon/identity_cache.h"
#include "provider/service_daemon/shared_rules_adopter.h"
#include "provider/service_daemon/slave_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace provider::service {

class FailureReport;

/// What every worker of the service shares.
struct WorkerEnvironment {
    Log* log = nullptr;
    IdentityCache* identities = nullptr;
    /// Adopts a slave's shared permissions after revision 0 may have changed; may be null.
    SharedRulesAdopter* sharedRules = nullptr;
    /// The folder of the per-slave lock files.
    std::filesystem::path lockFolder;
    /// svnsync's configuration folder.
    std::filesystem::path svnConfigFolder;
    /// Where each slave's trusted certificates are kept one per file for svnsync (mutual
    /// authentication).
    std::filesystem::path authorityFolder;
    std::filesystem::path svnsyncProgram;
    /// This server's Kerberos host identity with a ticket valid for a while yet, for slaves
    /// authenticated by the realm (replication/host_identity.h); throws ProviderError.
    std::function<replication::HostCredential()> hostCredential;
};

class SlaveWorker {
public:
    /// Starts the worker's thread.
    SlaveWorker(const WorkerEnvironment& environment, replication::SlaveRepository slave);
    /// Stops and joins.
    ~SlaveWorker();
    SlaveWorker(const SlaveWorker&) = delete;
    SlaveWorker& operator=(const SlaveWorker&) = delete;

    /// Asks the worker to end: the long poll and a running svnsync are cancelled. Returns at once.
    void RequestStop();
    void Join();

    /// True while the worker keeps `slave` as it was found now: same name, folder and connection
    /// (a connection the worker rewrote itself, for a renamed master, counts as its own).
    bool Follows(const replication::SlaveRepository& slave) const;

private:
    void Run();
    /// The slave's lock, waiting while another service holds it; nothing once stopped.
    std::optional<SlaveLock> AcquireLock(const replication::SlaveRepository& slave, FailureReport& report);
    /// After the master answered that it has no such repository: asks it for the repository with
    /// the slave's UUID and, when that one has another name, records it in the slave's connection.
    /// True when it did.
    bool FollowRenamedMaster(const replication::MasterClient& client, replication::SlaveRepository& slave);
    bool SleepFor(std::chrono::milliseconds duration);

    const WorkerEnvironment environment_;
    mutable std::mutex mutex_;
    replication::SlaveRepository slave_;
    std::atomic<bool> cancel_{false};
    std::condition_variable stopped_;
    std::thread thread_;
};

} // namespace provider::service
