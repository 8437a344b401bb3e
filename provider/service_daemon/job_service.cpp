/*
 * Runs the job scheduler of one root until the stop flag is set. It opens the root's database and
 * gives up with exit code 1 when that fails. It then builds the job store, the real actions and a
 * scheduler that logs to jobs.log. In test mode, two environment variables can shift the
 * scheduler's clock and slow every backup and verify. The loop calls Tick, logs any exception and
 * carries on, then waits up to a second or until a stop is notified.
 */
#include "provider/service_daemon/job_service.h"

#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/jobs/job_scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace provider::service {

namespace {

// A test setting; nothing outside test mode.
std::chrono::milliseconds TestMilliseconds(const char* variable) {
    const char* test = std::getenv("TESSARO_PROVIDER_TEST");
    const char* value = std::getenv(variable);
    // Yields zero unless TESSARO_PROVIDER_TEST is exactly "1" and the variable is set.
    if (!test || std::string_view(test) != "1" || !value) return {};
    // The value is not validated: "1500" gives 1500 ms and a non-numeric value gives 0. A negative
    // value moves the clock back.
    return std::chrono::milliseconds(std::strtoll(value, nullptr, 10));
}

// Adds a delay before Backup and Verify. Repositories and RemoveBackup pass straight through to
// the wrapped actions.
class SlowedActions : public jobs::JobActions {
public:
    SlowedActions(std::unique_ptr<jobs::JobActions> inner, std::chrono::milliseconds delay)
        : inner_(std::move(inner)), delay_(delay) {}

    std::vector<std::string> Repositories() override { return inner_->Repositories(); }
    jobs::WrittenBackup Backup(const jobs::BackupRequest& request, const jobs::CancelCheck& cancelled) override {
        Wait(cancelled);
        return inner_->Backup(request, cancelled);
    }
    void Verify(const std::string& repository, const jobs::CancelCheck& cancelled) override {
        Wait(cancelled);
        inner_->Verify(repository, cancelled);
    }
    void RemoveBackup(const std::string& path, const std::optional<jobs::DirectoryCredential>& credential) override {
        inner_->RemoveBackup(path, credential);
    }

private:
    // Checks for cancellation every 50 ms. A cancelled run throws before the wrapped action
    // starts, so a 1000 ms delay ends within about 50 ms of the cancel.
    void Wait(const jobs::CancelCheck& cancelled) const {
        const auto end = std::chrono::steady_clock::now() + delay_;
        while (std::chrono::steady_clock::now() < end) {
            if (cancelled()) throw std::runtime_error("The run was ended.");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::unique_ptr<jobs::JobActions> inner_;
    std::chrono::milliseconds delay_;
};

} // namespace

int RunJobService(const std::filesystem::path& root, StopSignal& signal) {
    const RootLayout layout = Layout(root);
    // jobs.log sits in the same folder as the main log file.
    Log log(layout.logFile.parent_path() / "jobs.log");
    std::unique_ptr<Database> database;
    try {
        database = Database::Open(layout.database, false);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaro-service: %s: %s\n", layout.database.c_str(), error.what());
        return 1;
    }
    const auto offset = TestMilliseconds(kClockOffsetVariable);
    jobs::Clock clock = [offset] { return std::chrono::system_clock::now() + offset; };
    jobs::JobStore store(*database, root);
    std::unique_ptr<jobs::JobActions> actions = jobs::RealJobActions(*database, root);
    if (const auto delay = TestMilliseconds(kStepDelayVariable); delay.count() > 0) {
        actions = std::make_unique<SlowedActions>(std::move(actions), delay);
    }
    // The scheduler keeps references to store, actions and log. They are declared before it, so
    // they are destroyed after it.
    jobs::JobScheduler scheduler(store, *actions, log, clock);
    log.Write("Job service started.");
    scheduler.Start();
    while (!signal.stop.load()) {
        try {
            scheduler.Tick(signal.stop);
        } catch (const std::exception& error) {
            log.Write(std::string("Job service: ") + error.what());
        }
        std::unique_lock lock(signal.mutex);
        // The predicate catches a stop set before the wait began, because the setter takes the
        // same mutex. A notify that does not set stop (a rescan, say) does not end the one-second
        // wait.
        signal.changed.wait_for(lock, std::chrono::seconds(1), [&] { return signal.stop.load(); });
    }
    log.Write("Job service stopped.");
    return 0;
}

} // namespace provider::service
