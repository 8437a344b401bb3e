/*
 * Runs a private OpenSSH server for one test and gives clients what they need to reach it. The
 * constructor builds the fixture folder, makes host and client keys with ssh-keygen, can install
 * the login root through the provider, then writes the server configuration, a known_hosts entry
 * for the chosen port and a client configuration. It spawns sshd in the foreground and polls until
 * the port answers or sshd ends. The destructor first closes the clients' shared connections, then
 * ends sshd by its pid. Log() and AcceptedLogins() read the log that sshd writes into the folder.
 */
#include "tests/support/private_sshd.h"

#include "platform/shell/process.h"
#include "tests/support/loopback.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Read directly by EnvironmentWith to copy this process's environment.
extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;

constexpr char kSshd[] = "/usr/sbin/sshd";
// Upper bound on polling for sshd's port after the spawn; past it sshd is sent SIGTERM and the
// constructor throws.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Wraps the text in single quotes and turns each quote into '\'' for a POSIX shell, so "it's"
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened gives an empty string, since no characters are copied.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& content, fs::perms mode = fs::perms(0644)) {
    // The temporary stream is flushed and closed at the end of this statement, so the mode below
    // applies to the finished file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, mode);
}

// Runs a program to its end; throws with its output when it fails.
void RunOrThrow(const std::vector<std::string>& arguments) {
    platform::SpawnRequest request;
    request.program = arguments.front();
    request.arguments = arguments;
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != 0) throw std::runtime_error("cannot run " + arguments.front());
    // All output is read before waiting, so a child that fills the pipe is not left blocked.
    const std::string output = child.ReadOutput();
    if (const int status = child.Wait(); status != 0) {
        throw std::runtime_error(arguments.front() + " failed (" + std::to_string(status) + "): " + output);
    }
}

} // namespace

// Extras come first; an inherited entry is kept only when no extra has the same "NAME=" prefix.
// With extra {"PATH=/x"}, the inherited "PATH=/usr/bin" is dropped and "HOME=/h" is kept. The '='
// in the prefix keeps PATHX from matching PATH.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> environment = extra;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.starts_with(name); })) {
            environment.push_back(text);
        }
    }
    return environment;
}

