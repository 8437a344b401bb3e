#pragma once

// The provider's record of a service process it started: the process runs in a session of its
// own (so it outlives the provider), and a thread of the provider waits for it to learn how it
// ended. A provider that did not start the process finds it through the service's pid file.

#include "platform/shell/process.h"
#include "provider/services/service_names.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace provider {

struct SupervisedProcess {
    std::mutex mutex;
    std::condition_variable ended;
    pid_t pid = -1;
    bool alive = false;
    /// Set while the provider stops the process: its end then is no failure.
    bool stopping = false;
    /// Non-zero when the last process ended on its own with a failure.
    std::uint32_t exitCode = 0;
};

/// The record of one service of one system root (made on first use, kept for the process's life).
std::shared_ptr<SupervisedProcess> Supervised(const std::filesystem::path& root, std::string_view service);

/// Takes over a started child: marks the record alive and waits for the child on a thread of
/// its own. When the child ends without being stopped and with a non-zero status,
/// `exitCodeOf(status)` becomes the record's exit code. `onUnexpectedEnd`, when given, is called
/// on that thread (nothing locked) when the child ended without being stopped, whatever its status.
void Supervise(const std::shared_ptr<SupervisedProcess>& record, platform::ChildProcess child,
               std::function<std::uint32_t(int status)> exitCodeOf, std::function<void()> onUnexpectedEnd = {});

/// Waits until `ready()` holds or the supervised process ends, at most `timeout`. True when ready.
bool WaitUntilReady(const std::shared_ptr<SupervisedProcess>& record, const std::function<bool()>& ready,
                    std::chrono::milliseconds timeout);

/// The state of a service from its record and `pidFromFile`, the live process its pid file
/// names (none when there is no such process).
ServiceStatus StatusOf(SupervisedProcess& record, std::optional<pid_t> pidFromFile);

/// Ends a process: `askToStop()` first (it should make the process exit), SIGTERM after
/// `grace`, SIGKILL after twice that. True when the process is gone.
bool EndProcess(const std::shared_ptr<SupervisedProcess>& record, pid_t pid, const std::function<void()>& askToStop,
                std::chrono::milliseconds grace);

} // namespace provider
