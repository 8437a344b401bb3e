/*
 * Runs the root's own httpd as a supervised service. Stored settings become a WebServerSetup,
 * which is rendered into a configuration that httpd must accept before it replaces the live file;
 * folders, worker access and authentication are readied afterwards. Start, restart and reload read
 * the settings and install the configuration under WebConfigurationMutex, release it, then prepare
 * folders, while a file lock keeps other processes from installing at the same moment. Start
 * spawns httpd under the supervisor and waits for the pid file to name the child. Failure reasons
 * come from scanning both logs past offsets noted before the start.
 */
#include "provider/services/web_service.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/certs/server_certificate_files.h"
#include "provider/auth/account_store.h"
#include "provider/auth/group_refresher.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"
#include "provider/httpd_module/replication_module_path.h"
#include "provider/replication/host_identity.h"
#include "provider/replication/replication_access.h"
#include "provider/replication/slave_connection.h"
#include "provider/services/auth_checker_service.h"
#include "provider/services/service_names.h"
#include "provider/services/supervisor.h"
#include "provider/web/httpd_process.h"
#include "provider/web/kerberos_auth.h"
#include "provider/web/web_access.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

// Bounds both the wait for a started server's pid file and the wait, after a graceful restart, for
// httpd to log that it serves again.
constexpr auto kStartTimeout = std::chrono::seconds(15);
// Time EndProcess gives the graceful stop; if the process is still there afterwards,
// StopWebService throws ERROR_BUSY.
constexpr auto kStopGrace = std::chrono::seconds(7);

// The supervisor's record for this service under the root, shared by status, start and stop, so
// all of them see the same liveness, pid and exit code.
std::shared_ptr<SupervisedProcess> Record(const ProviderContext& context) {
    return Supervised(context.Layout().root, kWebServiceName);
}

// A missing or unreadable file counts as size 0, so an offset taken before a log exists makes a
// later read start at its beginning.
std::uintmax_t FileSize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Returns what follows `offset`, so that offsets noted earlier limit a search to what the server
// wrote since.
std::string ReadFrom(const fs::path& file, std::uintmax_t offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Why a server that was started ended, from what it wrote since it was started.
std::uint32_t ExitCodeFromLogs(const WebServerFiles& files, std::uintmax_t startOffset, std::uintmax_t errorOffset) {
    // Both logs are searched as one text, and the first test below that matches decides. A log
    // holding both "Address already in use" and "no listening sockets available" yields
    // kExitAddressInUse.
    const std::string log = ReadFrom(files.startLog, startOffset) + ReadFrom(files.errorLog, errorOffset);
    if (log.find("Address already in use") != std::string::npos) return kExitAddressInUse;
    if (log.find("Cannot assign requested address") != std::string::npos) return kExitAddressNotAvailable;
    // A permission error counts as access denied only when make_sock also appears somewhere in the
    // text; "Permission denied" alone falls through to the tests after it.
    if (log.find("make_sock") != std::string::npos && log.find("Permission denied") != std::string::npos) {
        return kExitAccessDenied;
    }
    if (log.find("no listening sockets available") != std::string::npos) return kExitAddressNotAvailable;
    // Anything unmatched, empty logs included, gives the generic service-specific code.
    return kExitServiceSpecificError;
}

// Errors of both steps are ignored. The permissions are set to exactly `perms` even when the
// folder already existed.
void MakeFolder(const fs::path& folder, fs::perms perms) {
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, perms, error);
}

// System account authentication goes through PAM with a service of our own, which root sets up
// with the system's usual authentication and account checks when it is missing. The text is the
// server package's, so that installing the package later finds its own file there.
void EnsurePamService(const WebSettings& settings) {
    // Nothing happens unless system-account authentication is on and the process runs as root.
    if (settings.authType != kAuthSystemAccounts || ::geteuid() != 0) return;
    const fs::path service = fs::path("/etc/pam.d") / kPamService;
    std::error_code error;
    // An existing service file is left as it is, and nothing is written when /etc/pam.d is not a
    // folder.
    if (fs::exists(service, error) || !fs::is_directory(service.parent_path(), error)) return;
    std::ofstream out(service);
    out << "# Tessaro Server: system accounts logging in to the repositories through the web server.\n"
           "# tessaro-authcheck runs the authenticate and account steps of this service as root.\n"
           "@include common-auth\n"
           "@include common-account\n";
}

