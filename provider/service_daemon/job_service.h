#pragma once

// The work of the "tsrojobsvc" service: the job timetable of the provider root `root`, until
// `stop` is set.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace provider::service {

struct StopSignal {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
};

/// The environment variable that shifts the service's clock by that many milliseconds, so a
/// test can bring a slot near without waiting for it. Read only when TESSARO_PROVIDER_TEST=1.
inline constexpr char kClockOffsetVariable[] = "TESSARO_JOB_CLOCK_OFFSET_MS";

/// Makes every repository of a run take that many milliseconds longer (or until the run is
/// ended), so that a test can watch a run and end it. Read only when TESSARO_PROVIDER_TEST=1.
inline constexpr char kStepDelayVariable[] = "TESSARO_JOB_STEP_DELAY_MS";

/// Returns the process exit code: 0 after a stop, 1 when the root's state cannot be opened.
int RunJobService(const std::filesystem::path& root, StopSignal& signal);

} // namespace provider::service
