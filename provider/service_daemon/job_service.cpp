#include "provider/service_daemon/job_service.h"

#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/jobs/job_scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace provider::service {

namespace {

std::chrono::milliseconds ClockOffset() {
    const char* test = std::getenv("TESSARO_PROVIDER_TEST");
    const char* offset = std::getenv(kClockOffsetVariable);
    if (!test || std::string_view(test) != "1" || !offset) return {};
    return std::chrono::milliseconds(std::strtoll(offset, nullptr, 10));
}

} // namespace

int RunJobService(const std::filesystem::path& root, StopSignal& signal) {
    const RootLayout layout = Layout(root);
    Log log(layout.logFile.parent_path() / "jobs.log");
    std::unique_ptr<Database> database;
    try {
        database = Database::Open(layout.database, false);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaro-service: %s: %s\n", layout.database.c_str(), error.what());
        return 1;
    }
    const auto offset = ClockOffset();
    jobs::Clock clock = [offset] { return std::chrono::system_clock::now() + offset; };
    jobs::JobStore store(*database, root);
    const auto actions = jobs::RealJobActions(*database, root);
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
        signal.changed.wait_for(lock, std::chrono::seconds(1), [&] { return signal.stop.load(); });
    }
    log.Write("Job service stopped.");
    return 0;
}

} // namespace provider::service
