// The "tessaro" authentication provider module inside a real Apache httpd with mod_dav_svn.
// The server logs, for every request, the X-Probe header the test sent, the serving process and
// the module's AUTHN_TESSARO_CACHE note, so each answer can be traced to a verdict source.

#include "provider/httpd_module/authn_module_path.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The process environment, passed on unchanged to every spawned program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns a full crypt string, salt included, that the module's password file can hold. Cost 4
// keeps most tests fast; the timing test asks for more.
std::string Bcrypt(const std::string& password, const char* prefix = "$2b$", int cost = 4) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("crypt_gensalt failed");
    // crypt_data is large, so it goes on the heap rather than the stack.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), setting, data.get());
    // crypt_r signals an unusable setting with a string starting with '*', not only with null.
    if (!hash || hash[0] == '*') throw std::runtime_error("crypt failed");
    return hash;
}

// Standard Base64 with '=' padding, used for the Basic Authorization header. For example, "ab"
// fills only two of three bytes and gives "YWI=".
std::string Base64(const std::string& in) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// A missing file gives an empty string, which lets the polling loops simply retry.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Starts a program with its output in a file; own process group when asked.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output, bool ownGroup = false) {
    // stdin comes from /dev/null, so a program that prompts gets end of input instead of waiting.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // stderr goes to the same appended file as stdout, so failure text shows up in test messages.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        // A group of its own, with the child's pid as group id, lets Stop signal httpd and every
        // worker at once.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so "svn" and "svnadmin" need no full path.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Runs to completion and returns the exit code, or 128 plus the signal number if killed, so a
// crash never reads as success.
int RunProgram(const std::vector<std::string>& args, const fs::path& output) {
    const pid_t pid = Spawn(args, output);
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// One kept-alive HTTP/1.1 connection; in a prefork server it stays with one process.
class HttpConnection {
public:
    explicit HttpConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{10, 0};
        // A 10-second receive timeout makes a silent server end in an error instead of a hang.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            throw std::runtime_error("cannot connect to the web server");
        }
    }
    ~HttpConnection() { close(fd_); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /// Sends a HEAD request with Basic credentials and the probe id; returns the status code.
    int Head(const std::string& path, const std::string& user, const std::string& password,
             const std::string& probe) {
        const std::string request = "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: " + probe +
                                    "\r\nAuthorization: Basic " + Base64(user + ":" + password) + "\r\n\r\n";
        // MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE killing the
        // test.
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("cannot send the request");
        std::string response;
        char buffer[4096];
        // HEAD responses carry no body, so reading up to the blank line consumes the whole
        // response and leaves the kept-alive connection ready for the next request.
        while (response.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) throw std::runtime_error("no complete response");
            response.append(buffer, static_cast<size_t>(got));
        }
        // The status follows the first space of the status line: "HTTP/1.1 401 Unauthorized" gives
        // 401.
        return std::stoi(response.substr(response.find(' ') + 1, 3));
    }

private:
    int fd_;
};

// status comes from the HTTP answer. verdict is the module's AUTHN_TESSARO_CACHE note as logged,
// where "-" means the note was not set. pid is the worker that served the request.
struct Outcome {
    int status = 0;
    std::string verdict; // "hit", "miss", "off" or "-"
    pid_t pid = 0;
};

