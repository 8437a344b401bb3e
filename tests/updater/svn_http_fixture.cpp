/*
 * Provides the process and Subversion helpers for the updater tests. Run spawns a program with
 * standard output and standard error merged into one pipe and collects the output and exit status,
 * and RunChecked turns a failure into an exception. TSvnRepository creates an FSFS repository with
 * a staging working copy, commits through it and widens permissions after each change.
 * TSvnHttpServer writes an httpd configuration for mod_dav_svn with Basic authentication in its
 * own temporary folder and forks httpd into a separate process group. It then polls until the port
 * accepts connections, and Stop signals the whole group.
 */
#include "tests/updater/svn_http_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updater_testing {

namespace fs = std::filesystem;

namespace {

// Fixed install locations of httpd and its modules; MissingPrerequisites checks these same paths.
const char* const ModulesFolder = "/usr/lib/apache2/modules";
const char* const HttpdProgram = "/usr/sbin/apache2";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Looks for an executable file of that name in each PATH entry, skipping empty entries; when PATH
// is unset, /usr/bin:/bin is searched.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return connected;
}

} // namespace

TRunResult Run(const std::vector<std::string>& arguments)
{
    TRunResult result;
    int fds[2];
    // O_CLOEXEC closes the original pipe ends in the child on exec, leaving only the copies on 1
    // and 2. Once the parent closes fds[1], the read loop sees end of file after the child and
    // everything that inherited its output have closed them.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a program that reads input sees end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never return 0.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        // A spawn failure is reported in Output with ExitCode left at -1, so RunChecked raises for
        // it.
        result.Output = "cannot start " + arguments[0];
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.Output.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is encoded as 128 plus the signal number, so SIGKILL (9) gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string RunChecked(const std::vector<std::string>& arguments)
{
    TRunResult result = Run(arguments);
    if (result.ExitCode != 0) {
        std::string line;
        for (const std::string& argument : arguments) {
            line += argument + " ";
        }
        // The message holds the exit code, the command with its arguments joined by spaces, and
        // all captured output.
        throw std::runtime_error("command failed (" + std::to_string(result.ExitCode) + "): " + line + "\n" +
                                 result.Output);
    }
    return result.Output;
}

std::string MissingClientPrograms()
{
    std::string missing;
    for (const char* program : {"svn", "svnadmin", "svnlook"}) {
        if (!OnPath(program)) {
            // Names are joined with ", ", for example "svnadmin, svnlook"; an empty result means
            // all three were found.
            missing += std::string(missing.empty() ? "" : ", ") + program;
        }
    }
    return missing;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning, so the port is only known to be free at the moment of the call.
int FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Each missing item adds a space-separated entry naming the path or program and the packages that
// provide it. The result starts with "missing:" or is empty.
std::string TSvnHttpServer::MissingPrerequisites()
{
    std::string missing;
    if (access(HttpdProgram, X_OK) != 0) {
        missing += std::string(" ") + HttpdProgram + " (package apache2)";
    }
    for (const char* module : {"mod_dav.so", "mod_dav_svn.so", "mod_mpm_event.so", "mod_auth_basic.so"}) {
        if (access((fs::path(ModulesFolder) / module).c_str(), R_OK) != 0) {
            missing += std::string(" ") + ModulesFolder + "/" + module + " (packages apache2, libapache2-mod-svn)";
        }
    }
    for (const char* program : {"svn", "svnadmin", "svnlook", "htpasswd"}) {
        if (!OnPath(program)) {
            missing += std::string(" ") + program + " (packages subversion, apache2-utils)";
        }
    }
    return missing.empty() ? std::string() : "missing:" + missing;
}

namespace {

// Whether every folder from the root down to folder lets other users pass.
bool OthersCanReach(const fs::path& folder)
{
    // Builds the absolute path one component at a time and checks each prefix, the root included,
    // for the others-execute bit. A status error, such as a missing component, counts as
    // unreachable.
    fs::path walked;
    for (const fs::path& part : fs::absolute(folder)) {
        walked /= part;
        std::error_code error;
        const fs::perms perms = fs::status(walked, error).permissions();
        if (error || (perms & fs::perms::others_exec) == fs::perms::none) {
            return false;
        }
    }
    return true;
}

fs::path MakeServerFolder(const fs::path& requestedBase)
{
    // Started as root, httpd serves as www-data, which must reach the repository and passwords.
    const fs::path baseFolder = geteuid() == 0 && !OthersCanReach(requestedBase) ? fs::path("/tmp") : requestedBase;
    std::string pattern = (baseFolder / "korin-svn-http-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create the server folder under " + baseFolder.string());
    }
    // Mode 0755, so the server user can enter and list the folder.
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return pattern;
}

void GrantToAll(const fs::path& path)
{
    const fs::perms read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms enter = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Adds read for everyone on files, and read plus enter on folders, keeping any existing bits:
    // a 0700 folder becomes 0755 and a 0600 file becomes 0644.
    const fs::perms add = fs::is_directory(path) ? read | enter : read;
    fs::permissions(path, add, fs::perm_options::add);
}

} // namespace

TSvnRepository::TSvnRepository(fs::path folder) : folder_(std::move(folder)) {}

void TSvnRepository::MakeReadableByAll() const
{
    GrantToAll(folder_);
    // Walks every entry, so files created under a restrictive umask still become readable by the
    // server user.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        GrantToAll(entry.path());
    }
}

