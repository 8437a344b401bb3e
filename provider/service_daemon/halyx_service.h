#pragma once

// The work of the "halyxsvc" service: keeps every slave repository below the server's
// repositories root in step with its master, one worker per slave (slave_worker.h), until the
// stop signal. The slaves are looked for again every 30 seconds and whenever a rescan is
// requested (the provider sends SIGUSR1 after it created, re-pointed, renamed or deleted one).
// Failures and recoveries go to $ROOT/logs/halyx.log.

#include "provider/service_daemon/job_service.h"

#include <atomic>
#include <chrono>
#include <filesystem>

namespace provider::service {

/// Set (under StopSignal::mutex, with StopSignal::changed notified) to have the service look
/// for slaves now.
struct RescanRequest {
    std::atomic<bool> requested{false};
};

inline constexpr std::chrono::seconds kRescanInterval{30};

/// Returns the process exit code: 0 after a stop.
int RunHalyxService(const std::filesystem::path& root, StopSignal& signal, RescanRequest& rescan);

} // namespace provider::service
