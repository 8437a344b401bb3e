#include "provider/services/auth_checker_service.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"
#include "provider/services/service_manager.h"
#include "provider/services/supervisor.h"
#include "provider/services/systemd_manager.h"
#include "provider/web/httpd_config.h"
#include "provider/web/httpd_process.h"
#include "provider/web/web_access.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr char kProgramName[] = "tessaro-authcheck";
constexpr char kRecordName[] = "authcheck";
constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kFirstRestartDelay = std::chrono::milliseconds(500);
constexpr auto kLongestRestartDelay = std::chrono::milliseconds(30000);
constexpr auto kSteadyRun = std::chrono::minutes(1);

fs::path PidFile(const RootLayout& layout) { return layout.runFolder / "authcheck.pid"; }

std::optional<pid_t> RunningPid(const RootLayout& layout) { return LivePidFromFile(PidFile(layout), kProgramName); }

// The workers reach the socket through the run folder (owner-only otherwise): its group
// becomes theirs with traversal only. What others may do stays: a root daemon's run folder is
// open to every local user, whose way to the provider's socket it is.
void LetWorkersThrough(const fs::path& runFolder, const WebServerAccount& account) {
    const int fd = ::open(runFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) {
        if (::fchown(fd, static_cast<uid_t>(-1), account.gid) == 0) {
            ::fchmod(fd, (info.st_mode & 0707) | S_IXGRP);
        }
    }
    ::close(fd);
}

bool WebServerRuns(const RootLayout& layout) { return LivePidFromFile(WebFiles(layout).pidFile, "apache2").has_value(); }

void Start(const RootLayout& layout, bool testMode, std::chrono::milliseconds nextDelay = kFirstRestartDelay);

// A checker that ended on its own while the web server runs is started again after `delay`,
// waiting twice as long after each attempt that fails and after each end of a checker started
// again that ran less than a minute; one line in the provider's log tells of each end. A stop,
// a start by someone else or the web server's end ends the attempts.
void StartAgain(RootLayout layout, bool testMode, std::shared_ptr<SupervisedProcess> record, pid_t ended,
                std::chrono::milliseconds delay) {
    Log(layout.logFile).Write("authentication checker: process " + std::to_string(ended) +
                              " ended unexpectedly; it is started again while the web server runs");
    for (;; delay = std::min(delay * 2, kLongestRestartDelay)) {
        std::this_thread::sleep_for(delay);
        {
            std::lock_guard lock(record->mutex);
            if (record->stopping || record->alive || record->pid != ended) return;
        }
        if (!WebServerRuns(layout) || RunningPid(layout)) return;
        try {
            Start(layout, testMode, std::min(delay * 2, kLongestRestartDelay));
            return;
        } catch (const std::exception&) {
        }
    }
}

void Start(const RootLayout& layout, bool testMode, std::chrono::milliseconds nextDelay) {
    const auto record = Supervised(layout.root, kRecordName);
    const fs::path program = HelperProgram(kProgramName, "TESSARO_AUTHCHECK_PROGRAM", TESSARO_AUTHCHECK_BUILD_PATH);
    platform::SpawnRequest request;
    request.program = program.string();
    request.arguments = {program.string(), "--root", layout.root.string(), "--socket",
                         AuthCheckerSocket(layout).string(), "--pam-service", kPamService};
    if (const auto account = WorkerAccount()) {
        request.arguments.insert(request.arguments.end(), {"--allow-uid", std::to_string(account->uid)});
        LetWorkersThrough(layout.runFolder, *account);
    }
    if (testMode) {
        // Tests see a changed Unix group within seconds rather than half a minute.
        if (const char* seconds = std::getenv("TESSARO_GROUP_REFRESH_SECONDS")) {
            request.arguments.insert(request.arguments.end(), {"--refresh-seconds", seconds});
        }
    }
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    request.detached = true;
    request.workingFolder = "/";
    platform::ChildProcess child;
    if (const std::uint32_t failure = platform::Spawn(request, child); failure != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(failure), "The authentication checker cannot be started.",
                            program.string());
    }
    const pid_t pid = child.pid();
    const auto started = std::chrono::steady_clock::now();
    Supervise(record, std::move(child), [](int) { return kExitServiceSpecificError; },
              [layout, testMode, record, pid, started, nextDelay] {
                  const bool ranSteadily = std::chrono::steady_clock::now() - started >= kSteadyRun;
                  StartAgain(layout, testMode, record, pid, ranSteadily ? kFirstRestartDelay : nextDelay);
              });
    if (!WaitUntilReady(record, [&] { return RunningPid(layout) == pid; }, kStartTimeout)) {
        throw ProviderError(WBEM_E_FAILED, "The authentication checker cannot be started.",
                            "See " + (layout.logFile.parent_path() / "auth.log").string() + ".");
    }
}

} // namespace

fs::path AuthCheckerSocket(const RootLayout& layout) { return WebFiles(layout).checkerSocket; }

void StopAuthChecker(const ProviderContext& context) {
    const RootLayout& layout = context.Layout();
    const auto record = Supervised(layout.root, kRecordName);
    std::optional<pid_t> pid;
    {
        std::lock_guard lock(record->mutex);
        // Also when nothing runs: a checker that died is then not started again.
        record->stopping = true;
        if (record->alive) pid = record->pid;
    }
    if (!pid) pid = RunningPid(layout);
    if (!pid) return;
    const pid_t target = *pid;
    if (!EndProcess(record, target, [target] { ::kill(target, SIGTERM); }, kStopGrace)) {
        throw ProviderError(HResultFromWin32(ERROR_BUSY), "The authentication checker did not stop.",
                            "Process " + std::to_string(target));
    }
}

void SyncAuthChecker(const ProviderContext& context, const WebSettings& settings) {
    // Also without Basic: the checker keeps the Unix groups of the authorization file current.
    const bool needed = settings.authType == kAuthSystemAccounts;
    if (SystemdRunsServices()) {
        // A unit of its own, so that it lives and ends with the web server's unit rather than
        // with whichever process prepared the start.
        if (needed) {
            if (const auto account = WorkerAccount()) LetWorkersThrough(context.Layout().runFolder, *account);
        }
        SystemdServiceManager().SyncAuthCheckerUnit(needed);
        return;
    }
    if (!needed) {
        StopAuthChecker(context);
    } else if (!RunningPid(context.Layout())) {
        Start(context.Layout(), context.TestMode());
    }
}

} // namespace provider