void TSvnRepository::Reset()
{
    std::error_code ignored;
    // Errors are ignored so Reset also works when neither the repository nor the staging copy
    // exists yet.
    fs::remove_all(Path(), ignored);
    fs::remove_all(folder_ / "staging", ignored);
    fs::create_directories(folder_);
    RunChecked({"svnadmin", "create", Path().string()});
    // The staging copy is checked out through the file URL rather than httpd, so Reset needs no
    // running server.
    RunChecked({"svn", "checkout", "-q", FileUrl(), (folder_ / "staging").string()});
    MakeReadableByAll();
}

int TSvnRepository::Youngest() const
{
    // svnlook prints the revision followed by a newline, which stoi tolerates.
    return std::stoi(RunChecked({"svnlook", "youngest", Path().string()}));
}

int TSvnRepository::Commit(const std::vector<TCommitFile>& files, const std::string& message)
{
    const fs::path staging = folder_ / "staging";
    for (const TCommitFile& file : files) {
        const fs::path target = staging / file.Path;
        fs::create_directories(target.parent_path());
        // A non-empty CopyFrom takes precedence over Content, and copying overwrites an earlier
        // version at the same path.
        if (!file.CopyFrom.empty()) {
            fs::copy_file(file.CopyFrom, target, fs::copy_options::overwrite_existing);
        } else {
            WriteFile(target, file.Content);
        }
    }
    // --force adds every unversioned file below staging and leaves versioned ones alone, so new
    // and changed files go into the same commit.
    RunChecked({"svn", "add", "-q", "--force", staging.string()});
    RunChecked({"svn", "commit", "-q", "-m", message, staging.string()});
    // Updating after the commit brings the staging copy to the new revision, so the next commit
    // starts from it.
    RunChecked({"svn", "update", "-q", staging.string()});
    MakeReadableByAll();
    return Youngest();
}

TSvnHttpServer::TSvnHttpServer(fs::path baseFolder)
    : root_(MakeServerFolder(baseFolder)), repository_(root_ / "repos")
{
}