PrivateSshd::PrivateSshd(const fs::path& providerProgram, Options options) {
    // Without an executable sshd, or a name for the effective user, the server cannot be set up.
    if (::access(kSshd, X_OK) != 0) throw std::runtime_error(std::string(kSshd) + " is not installed");
    if (const passwd* entry = ::getpwuid(::geteuid()); entry) user_ = entry->pw_name;
    if (user_.empty()) throw std::runtime_error("the calling user has no name");
    // sshd refuses to start without its privilege separation folder; a container may lack it.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

    // The run folder is limited to the owner. Both keys get an empty passphrase, so no prompt can
    // stop a test.
    const fs::path dir = folder_.path();
    fs::create_directory(dir / "run");
    fs::create_directory(dir / "home");
    fs::permissions(dir / "run", fs::perms::owner_all);
    RunOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "host", "-f", (dir / "host_key").string()});
    RunOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "client", "-f", (dir / "client_key").string()});
    // The client's public key is the only key the server admits.
    WriteFile(dir / "authorized_keys", ReadFile(dir / "client_key.pub"), fs::perms(0600));

    // Runs before sshd starts, so the first login already finds an installed root.
    if (options.installRoot) RunOrThrow({providerProgram.string(), "--root", LoginRoot().string(), "--install"});

    // The port is fixed here because the server and client configuration files both name it.
    port_ = FreeLoopbackPort();
    // Without the provider the PATH holds nothing at all: an installed package may have put a
    // tessaro-provider in /usr/bin.
    fs::create_directory(dir / "empty");
    const std::string path =
        options.providerOnPath ? providerProgram.parent_path().string() + ":/usr/bin:/bin" : (dir / "empty").string();
    // PidFile none and -D keep sshd in the foreground and managed by pid. StrictModes no lets the
    // keys sit in the fixture folder. SetEnv gives each login the fixture's HOME, PATH and
    // TESSARO_ROOT.
    WriteFile(dir / "sshd_config",
              "Port " + std::to_string(port_) + "\n"
              "ListenAddress 127.0.0.1\n"
              "HostKey " + (dir / "host_key").string() + "\n"
              "PidFile none\n"
              "AuthorizedKeysFile " + (dir / "authorized_keys").string() + "\n"
              "StrictModes no\n"
              "UsePAM no\n"
              "PubkeyAuthentication yes\n"
              "PasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\n"
              "PermitRootLogin prohibit-password\n"
              "AllowUsers " + user_ + "\n"
              "MaxSessions 64\n"
              "MaxStartups 64\n"
              "LogLevel VERBOSE\n"
              "SetEnv HOME=" + (dir / "home").string() + " PATH=" + path + " TESSARO_ROOT=" + LoginRoot().string() +
              "\n");
    std::string hostKey = ReadFile(dir / "host_key.pub");
    // A non-standard port needs the bracketed "[host]:port" form in known_hosts for strict host
    // checking to match.
    WriteFile(dir / "known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + hostKey);
    // The client uses only its own key and known_hosts, and ignores the global known_hosts file.
    WriteFile(dir / "ssh_config",
              "Host *\n"
              "  IdentityFile " + (dir / "client_key").string() + "\n"
              "  IdentitiesOnly yes\n"
              "  UserKnownHostsFile " + (dir / "known_hosts").string() + "\n"
              "  GlobalKnownHostsFile /dev/null\n"
              "  StrictHostKeyChecking yes\n"
              "  PasswordAuthentication no\n"
              "  LogLevel ERROR\n");

    platform::SpawnRequest request;
    request.program = kSshd;
    request.arguments = {kSshd, "-D", "-f", (dir / "sshd_config").string(), "-E", (dir / "sshd.log").string()};
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != 0) throw std::runtime_error("cannot start sshd");
    pid_ = child.pid();
    // From here the fixture keeps only the pid, and signals and reaps sshd itself.
    child.Release();

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!LoopbackPortAnswers(port_)) {
        int status = 0;
        // With WNOHANG, waitpid returns pid_ only once sshd has exited; that ends the wait at
        // once, since the port will never answer.
        const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            // An sshd that has already exited was reaped by the waitpid above and is not
            // signalled.
            if (!ended) ::kill(pid_, SIGTERM);
            pid_ = -1;
            throw std::runtime_error("sshd did not start: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Default Options put the provider on PATH and install the root.
PrivateSshd::PrivateSshd(const fs::path& providerProgram) : PrivateSshd(providerProgram, Options{}) {}

PrivateSshd::~PrivateSshd() {
    // Runs before sshd is signalled.
    EndSharedConnections();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // Polls up to 200 times at 10 ms (about two seconds). Any non-zero waitpid result, exit or
        // error, counts as ended.
        for (int i = 0; i < 200 && !(ended = ::waitpid(pid_, &status, WNOHANG) != 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An sshd still running after the grace period is killed and then reaped with a blocking
        // wait.
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
}

std::string PrivateSshd::ComputerName() const { return user_ + "@127.0.0.1:" + std::to_string(port_); }

// The path is quoted because the value is read as a shell command line.
std::string PrivateSshd::SshCommandLine() const { return "ssh -F " + Quote(ClientConfig().string()); }

std::vector<std::string> PrivateSshd::ClientEnvironment() const {
    return {"TESSARO_SSH=" + SshCommandLine(), "XDG_RUNTIME_DIR=" + RuntimeFolder().string()};
}

std::string PrivateSshd::Log() const { return ReadFile(folder_.path() / "sshd.log"); }

// Counts the log lines that record a public-key login; the count is cumulative since sshd started.
int PrivateSshd::AcceptedLogins() const {
    std::istringstream log(Log());
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("Accepted publickey for ") != std::string::npos) ++count;
    }
    return count;
}

void PrivateSshd::EndSharedConnections() const {
    std::error_code error;
    // The error_code overload leaves the loop empty when the tessaro-ssh folder does not exist.
    for (const auto& entry : fs::directory_iterator(RuntimeFolder() / "tessaro-ssh", error)) {
        if (!entry.is_socket()) continue;
        platform::SpawnRequest request;
        request.program = "ssh";
        // The host argument is required by ssh's syntax, but the ControlPath option picks the
        // master to end. Spawn failures are ignored, so teardown goes on.
        request.arguments = {"ssh", "-F", ClientConfig().string(), "-o", "ControlPath=" + entry.path().string(),
                             "-O", "exit", "127.0.0.1"};
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        platform::ChildProcess child;
        if (platform::Spawn(request, child) == 0) child.Wait();
    }
}

} // namespace testing_support