// Before the server serves system accounts: the Unix groups of the authorization file as they
// are now, and the checker it asks.
void PrepareAuthentication(const ProviderContext& context, const WebSettings& settings) {
    // The group refresh runs only for system accounts; SyncAuthChecker below runs for every
    // authentication type.
    if (settings.authType == kAuthSystemAccounts) {
        try {
            auth::RefreshUnixGroups(context.Db(), auth::ConfFolder(context.Layout().root));
        } catch (const std::exception& e) {
            // A refresh failure is only logged, so preparation goes on with the groups as last
            // written.
            context.Logger().Write(std::string("web service: the Unix groups cannot be refreshed: ") + e.what());
        }
        // Basic over HTTP sends system-account passwords readable on the wire, so this case is
        // logged as a warning but not refused.
        if (settings.authWindowsBasic && !settings.useSecureConnection) {
            context.Logger().Write("web service: warning: system account passwords are accepted over plain HTTP "
                                   "and travel unencrypted; turn on HTTPS");
        }
    }
    SyncAuthChecker(context, settings);
}

// Readies the folders the server writes to and, as root, the worker account's access, and the
// authentication it needs.
void PrepareFolders(const WebServerSetup& setup, const ProviderContext& context) {
    // Authentication is readied before the folders, and the PAM service is written after the
    // groups are refreshed.
    PrepareAuthentication(context, setup.settings);
    EnsurePamService(setup.settings);
    // The runtime folder is owner-only; the log folder also lets the group read and enter it.
    MakeFolder(setup.files.runtimeFolder, fs::perms::owner_all);
    MakeFolder(setup.files.errorLog.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec);
    // Worker access is granted only when a worker account exists. Its group gets the service
    // keytab only when Negotiate is offered.
    if (const auto account = WorkerAccount()) {
        GrantWorkerAccess(*account, context.Layout().root, setup.files.config.parent_path(), setup.repositories,
                          setup.settings.adjustRepositoriesRootPermissions);
        if (OffersNegotiate(setup.settings)) ShareKeytabWithWorkers(setup.files.serviceKeytab, account->gid);
    }
}

// Takes the pid from the pid file only when LivePidFromFile accepts it as a live "apache2"
// process, so a leftover file yields none.
std::optional<pid_t> ServerPid(const WebServerFiles& files) { return LivePidFromFile(files.pidFile, "apache2"); }

fs::path RepositoriesFolder(const ProviderContext& context, const WebSettings& settings) {
    return LocalRepositoriesRoot(settings, context.Layout().repositories);
}

// The replication module: an installed copy wins over the one this tree built.
fs::path ReplicationModule() { return platform::FindShippedFile("mod_tessaro_replication.so", kReplicationModulePath); }

// Gives none unless both a listener certificate and a trust bundle that is a regular file exist.
// The Kerberos keytab is optional and is set only when usable.
std::optional<ReplicationListenerSetup> ReplicationListener(const RootLayout& layout) {
    const auto certificate = replication::FindListenerCertificate(layout);
    const fs::path trust = replication::TrustBundle(layout);
    std::error_code error;
    if (!certificate || !fs::is_regular_file(trust, error)) return std::nullopt;
    ReplicationListenerSetup listener;
    listener.port = replication::ListenerPort();
    listener.certificate = certificate->certificate;
    listener.key = certificate->key;
    listener.trustBundle = trust;
    listener.accessFile = replication::AccessFile(layout);
    listener.module = ReplicationModule();
    if (const auto keytab = replication::UsableListenerKeytab(layout)) listener.kerberosKeytab = *keytab;
    return listener;
}