TSvnHttpServer::~TSvnHttpServer()
{
    // Stop comes before removing the folder, since httpd keeps its pid file and logs there.
    Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string TSvnHttpServer::Url(const std::string& host) const
{
    return "http://" + host + ":" + std::to_string(port_) + "/korin5/";
}

void TSvnHttpServer::Start()
{
    if (Running()) {
        return;
    }
    if (!fs::exists(repository_.Path())) {
        repository_.Reset();
    }
    // -c recreates the password file on every start and -b takes the password from the command
    // line; GrantToAll then lets the server user read it.
    RunChecked({"htpasswd", "-bc", (root_ / "htpasswd").string(), "korin", "tkwFarnoce"});
    GrantToAll(root_ / "htpasswd");
    // A fresh port is taken on every start, so Url and Port change after a restart.
    port_ = FreeLoopbackPort();

    const std::string modules = ModulesFolder;
    std::ostringstream conf;
    conf << "ServerRoot \"" << root_.string() << "\"\n"
         << "PidFile \"" << (root_ / "httpd.pid").string() << "\"\n"
         << "ErrorLog \"" << (root_ / "error.log").string() << "\"\n"
         << "DefaultRuntimeDir \"" << root_.string() << "\"\n"
         << "LogLevel warn\n"
         << "ServerName 127.0.0.1\n"
         << "Listen 127.0.0.1:" << port_ << "\n"
         << "Listen 127.0.0.2:" << port_ << "\n"
         << "StartServers 1\nMinSpareThreads 5\nMaxSpareThreads 25\nThreadsPerChild 25\n";
    // As root, the configuration names www-data as the serving user, or nobody and nogroup when
    // www-data does not exist.
    if (geteuid() == 0) {
        // httpd refuses to serve as root.
        const bool hasWwwData = getpwnam("www-data") != nullptr;
        conf << "User " << (hasWwwData ? "www-data" : "nobody") << "\n"
             << "Group " << (hasWwwData ? "www-data" : "nogroup") << "\n";
    }
    for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user", "dav",
                               "dav_svn"}) {
        // Each line reads, for example, "LoadModule dav_svn_module <modules>/mod_dav_svn.so".
        conf << "LoadModule " << module << "_module " << modules << "/mod_" << module << ".so\n";
    }
    conf << "<Location /korin5>\n"
         << "  DAV svn\n"
         << "  SVNPath \"" << repository_.Path().string() << "\"\n"
         << "  AuthType Basic\n"
         << "  AuthName \"Korin releases\"\n"
         << "  AuthUserFile \"" << (root_ / "htpasswd").string() << "\"\n"
         << "  Require valid-user\n"
         << "</Location>\n";
    const fs::path confPath = root_ / "httpd.conf";
    WriteFile(confPath, conf.str());
    // Mode 0644, so a server running as another user can read its configuration.
    fs::permissions(confPath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);

    const std::string program = HttpdProgram;
    const std::string confArgument = confPath.string();
    const std::string stderrLog = (root_ / "stderr.log").string();
    // Only async-signal-safe calls between fork and exec: everything is prepared here.
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork httpd");
    }
    if (pid == 0) {
        // The child leads a new process group, so Stop can reach httpd and all its workers with
        // kill(-pid).
        setpgid(0, 0);
        // Never outlive a test program that dies without its teardown.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        // httpd's own startup output lands in stderr.log, which Start includes in its error when
        // startup fails.
        const int log = open(stderrLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execl(program.c_str(), program.c_str(), "-f", confArgument.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips atexit handlers and the stream buffers copied
        // from the parent.
        _exit(127);
    }
    // Also set in the parent, so the group exists before any signal is sent, whichever process
    // runs first after fork.
    setpgid(pid, pid);
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that has already exited means httpd failed at startup. pid_ is cleared first so
        // Running and Stop treat the server as stopped.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("httpd ended at start:\n" + ReadFile(root_ / "stderr.log") +
                                     ReadFile(root_ / "error.log"));
        }
        if (Accepts(port_)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The logs are captured first, then the unresponsive server is stopped before the exception
    // leaves Start.
    const std::string log = ReadFile(root_ / "stderr.log") + ReadFile(root_ / "error.log");
    Stop();
    throw std::runtime_error("httpd did not accept connections within 15 s:\n" + log);
}

void TSvnHttpServer::Stop()
{
    // A non-positive pid means not started or already stopped, so repeated calls, and the
    // destructor after Stop, do nothing.
    if (pid_ <= 0) {
        return;
    }
    // SIGTERM goes both to the group and to the parent directly.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t result = waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which also counts as ended.
        if (result == pid_ || (result < 0 && errno == ECHILD)) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        // The workers share the parent's process group.
        kill(-pid_, SIGKILL);
        // Blocking wait, so pid_ is reset only after the parent has been reaped.
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

} // namespace updater_testing