/// httpd in the foreground of its own process group, stopped (with every child) on destruction.
class WebServer {
public:
    // Starts httpd and returns only once a connection succeeds. It throws with both logs if the
    // process exits first, and stops it after 15 seconds of silence.
    explicit WebServer(const fs::path& folder) : folder_(folder), port_(testing_support::FreeLoopbackPort()) {
        fs::create_directories(folder_ / "run");
        std::ofstream(folder_ / "httpd.conf") << Configuration();
        pid_ = Spawn({TESSARO_TEST_HTTPD, "-f", (folder_ / "httpd.conf").string(), "-DFOREGROUND"},
                     folder_ / "httpd.out", true);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (true) {
            try {
                HttpConnection probe(port_);
                break;
            } catch (const std::runtime_error&) {
            }
            int status = 0;
            // WNOHANG only checks whether httpd has already died; pid_ is set to -1 so Stop does
            // not signal a reaped pid.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("the web server did not start: " + ReadFile(folder_ / "httpd.out") +
                                         ReadFile(folder_ / "error.log"));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                throw std::runtime_error("the web server does not answer");
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~WebServer() { Stop(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    /// Sends one request on the connection and waits for its line in the access log.
    Outcome Ask(HttpConnection& connection, const std::string& path, const std::string& user,
                const std::string& password) {
        // A unique probe id ties this request to its access log line. The counter is atomic
        // because several client threads ask at once.
        const std::string probe = "p" + std::to_string(++probes_);
        Outcome outcome;
        outcome.status = connection.Head(path, user, password, probe);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Log lines may appear after the answer, so the log is reread for up to 5 seconds.
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = ReadFile(folder_ / "access.log");
            // Only whole lines: the server may be writing the last one.
            for (size_t begin = 0, end; (end = log.find('\n', begin)) != std::string::npos; begin = end + 1) {
                std::istringstream line(log.substr(begin, end - begin));
                std::string id, verdict;
                pid_t pid = 0;
                int status = 0;
                // The fields follow the LogFormat in Configuration: probe, pid, verdict, status. A
                // line from another probe or a partly written line fails the match and is skipped.
                if (line >> id >> pid >> verdict >> status && id == probe) {
                    outcome.verdict = verdict;
                    outcome.pid = pid;
                    EXPECT_EQ(status, outcome.status);
                    return outcome;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        throw std::runtime_error("no access log line for " + probe);
    }

    // A fresh connection per call, so the serving process is whichever worker accepts it.
    Outcome Ask(const std::string& path, const std::string& user, const std::string& password) {
        HttpConnection connection(port_);
        return Ask(connection, path, user, password);
    }

    /// The server's current child processes.
    std::set<pid_t> Children() const {
        // Scans /proc for processes whose parent is httpd. In a stat line, everything before the
        // last ')' is the pid and command name, which may contain spaces or parentheses. The state
        // and then the parent pid follow after the ") ".
        std::set<pid_t> children;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = ReadFile(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == pid_) children.insert(std::stoi(name));
        }
        return children;
    }

    /// Graceful restart; returns when the new configuration generation serves.
    void GracefulRestart() {
        // Counts earlier restart messages so the wait below needs one more; an old message cannot
        // end it early.
        const auto before = Count(ReadFile(folder_ / "error.log"), "resuming normal operations");
        // SIGUSR1 is httpd's graceful restart: old workers finish their connections while a new
        // generation starts.
        ASSERT_EQ(kill(pid_, SIGUSR1), 0);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (Count(ReadFile(folder_ / "error.log"), "resuming normal operations") <= before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no graceful restart";
            std::this_thread::sleep_for(20ms);
        }
    }

    // Shared with the configuration test so both load the same modules. The tessaro module's path
    // comes from provider::kAuthnModulePath.
    static std::string Modules() {
        std::string modules;
        for (const char* name : {"mpm_prefork", "authn_core", "authz_core", "authz_user", "auth_basic", "dav",
                                 "dav_svn", "authz_svn"}) {
            modules += std::string("LoadModule ") + name + "_module " TESSARO_TEST_HTTPD_MODULES "/mod_" + name +
                       ".so\n";
        }
        modules += std::string("LoadModule authn_tessaro_module ") + provider::kAuthnModulePath + "\n";
        // When run as root, httpd workers run as nobody, which is why SetUpTestSuite makes the
        // folder and repository readable by others.
        if (geteuid() == 0) modules += "User nobody\nGroup nogroup\n";
        return modules;
    }

private:
    // Counts occurrences; the search resumes one character after each match.
    static size_t Count(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }

    // Every location serves the same repositories with Basic authentication through the tessaro
    // provider. extra adds the location's own module directives.
    std::string Location(const std::string& path, const std::string& extra) const {
        return "<Location " + path + ">\n  DAV svn\n  SVNParentPath " + (folder_ / "repos").string() +
               "\n  SVNPathAuthz short_circuit\n  AuthzSVNAccessFile " + (folder_ / "authz").string() +
               "\n  AuthType Basic\n  AuthName \"Test\"\n  AuthBasicProvider tessaro\n" + extra +
               "  Require valid-user\n</Location>\n";
    }

    // Eight workers from the start let several connections each get their own process.
    // MaxKeepAliveRequests 0 sets no request limit, so a connection stays with its worker. The
    // five locations differ only in module settings: /svn uses the default timeout, /short a
    // 1-second one, /off 0, /missing names an absent file, and /unset has no user file.
    std::string Configuration() const {
        const std::string users = "  AuthTessaroUserFile " + (folder_ / "passwords").string() + "\n";
        const std::string f = folder_.string();
        return "ServerRoot " + f + "\nListen 127.0.0.1:" + std::to_string(port_) +
               "\nServerName 127.0.0.1\nPidFile " + f + "/run/httpd.pid\nDefaultRuntimeDir " + f +
               "/run\nErrorLog " + f + "/error.log\nLogLevel notice\n" + Modules() +
               "StartServers 8\nMinSpareServers 8\nMaxSpareServers 16\nMaxRequestWorkers 20\n"
               "KeepAlive On\nKeepAliveTimeout 30\nMaxKeepAliveRequests 0\n"
               "LogFormat \"%{X-Probe}i %P %{AUTHN_TESSARO_CACHE}e %>s\" probe\nCustomLog " +
               f + "/access.log probe\n" + Location("/svn", users) +
               Location("/short", users + "  AuthTessaroCacheTimeout 1\n") +
               Location("/off", users + "  AuthTessaroCacheTimeout 0\n") +
               Location("/missing", "  AuthTessaroUserFile " + f + "/no-such-file\n") + Location("/unset", "");
    }

    // Sends SIGTERM, waits up to 10 seconds for httpd to exit, then sends SIGKILL to the whole
    // group through the negative pid. Calling it twice does nothing, because pid_ becomes -1.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        kill(-pid_, SIGKILL); // whatever of the group is left
        waitpid(pid_, &status, WNOHANG);
        pid_ = -1;
    }

    fs::path folder_;
    int port_;
    pid_t pid_ = -1;
    // Atomic because threads in SharesVerdictsBetweenProcesses call Ask at once.
    std::atomic<int> probes_{0}; // clients on several threads ask at once
};

// kReplace gives the password file a new inode by renaming; kInPlace truncates and rewrites the
// same inode.
enum class WriteStyle { kReplace, kInPlace };

class AuthnModuleTest : public ::testing::Test {
protected:
    // One server and one repository serve every test in the suite, so each test starts by writing
    // its own password file.
    static void SetUpTestSuite() {
        folder_ = new testing_support::TempDir();
        const fs::path& f = folder_->path();
        fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(f / "repos");
        // Everyone may read everything, so only authentication decides the answers.
        std::ofstream(f / "authz") << "[/]\n* = r\n";
        const std::string repository = (f / "repos" / "r1").string();
        ASSERT_EQ(RunProgram({"svnadmin", "create", repository}, f / "tools.out"), 0);
        // The trunk directory gives "svn ls" a known entry to look for.
        ASSERT_EQ(RunProgram({"svn", "mkdir", "-q", "-m", "layout", "--config-dir", (f / "svn-config").string(),
                       "file://" + repository + "/trunk"},
                      f / "tools.out"),
                  0);
        RunProgram({"chmod", "-R", "a+rX", repository}, f / "tools.out");
        // The password file exists before httpd starts, with only the comment line.
        WritePasswords({}, WriteStyle::kReplace);
        server_ = new WebServer(f);
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }

    // Fails each test plainly if suite setup did not create the server.
    void SetUp() override { ASSERT_NE(server_, nullptr); }

    /// Writes the password file, replacing it (new file renamed over it) or rewriting it in place.
    static void WritePasswords(const std::vector<std::pair<std::string, std::string>>& lines, WriteStyle style) {
        std::string content = "# generated by the test\n";
        for (const auto& [user, hash] : lines) content += user + ":" + hash + "\n";
        const fs::path target = folder_->path() / "passwords";
        const fs::path written = style == WriteStyle::kReplace ? folder_->path() / "passwords.new" : target;
        const int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        // chmod sets 0644 explicitly, since the process umask can narrow the mode open used.
        chmod(written.c_str(), 0644);
        if (style == WriteStyle::kReplace) fs::rename(written, target);
    }

    static testing_support::TempDir* folder_;
    static WebServer* server_;
};

testing_support::TempDir* AuthnModuleTest::folder_ = nullptr;
WebServer* AuthnModuleTest::server_ = nullptr;

TEST_F(AuthnModuleTest, RemembersOnlyGrantedPasswords) {
    WritePasswords({{"alice", Bcrypt("right")}, {"bob", Bcrypt("other", "$2y$")}, {"nohash", ""}},
                   WriteStyle::kReplace);
    struct Step {
        const char* what;
        const char* path;
        const char* user;
        const char* password;
        int status;
        const char* verdict;
    };
    // Order matters: remembered verdicts carry from step to step. A wrong password after a right
    // one must still be checked, and must not evict the right one.
    const Step steps[] = {
        {"a right password is checked", "/svn/r1/", "alice", "right", 200, "miss"},
        {"then remembered", "/svn/r1/", "alice", "right", 200, "hit"},
        {"a wrong password after a right one", "/svn/r1/", "alice", "wrong", 401, "miss"},
        {"the wrong password again", "/svn/r1/", "alice", "wrong", 401, "miss"},
        {"the right password is still remembered", "/svn/r1/", "alice", "right", 200, "hit"},
        {"a prefix of the password", "/svn/r1/", "alice", "righ", 401, "miss"},
        {"the password with a suffix", "/svn/r1/", "alice", "right ", 401, "miss"},
        {"an empty password", "/svn/r1/", "alice", "", 401, "miss"},
        {"another user's password", "/svn/r1/", "bob", "right", 401, "miss"},
        {"a prefix of a user name", "/svn/r1/", "alic", "right", 401, "miss"},
        {"an unknown user", "/svn/r1/", "mallory", "right", 401, "miss"},
        {"a user with an empty hash", "/svn/r1/", "nohash", "", 401, "miss"},
        {"a comment line is no user", "/svn/r1/", "# generated by the test", "", 401, "miss"},
        {"a second user's right password", "/svn/r1/", "bob", "other", 200, "miss"},
        {"remembered apart from the first", "/svn/r1/", "bob", "other", 200, "hit"},
        {"without memory every password is checked", "/off/r1/", "alice", "right", 200, "off"},
        {"also the second time", "/off/r1/", "alice", "right", 200, "off"},
        {"a missing password file is a server error", "/missing/r1/", "alice", "right", 500, "-"},
        {"so is a location without a password file", "/unset/r1/", "alice", "right", 500, "-"},
    };
    for (const Step& step : steps) {
        const Outcome outcome = server_->Ask(step.path, step.user, step.password);
        EXPECT_EQ(outcome.status, step.status) << step.what;
        EXPECT_EQ(outcome.verdict, step.verdict) << step.what;
    }
}

// Repeated for both write styles, so a changed hash is noticed whether the file's inode changes or
// stays.
TEST_F(AuthnModuleTest, ChangedPasswordStopsTheOldOneAtOnce) {
    const std::string daveHash = Bcrypt("dave");
    for (const WriteStyle style : {WriteStyle::kReplace, WriteStyle::kInPlace}) {
        SCOPED_TRACE(style == WriteStyle::kReplace ? "file replaced" : "file rewritten in place");
        // Each round restores the old password by replacement, then primes carol's verdict so the
        // next request shows a hit.
        WritePasswords({{"carol", Bcrypt("old")}, {"dave", daveHash}}, WriteStyle::kReplace);
        ASSERT_EQ(server_->Ask("/svn/r1/", "carol", "old").status, 200);
        ASSERT_EQ(server_->Ask("/svn/r1/", "carol", "old").verdict, "hit");
        ASSERT_EQ(server_->Ask("/svn/r1/", "dave", "dave").status, 200);

        // Same line lengths: the file keeps its size.
        WritePasswords({{"carol", Bcrypt("new")}, {"dave", daveHash}}, style);
        const Outcome old = server_->Ask("/svn/r1/", "carol", "old");
        EXPECT_EQ(old.status, 401);
        EXPECT_EQ(old.verdict, "miss");
        EXPECT_EQ(server_->Ask("/svn/r1/", "carol", "new").status, 200);
        EXPECT_EQ(server_->Ask("/svn/r1/", "carol", "new").verdict, "hit");
        EXPECT_EQ(server_->Ask("/svn/r1/", "carol", "old").status, 401);
        // A verdict belongs to the stored hash: a user whose hash stayed is still remembered.
        const Outcome other = server_->Ask("/svn/r1/", "dave", "dave");
        EXPECT_EQ(other.status, 200);
        EXPECT_EQ(other.verdict, "hit");
    }
}

// Each way of removing erin keeps frank's line, so the file is still valid and only erin
// disappears.
TEST_F(AuthnModuleTest, DeletedUserIsRefusedAtOnce) {
    const std::string erinHash = Bcrypt("erin");
    const std::string frankHash = Bcrypt("frank");
    struct Removal {
        const char* what;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    const Removal removals[] = {
        {"line deleted", {{"frank", frankHash}}},
        {"line commented out", {{"#erin", erinHash}, {"frank", frankHash}}},
        {"renamed", {{"erin2", erinHash}, {"frank", frankHash}}},
    };
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.what);
        WritePasswords({{"erin", erinHash}, {"frank", frankHash}}, WriteStyle::kReplace);
        // The first request stores the verdict; the second must hit it.
        server_->Ask("/svn/r1/", "erin", "erin");
        ASSERT_EQ(server_->Ask("/svn/r1/", "erin", "erin").verdict, "hit");
        WritePasswords(removal.lines, WriteStyle::kInPlace);
        EXPECT_EQ(server_->Ask("/svn/r1/", "erin", "erin").status, 401);
        EXPECT_EQ(server_->Ask("/svn/r1/", "frank", "frank").status, 200);
    }
}

// Three open connections pin three distinct workers, so hits on the second and third show verdicts
// shared across processes.
TEST_F(AuthnModuleTest, SharesVerdictsBetweenProcesses) {
    WritePasswords({{"gina", Bcrypt("gina")}}, WriteStyle::kReplace);
    // Each open connection holds its own prefork process.
    HttpConnection first(server_->port()), second(server_->port()), third(server_->port());
    const Outcome a = server_->Ask(first, "/svn/r1/", "gina", "gina");
    const Outcome b = server_->Ask(second, "/svn/r1/", "gina", "gina");
    const Outcome c = server_->Ask(third, "/svn/r1/", "gina", "gina");
    EXPECT_EQ(a.verdict, "miss");
    EXPECT_EQ(b.verdict, "hit");
    EXPECT_EQ(c.verdict, "hit");
    EXPECT_EQ((std::set<pid_t>{a.pid, b.pid, c.pid}.size()), 3u);
    EXPECT_EQ(server_->Ask(second, "/svn/r1/", "gina", "wrong").status, 401);

    // Many processes at once, right and wrong passwords interleaved: every client keeps its
    // connection, and so its process, until all have been served once.
    constexpr int kClients = 4;
    // Counted in atomics and checked after join, since gtest's EXPECT macros here would report
    // from worker threads.
    std::atomic<int> wrongGrants{0}, rightRefusals{0}, misses{0};
    std::latch allServed(kClients);
    std::mutex pidsLock;
    std::set<pid_t> pids;
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            std::optional<HttpConnection> connection;
            for (int i = 0; i < 10; ++i) {
                try {
                    if (!connection) connection.emplace(server_->port());
                    // Every third request is wrong, offset per client: client 0 sends wrong at i =
                    // 0, 3, 6, 9 and client 1 at i = 2, 5, 8.
                    const bool right = (i + client) % 3 != 0;
                    const Outcome outcome = server_->Ask(*connection, "/svn/r1/", "gina", right ? "gina" : "gin");
                    if (!right && outcome.status != 401) ++wrongGrants;
                    if (right && outcome.status != 200) ++rightRefusals;
                    // gina's verdict was stored above, so every right password should hit in any
                    // process.
                    if (right && outcome.verdict != "hit") ++misses;
                    std::lock_guard lock(pidsLock);
                    pids.insert(outcome.pid);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
                // After its first answer, each client waits until all four have been served, so
                // four connections are open at once and each sits with a different worker.
                if (i == 0) allServed.arrive_and_wait();
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(wrongGrants, 0);
    EXPECT_EQ(rightRefusals, 0);
    EXPECT_EQ(misses, 0);
    // Four distinct pids show the traffic really reached four processes.
    EXPECT_EQ(pids.size(), static_cast<size_t>(kClients));
}

// 1100 ms is just past /short's 1-second timeout.
TEST_F(AuthnModuleTest, ForgetsAfterItsTimeout) {
    WritePasswords({{"hank", Bcrypt("hank")}}, WriteStyle::kReplace);
    EXPECT_EQ(server_->Ask("/short/r1/", "hank", "hank").verdict, "miss");
    EXPECT_EQ(server_->Ask("/short/r1/", "hank", "hank").verdict, "hit");
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(server_->Ask("/short/r1/", "hank", "hank").verdict, "miss");
    // One password file, two timeouts: each location judges a verdict's age by its own.
    EXPECT_EQ(server_->Ask("/svn/r1/", "hank", "hank").verdict, "hit");
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(server_->Ask("/svn/r1/", "hank", "hank").verdict, "hit");
    EXPECT_EQ(server_->Ask("/short/r1/", "hank", "hank").verdict, "miss");
}

// Only workers started after the restart are judged: their first right password must miss, and the
// following ones hit.
TEST_F(AuthnModuleTest, GracefulRestartStartsWithAnEmptyMemory) {
    WritePasswords({{"ivan", Bcrypt("ivan")}}, WriteStyle::kReplace);
    server_->Ask("/svn/r1/", "ivan", "ivan");
    ASSERT_EQ(server_->Ask("/svn/r1/", "ivan", "ivan").verdict, "hit");
    const std::set<pid_t> oldGeneration = server_->Children();
    server_->GracefulRestart();

    // Old processes may still finish a connection; judge only the new generation.
    std::vector<Outcome> fresh;
    // Up to 50 tries, with every fourth sending a wrong password that must be refused. Answers
    // from old-generation pids are skipped with a short pause so the old workers can exit.
    for (int attempt = 0; attempt < 50 && fresh.size() < 3; ++attempt) {
        const Outcome outcome = server_->Ask("/svn/r1/", "ivan", attempt % 4 == 3 ? "wrong" : "ivan");
        if (oldGeneration.count(outcome.pid)) {
            std::this_thread::sleep_for(50ms);
        } else if (outcome.status == 200) {
            fresh.push_back(outcome);
        } else {
            EXPECT_EQ(outcome.status, 401);
        }
    }
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[0].verdict, "miss");
    EXPECT_EQ(fresh[1].verdict, "hit");
    EXPECT_EQ(fresh[2].verdict, "hit");
}

// A real Subversion client through the module. The second round can be answered from the
// remembered verdict; the wrong password must fail without listing trunk.
TEST_F(AuthnModuleTest, ServesSubversionClients) {
    WritePasswords({{"judy", Bcrypt("judy")}}, WriteStyle::kReplace);
    const fs::path& f = folder_->path();
    auto list = [&](const std::string& password) {
        std::error_code ignored;
        fs::remove(f / "svn.out", ignored);
        const int rc = RunProgram({"svn", "ls", "--username", "judy", "--password", password, "--non-interactive",
                            "--no-auth-cache", "--config-dir", (f / "svn-config").string(),
                            "http://127.0.0.1:" + std::to_string(server_->port()) + "/svn/r1/"},
                           f / "svn.out");
        return std::make_pair(rc, ReadFile(f / "svn.out"));
    };
    for (int round = 0; round < 2; ++round) {
        const auto [rc, output] = list("judy");
        EXPECT_EQ(rc, 0) << output;
        EXPECT_NE(output.find("trunk/"), std::string::npos) << output;
    }
    const auto [rc, output] = list("jud");
    EXPECT_NE(rc, 0) << output;
    EXPECT_EQ(output.find("trunk/"), std::string::npos) << output;
}

// Sorts a copy: {3, 1, 4, 2} sorts to 1, 2, 3, 4, and the median is (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The time of a refusal must not tell whether the user exists. The two kinds of request
// alternate on one connection, so that the load of the machine weighs on both alike.
TEST_F(AuthnModuleTest, UnknownUsersTakeAsLongToRefuseAsWrongPasswords) {
    // Cost 10 makes the hash check take measurable time, so a skipped check would show in the
    // timing.
    WritePasswords({{"kate", Bcrypt("kate", "$2b$", 10)}}, WriteStyle::kReplace);  // the provider's cost
    HttpConnection connection(server_->port());
    const auto refusalMilliseconds = [&](const std::string& user) {
        const auto start = std::chrono::steady_clock::now();
        // Head is called directly, without Ask's log wait, so only the request itself is timed.
        EXPECT_EQ(connection.Head("/svn/r1/", user, "not-kate", "timing"), 401) << user;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> unknownUser, wrongPassword;
    for (int i = 0; i < 50; ++i) {
        // A new unknown name each time prevents any remembered verdict for unknown users.
        unknownUser.push_back(refusalMilliseconds("nobody" + std::to_string(i)));
        wrongPassword.push_back(refusalMilliseconds("kate"));
    }
    const double unknown = Median(unknownUser), wrong = Median(wrongPassword);
    RecordProperty("unknown_user_median_ms", std::to_string(unknown));
    RecordProperty("wrong_password_median_ms", std::to_string(wrong));
    // The medians may differ by at most 20% of the larger: 100 against 85 ms passes, 100 against
    // 75 ms fails.
    EXPECT_LE(std::abs(unknown - wrong), 0.2 * std::max(unknown, wrong))
        << "medians: unknown user " << unknown << " ms, wrong password " << wrong << " ms";
}

// Each case only checks the configuration syntax with httpd -t, where exit 0 means accepted. The
// cases place the accepted timeout between 0 and 3600, and the entry count between 16 and 1048576
// at server level only. They also require a value for the user file.
TEST(AuthnModuleConfigurationTest, RefusesBadDirectives) {
    testing_support::TempDir folder;
    struct Case {
        const char* server;
        const char* location;
        bool valid;
    };
    const Case cases[] = {
        {"", "AuthTessaroUserFile passwords\nAuthTessaroCacheTimeout 0\n", true},
        {"AuthTessaroCacheEntries 16\n", "AuthTessaroCacheTimeout 3600\n", true},
        {"", "AuthTessaroCacheTimeout -1\n", false},
        {"", "AuthTessaroCacheTimeout 3601\n", false},
        {"", "AuthTessaroCacheTimeout 1x\n", false},
        {"", "AuthTessaroCacheTimeout \"\"\n", false},
        {"", "AuthTessaroCacheTimeout 99999999999999999999\n", false},
        {"", "AuthTessaroUserFile\n", false},
        {"AuthTessaroCacheEntries 15\n", "", false},
        {"AuthTessaroCacheEntries 1048577\n", "", false},
        {"", "AuthTessaroCacheEntries 64\n", false},
    };
    for (const Case& c : cases) {
        const std::string text = "ServerRoot " + folder.path().string() + "\nListen 127.0.0.1:" +
                                 std::to_string(testing_support::FreeLoopbackPort()) + "\nServerName 127.0.0.1\nErrorLog " +
                                 (folder.path() / "error.log").string() + "\nDefaultRuntimeDir " +
                                 folder.path().string() + "\n" + WebServer::Modules() + c.server +
                                 "<Location /svn>\nAuthType Basic\nAuthName x\nAuthBasicProvider tessaro\n" +
                                 c.location + "Require valid-user\n</Location>\n";
        std::ofstream(folder.path() / "httpd.conf") << text;
        const int rc = RunProgram({TESSARO_TEST_HTTPD, "-t", "-f", (folder.path() / "httpd.conf").string()},
                           folder.path() / "check.out");
        EXPECT_EQ(rc == 0, c.valid) << c.server << c.location << ReadFile(folder.path() / "check.out");
    }
}

} // namespace