// An exclusive lock on a file next to the configuration, held for the object's life. The
// folder is the root's own, so the file cannot be someone else's link.
class ConfigurationLock {
public:
    // O_NOFOLLOW refuses a link at the lock path; the file is created owner-only when missing.
    explicit ConfigurationLock(const fs::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_ < 0) {
            throw ProviderError(WBEM_E_FAILED, "The web server configuration cannot be written.",
                                file.string() + ": " + std::strerror(errno));
        }
        // Blocks until the exclusive lock is held, retrying when a signal interrupts the wait.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as the object.
    ~ConfigurationLock() { ::close(fd_); }
    ConfigurationLock(const ConfigurationLock&) = delete;
    ConfigurationLock& operator=(const ConfigurationLock&) = delete;

private:
    int fd_;
};

} // namespace

// A function-local static. It is recursive because InstallWebConfiguration locks it again while
// PrepareWebServer, RestartWebService and ReloadWebService already hold it.
std::recursive_mutex& WebConfigurationMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Gathers everything BuildHttpdConfig reads: files, repositories root, whether a server
// certificate exists, replication listener, slaves, trust bundle and worker user and group.
WebServerSetup WebSetup(const ProviderContext& context, const WebSettings& settings) {
    WebServerSetup setup;
    setup.settings = settings;
    setup.files = WebFiles(context.Layout());
    setup.repositories = RepositoriesFolder(context, settings);
    setup.hasCertificate = HasServerCertificate(context.Layout());
    setup.replicationListener = ReplicationListener(context.Layout());
    // The wait-limit override applies only in test mode and only when a replication listener is
    // configured.
    if (setup.replicationListener && context.TestMode()) {
        // Tests shorten the slaves' long poll, so a quiet master answers within seconds.
        if (const char* limit = std::getenv("TESSARO_REPLICATION_WAIT_LIMIT")) {
            const long seconds = std::strtol(limit, nullptr, 10);
            // Only values from 1 to 300 are taken. "20" sets 20 seconds; "0", "600" or "abc"
            // (strtol gives 0) keep the default.
            if (seconds > 0 && seconds <= 300) setup.replicationListener->waitLimitSeconds = static_cast<std::uint32_t>(seconds);
        }
    }
    setup.slaves = replication::ListSlaves(setup.repositories);
    std::error_code error;
    // The trust bundle is recorded whenever it is a regular file, with or without a listener.
    if (fs::is_regular_file(replication::TrustBundle(context.Layout()), error)) {
        setup.replicationTrustBundle = replication::TrustBundle(context.Layout());
    }
    if (const auto account = WorkerAccount()) {
        setup.user = account->user;
        setup.group = account->group;
    }
    return setup;
}

