/*
 * Runs the replication service loop. Each pass lists the slave repositories under the web server's
 * repositories root and brings the set of SlaveWorker objects, keyed by slave name, in line with
 * that list. It then sleeps until the rescan interval passes, a stop is signalled, or a rescan is
 * requested; the last two are checked under signal.mutex through signal.changed. All workers share
 * one WorkerEnvironment, whose log, identity cache and shared-rules adopter are owned by
 * RunHalyxService and must outlive them.
 */
#include "provider/service_daemon/halyx_service.h"

#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/replication/slave_connection.h"
#include "provider/replication/svnsync_runner.h"
#include "provider/service_daemon/identity_cache.h"
#include "provider/service_daemon/shared_rules_adopter.h"
#include "provider/service_daemon/slave_worker.h"
#include "provider/web/web_settings.h"

#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace provider::service {

namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;

// The workers of the slaves found by the last scan.
class SlaveWorkers {
public:
    SlaveWorkers(WorkerEnvironment environment, Log& log) : environment_(std::move(environment)), log_(log) {}
    ~SlaveWorkers() { StopAll(); }

    // A worker is kept only if its slave is still listed and still follows the same master. Every
    // other worker is asked to stop, and is then rebuilt or dropped.
    void Update(const std::vector<replication::SlaveRepository>& slaves) {
        std::map<std::string, const replication::SlaveRepository*> found;
        for (const auto& slave : slaves) found[slave.name] = &slave;

        // Workers of slaves that went away or follow another master now end first, together.
        std::vector<std::unique_ptr<SlaveWorker>> ending;
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto slave = found.find(it->first);
            if (slave != found.end() && it->second->Follows(*slave->second)) {
                ++it;
                continue;
            }
            log_.Write("Slave '" + it->first + "': " +
                       (slave == found.end() ? "no longer there." : "its master changed; following it anew."));
            it->second->RequestStop();
            ending.push_back(std::move(it->second));
            it = workers_.erase(it);
        }
        // The old workers are destroyed here, before the loop below creates a new worker under the
        // same name.
        ending.clear();

        for (const auto& slave : slaves) {
            if (workers_.contains(slave.name)) continue;
            log_.Write("Slave '" + slave.name + "': following '" + slave.connection.masterRepository + "' on '" +
                       slave.connection.masterServer + "'.");
            workers_.emplace(slave.name, std::make_unique<SlaveWorker>(environment_, slave));
        }
    }

    // This runs from both the loop's exit and the destructor. The second call finds an empty map
    // and does nothing.
    void StopAll() {
        for (auto& [name, worker] : workers_) worker->RequestStop();
        workers_.clear();
    }

private:
    WorkerEnvironment environment_;
    Log& log_;
    std::map<std::string, std::unique_ptr<SlaveWorker>> workers_;
};

} // namespace

// Returns 0 once stop is set. Scan failures never end the loop.
int RunHalyxService(const fs::path& root, StopSignal& signal, RescanRequest& rescan) {
    // svnsync writes the slaves' new files: the web server's group may read them, nobody else.
    ::umask(027);
    const RootLayout layout = Layout(root);
    Log log(layout.logFile.parent_path() / "halyx.log");
    IdentityCache identities(layout);
    // This folder holds the workers' lock files, svnsync's configuration, and the split
    // certificate authority files.
    const fs::path ownFolder = layout.runFolder / "halyxsvc";
    WorkerEnvironment environment;
    environment.log = &log;
    environment.identities = &identities;
    SharedRulesAdopter sharedRules(layout, log);
    environment.sharedRules = &sharedRules;
    environment.lockFolder = ownFolder / "slaves";
    environment.svnConfigFolder = ownFolder / "svn-config";
    environment.authorityFolder = ownFolder / "authorities";
    environment.svnsyncProgram = replication::SvnsyncProgram();
    // The layout is captured by value, so the credential is acquired only when a worker calls
    // this.
    environment.hostCredential = [layout] { return replication::AcquireHostCredential(layout); };

    log.Write("Replication service started.");
    SlaveWorkers workers(environment, log);
    std::string lastScanFailure;
    while (!signal.stop.load()) {
        // Cleared before the scan, so that a request arriving while it runs brings another one.
        rescan.requested = false;
        try {
            identities.Refresh();
            workers.Update(replication::ListSlaves(LocalRepositoriesRoot(ReadWebSettings(), layout.repositories)));
            lastScanFailure.clear();
        } catch (const std::exception& error) {
            // A failure is logged only when its message differs from the previous one. An
            // unchanged, repeating failure is therefore written once, and a success resets this,
            // so the same failure is logged again after recovering.
            if (error.what() != lastScanFailure) log.Write(std::string("The slaves cannot be listed: ") + error.what());
            lastScanFailure = error.what();
        }
        std::unique_lock lock(signal.mutex);
        // The predicate re-checks both flags, so a stop or rescan that arrives before the wait
        // begins still wakes the loop at once.
        signal.changed.wait_for(lock, kRescanInterval, [&] { return signal.stop.load() || rescan.requested.load(); });
    }
    workers.StopAll();
    log.Write("Replication service stopped.");
    return 0;
}

} // namespace provider::service