void InstallWebConfiguration(const ProviderContext& context, const WebSettings& settings) {
    std::lock_guard lock(WebConfigurationMutex());
    // The keytab is checked before anything is written, so a bad keytab throws with the serving
    // files and configuration unchanged.
    CheckServiceKeytab(settings, WebFiles(context.Layout()).serviceKeytab);
    // Replication's serving files are written before the setup is gathered and rendered.
    replication::WriteServingFiles(context.Layout(), context.Db(), RepositoriesFolder(context, settings));
    const WebServerSetup setup = WebSetup(context, settings);
    const std::string text = BuildHttpdConfig(setup);
    const fs::path& target = setup.files.config;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    MakeFolder(setup.files.runtimeFolder, fs::perms::owner_all);  // httpd's test requires it
    // The candidate sits next to the target, so the final rename stays within one folder.
    const fs::path candidate = target.string() + ".new";
    // Another process (a unit's start step, a second provider) may prepare the same root now:
    // one at a time writes, tests and renames the candidate.
    const ConfigurationLock crossProcess(target.string() + ".lock");
    {
        std::ofstream out(candidate, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before checking the stream makes a failed write throw here, before httpd tests
        // a partial file.
        out.flush();
        if (!out) {
            throw ProviderError(WBEM_E_FAILED, "The web server configuration cannot be written.", candidate.string());
        }
    }
    const HttpdCommandResult test = TestHttpdConfig(candidate);
    // A refused candidate is deleted and the live configuration is left untouched.
    if (test.status != 0) {
        fs::remove(candidate, error);
        throw ProviderError(WBEM_E_FAILED, "The web server refused the new configuration; nothing was changed.",
                            test.output);
    }
    // The rename replaces the target in one step, so httpd never reads a half-written
    // configuration.
    fs::rename(candidate, target, error);
    if (error) {
        throw ProviderError(WBEM_E_FAILED, "The web server configuration cannot be replaced.", error.message());
    }
}

// The mutex is held while settings are read and installed, so no change of settings can slip
// between the two; it is released before PrepareFolders.
void PrepareWebServer(const ProviderContext& context) {
    std::unique_lock configuration(WebConfigurationMutex());
    const WebSettings settings = ReadWebSettings();
    InstallWebConfiguration(context, settings);
    configuration.unlock();
    PrepareFolders(WebSetup(context, settings), context);
}

namespace {

// Where MarkWebServerStart notes the logs' sizes: "<start log size> <error log size>".
fs::path StartMark(const WebServerFiles& files) { return files.runtimeFolder / "start-mark"; }

} // namespace

// Writes "<start log size> <error log size>", for example "1024 0", truncating any earlier mark.
void MarkWebServerStart(const ProviderContext& context) {
    const WebServerFiles files = WebFiles(context.Layout());
    std::ofstream out(StartMark(files), std::ios::trunc);
    out << FileSize(files.startLog) << ' ' << FileSize(files.errorLog) << '\n';
}

// A missing or unparsable mark gives the generic service-specific code.
std::uint32_t WebStartFailure(const ProviderContext& context) {
    const WebServerFiles files = WebFiles(context.Layout());
    std::uintmax_t startOffset = 0;
    std::uintmax_t errorOffset = 0;
    std::ifstream in(StartMark(files));
    if (!(in >> startOffset >> errorOffset)) return kExitServiceSpecificError;
    // Logs that shrank since were rotated: read them whole.
    if (startOffset > FileSize(files.startLog)) startOffset = 0;
    // With a mark of "5000 200" and an error log now 150 bytes long, the error offset becomes 0
    // and that log is read whole.
    if (errorOffset > FileSize(files.errorLog)) errorOffset = 0;
    return ExitCodeFromLogs(files, startOffset, errorOffset);
}

// Combines the supervisor's record with the pid file, so a server this record did not spawn is
// still seen.
ServiceStatus WebServiceStatus(const ProviderContext& context) {
    return StatusOf(*Record(context), ServerPid(WebFiles(context.Layout())));
}

void StartWebService(const ProviderContext& context) {
    const auto record = Record(context);
    const WebServerFiles files = WebFiles(context.Layout());
    // Returns at once unless the state is stopped, so a running or starting server is left alone.
    if (WebServiceStatus(context).state != kServiceStopped) return;
    // A keytab that cannot be used stops the start with its reason: the server never falls back
    // to Basic alone when integrated authentication is on.
    if (const WebSettings stored = ReadWebSettings(); OffersNegotiate(stored)) {
        // The problem's code is stored as the record's exit code, so status reports it, before the
        // start is refused.
        if (const auto problem = FindKeytabProblem(files.serviceKeytab, stored.serverName)) {
            {
                std::lock_guard lock(record->mutex);
                record->exitCode = problem->code;
            }
            context.Logger().Write("web service: cannot start: " + problem->text);
            throw ProviderError(HResultFromWin32(problem->code), "The web server cannot be started. " + problem->text);
        }
    }
    // The configuration is installed and the folders readied before httpd is spawned.
    PrepareWebServer(context);
    std::error_code error;
    // The old pid file is removed so that the wait below cannot take a leftover one for the new
    // server.
    fs::remove(files.pidFile, error);
    // Log sizes are taken just before the spawn, so the exit-code scan reads only this start's
    // output.
    const std::uintmax_t startOffset = FileSize(files.startLog);
    const std::uintmax_t errorOffset = FileSize(files.errorLog);
    platform::ChildProcess child;
    if (const std::uint32_t failure = SpawnHttpd(files.config, files.startLog, child); failure != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(failure), "The web server cannot be started.", kApacheProgram);
    }
    const pid_t pid = child.pid();
    // The supervisor ignores the raw exit status and reports the reason found in the logs past
    // these offsets.
    Supervise(record, std::move(child),
              [files, startOffset, errorOffset](int) { return ExitCodeFromLogs(files, startOffset, errorOffset); });
    // Waits until the pid file names the spawned child or kStartTimeout passes.
    WaitUntilReady(record, [&] { return ServerPid(files) == pid; }, kStartTimeout);
}

void StopWebService(const ProviderContext& context) {
    const auto record = Record(context);
    const WebServerFiles files = WebFiles(context.Layout());
    std::optional<pid_t> pid;
    {
        std::lock_guard lock(record->mutex);
        // The supervisor's pid is preferred while it is alive; otherwise the pid file covers a
        // server this record does not track.
        if (record->alive) pid = record->pid;
    }
    if (!pid) pid = ServerPid(files);
    // With no server found, only the auth checker is stopped.
    if (!pid) {
        StopAuthChecker(context);
        return;
    }
    // Asks httpd for a graceful stop through its configuration; EndProcess waits kStopGrace for
    // the pid to go.
    const bool gone = EndProcess(record, *pid, [&] { SignalHttpd(files.config, "graceful-stop"); }, kStopGrace);
    if (!gone) {
        throw ProviderError(HResultFromWin32(ERROR_BUSY), "The web server did not stop.",
                            "Process " + std::to_string(*pid));
    }
    std::error_code error;
    // The pid file is removed only after the process is gone.
    fs::remove(files.pidFile, error);
    StopAuthChecker(context);
}

void RestartWebService(const ProviderContext& context) {
    // A server that is not running is stopped (clearing what is left of it) and then started
    // afresh.
    if (WebServiceStatus(context).state != kServiceRunning) {
        StopWebService(context);
        StartWebService(context);
        return;
    }
    std::unique_lock configuration(WebConfigurationMutex());
    const WebSettings settings = ReadWebSettings();
    InstallWebConfiguration(context, settings);
    configuration.unlock();
    PrepareFolders(WebSetup(context, settings), context);
    const WebServerFiles files = WebFiles(context.Layout());
    // The error log's size is taken before the signal, so only lines written after it are
    // searched.
    const std::uintmax_t offset = FileSize(files.errorLog);
    const HttpdCommandResult signal = SignalHttpd(files.config, "graceful");
    if (signal.status != 0) {
        throw ProviderError(WBEM_E_FAILED, "The web server cannot be restarted.", signal.output);
    }
    // httpd logs this line once it serves the new configuration.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // The loop ends when the line appears, the deadline passes or no live server is left in the
    // pid file; the last two return without an error.
    while (std::chrono::steady_clock::now() < deadline && ServerPid(files)) {
        if (ReadFrom(files.errorLog, offset).find("resuming normal operations") != std::string::npos) return;
        // Polls every 10 ms until kStartTimeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ReloadWebService(const ProviderContext& context) {
    std::unique_lock configuration(WebConfigurationMutex());
    const WebSettings settings = ReadWebSettings();
    InstallWebConfiguration(context, settings);
    configuration.unlock();
    // The configuration is installed even for a stopped server; folders are prepared and the
    // graceful signal is sent only when it runs.
    if (WebServiceStatus(context).state == kServiceRunning) {
        PrepareFolders(WebSetup(context, settings), context);
        SignalHttpd(WebFiles(context.Layout()).config, "graceful");
    }
}

} // namespace provider
