// A master's replication listener inside a real Apache httpd, configured as the provider
// configures it: client certificates from a test authority, the access file, FSFS repositories
// made with svnadmin, and requests made with curl and svn.

#include "provider/core/install.h"
#include "provider/httpd_module/replication_module_path.h"
#include "provider/web/httpd_config.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Starts real Apache httpd processes from configurations the provider builds, then checks them
// from outside with curl, svn, svnadmin, svnlook and openssl run through a shell. The
// ReplicationListener fixture works in a temporary folder. It makes a test authority,
// certificates, FSFS repositories and an access file, writes an httpd configuration with a
// replication listener on a free loopback port, and starts httpd. Each test then sends requests
// under a chosen client certificate and reads back the status and body. WebServer ties the
// lifetime of httpd's whole process group to the fixture. SlaveWriteThrough runs a master and a
// slave server side by side and checks where commits land.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the outcome of a shell command: status is -1 when popen failed or the command did not exit
// normally, and text holds standard output only.
struct Output {
    int status = -1;
    std::string text;
};

// Runs the command through the shell with standard error discarded. It reads standard output in
// 4096-byte chunks until end of file, then pclose waits for the command to end. A command ended by
// a signal gives -1, the same as a popen that failed.
Output Shell(const std::string& command) {
    Output output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.text.append(buffer.data(), count);
    const int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Single quotes keep spaces and other shell characters in the temporary paths literal.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Throws with the command and its standard output on any non-zero or abnormal exit. Inside a
// fixture constructor this fails the test before httpd starts.
void MustRun(const std::string& command) {
    const Output output = Shell(command);
    if (output.status != 0) throw std::runtime_error("failed: " + command + "\n" + output.text);
}

// A missing file reads as an empty string because the stream fails silently. Get relies on this
// when curl wrote no body.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaced as the provider replaces it, so the module sees a new file.
void WriteAtomically(const fs::path& file, const std::string& text) {
    // The file is written beside the target and then renamed over it. A rename within one folder
    // replaces the name in one step, so a reader never sees a half-written file.
    const fs::path temporary = file.string() + ".new";
    // The temporary stream is flushed and closed at the end of this statement, before the rename
    // runs.
    std::ofstream(temporary) << text;
    fs::rename(temporary, file);
}

struct Answer {
    int curlStatus = -1;  // curl's exit code: 0 when an HTTP answer came
    // This is the HTTP status curl printed with -w. When no response came, curl prints 000, which
    // reads as 0.
    int status = 0;
    std::string body;
};

// httpd in the foreground in a process group of its own, ended with every child on destruction.
class WebServer {
public:
    // Starts httpd and blocks until the listener port accepts connections. It throws if httpd
    // exits first or 15 seconds pass, and the message carries httpd's own output.
    WebServer(const fs::path& config, std::uint16_t port) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Process group 0 makes the child's pid its group id, so Stop can signal the parent and
        // every worker at once through -pid.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (config.parent_path() / "httpd.out").string();
        // Standard output is appended to httpd.out beside the configuration, and standard error is
        // duplicated onto it, so start-up errors can be read back below.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args = {TESSARO_TEST_HTTPD, "-f", config.string(), "-DFOREGROUND"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // argv[0] is used as the executable's path; posix_spawn does not search PATH. The process
        // inherits the test's environment.
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The spawn attributes are released before this check, so a failed start leaves nothing
        // behind.
        if (rc != 0) throw std::runtime_error("cannot start httpd");
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!testing_support::LoopbackPortAnswers(port)) {
            int status = 0;
            // WNOHANG returning the pid means httpd has already exited, for example on a bad
            // configuration. Waiting longer would only reach the deadline.
            if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
                Stop();
                throw std::runtime_error("httpd did not start: " + ReadFile(out));
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~WebServer() { Stop(); }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

private:
    // Sends SIGTERM to the group and polls the parent every 20 ms for up to 10 seconds. After that
    // it SIGKILLs the group and reaps the parent. If the constructor already reaped httpd, waitpid
    // returns -1 rather than 0 and the loop ends at once. Setting pid_ to -1 makes any later call
    // do nothing.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);  // workers that outlived the parent
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

class ReplicationListener : public testing::Test {
protected:
    // Text for the access file. The tests expect a slave-one certificate to reach alpha although
    // the file spells it Slave-One and SLAVE-ONE, so names must match regardless of case. An
    // unreadable line must not stop the file from being used. The first ten characters are exactly
    // "schannel=1", which one test replaces.
    static constexpr const char* kAccess = "schannel=1\nserver=Slave-One,slave-two\nrepository=alpha,SLAVE-ONE\n"
                                           "repository=plain,slave-one\nrepository=link,slave-one\n"
                                           "repository=..,slave-one\nthis line is not understood\n";

    // Builds everything in a fixed order: settings and folders, certificates, repositories, access
    // file, configuration, and only then httpd, because httpd reads the certificates and access
    // file when it starts. urlPrefix is the main site's prefix; the site-root subclass passes an
    // empty one.
    explicit ReplicationListener(const std::string& urlPrefix = "/svn") {
        const fs::path root = temp_.path() / "root";
        setup_.files = provider::WebFiles(provider::Layout(root));
        setup_.repositories = root / "drive_c" / "Repositories";
        setup_.settings.serverName = "svn.example.test";
        setup_.settings.urlPrefix = urlPrefix;
        // The plain site gets its own free port, which appears in the url line of info answers;
        // every request in these tests goes to port_ instead.
        setup_.settings.unsecurePort = testing_support::FreeLoopbackPort();
        setup_.settings.listenAllAddresses = false;
        setup_.settings.listenAddresses = {"127.0.0.1"};
        port_ = testing_support::FreeLoopbackPort();
        // These svn path rules grant nobody anything. Any answer on the listener therefore comes
        // from the certificate check, not from the main site's rules.
        std::ofstream(temp_.path() / "authz") << "[/]\n* =\n";
        setup_.files.authzFile = temp_.path() / "authz";
        fs::create_directories(setup_.repositories);
        fs::create_directories(setup_.files.runtimeFolder);
        fs::create_directories(setup_.files.errorLog.parent_path());

        MakeCertificates();
        MakeRepositories();
        access_ = root / "conf" / "replication-access";
        fs::create_directories(access_.parent_path());
        WriteAtomically(access_, kAccess);

        provider::ReplicationListenerSetup listener;
        listener.port = port_;
        listener.certificate = certs_ / "server.crt";
        listener.key = certs_ / "server.key";
        listener.trustBundle = certs_ / "trust.pem";
        listener.accessFile = access_;
        listener.module = provider::kReplicationModulePath;
        setup_.replicationListener = listener;
        // A short wait, so that the time-out shows in a test.
        std::ofstream(setup_.files.config) << provider::BuildHttpdConfig(setup_) << "TessaroReplicationWaitLimit 2\n";
        server_ = std::make_unique<WebServer>(setup_.files.config, port_);
    }

    // Makes a self-signed authority, then server, slave-one and stranger key pairs whose requests
    // it signs, each with a P-256 key valid for two days. The common name is what gets matched
    // against the access file. The slave-one pair is also exported as PKCS#12, the form the svn
    // client's client-certificate option reads. trust.pem holds the authority alone.
    void MakeCertificates() {
        certs_ = temp_.path() / "certs";
        fs::create_directories(certs_);
        const std::string c = Quote(certs_);
        MustRun("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=TestCA "
                "-keyout " + c + "/ca.key -out " + c + "/ca.crt");
        for (const char* name : {"server", "slave-one", "stranger"}) {
            const std::string n = c + "/" + name;
            MustRun("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + std::string(name) +
                    " -keyout " + n + ".key -out " + n + ".csr");
            MustRun("openssl x509 -req -days 2 -in " + n + ".csr -CA " + c + "/ca.crt -CAkey " + c + "/ca.key " +
                    "-CAcreateserial -out " + n + ".crt");
        }
        // Same common name as an admitted slave, but from no trusted authority.
        MustRun("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=slave-one "
                "-keyout " + c + "/rogue.key -out " + c + "/rogue.crt");
        MustRun("openssl pkcs12 -export -passout pass:secret -in " + c + "/slave-one.crt -inkey " + c +
                "/slave-one.key -out " + c + "/slave-one.p12");
        fs::copy_file(certs_ / "ca.crt", certs_ / "trust.pem");
    }

    // alpha and beta get a replication-role file marking them master, and plain gets none. Only
    // alpha, plain and link appear in the access file, so beta is a master without replication.
    // gamma is never created.
    void MakeRepositories() {
        for (const char* name : {"alpha", "beta", "plain"}) MustRun("svnadmin create " + Quote(setup_.repositories / name));
        for (const char* name : {"alpha", "beta"}) {
            std::ofstream(setup_.repositories / name / "conf" / "replication-role") << "master\n";
        }
        // A master outside the repositories folder, reachable only by a symbolic link.
        outside_ = temp_.path() / "outside";
        MustRun("svnadmin create " + Quote(outside_));
        std::ofstream(outside_ / "conf" / "replication-role") << "master\n";
        fs::create_directory_symlink(outside_, setup_.repositories / "link");
    }

    // Sends one request with curl under the identity's certificate and key. -k skips checking the
    // server certificate, and --path-as-is keeps dot segments so they reach the server as written.
    // The body file is removed first, so a request that wrote nothing leaves an empty body. A
    // handshake failure gives a non-zero curlStatus, and the printed 000 becomes status 0.
    Answer Get(const std::string& path, const std::string& identity = "slave-one", const std::string& method = "GET") {
        const fs::path body = temp_.path() / "body";
        fs::remove(body);
        const std::string c = Quote(certs_);
        const Output output = Shell("curl -s -k --path-as-is -X " + method + " --max-time 20 --cert " + c + "/" + identity +
                                  ".crt --key " + c + "/" + identity + ".key -o " + Quote(body) +
                                  " -w '%{http_code}' 'https://127.0.0.1:" + std::to_string(port_) + path + "'");
        Answer answer;
        answer.curlStatus = output.status;
        answer.status = output.text.empty() ? 0 : std::stoi(output.text);
        answer.body = ReadFile(body);
        return answer;
    }

    // Returns the value of the first generation line that follows a newline, up to the next
    // newline. For "uuid=u\nyoungest=1\ngeneration=0\n" it gives "0". A body without such a line
    // gives an empty string, and a value with no trailing newline runs to the end of the body.
    static std::string GenerationOf(const std::string& body) {
        const auto start = body.find("\ngeneration=");
        if (start == std::string::npos) return "";
        const auto value = start + std::string("\ngeneration=").size();
        return body.substr(value, body.find('\n', value) - value);
    }

    // Only the first line of db/uuid is the repository's uuid.
    std::string Uuid(const std::string& name) {
        std::string uuid = ReadFile(setup_.repositories / name / "db" / "uuid");
        return uuid.substr(0, uuid.find('\n'));
    }

    // Commits one new folder through a file URL, bypassing httpd. Each call adds exactly one
    // revision.
    void Commit(const std::string& name, const std::string& folder) {
        MustRun("svn mkdir -q -m test 'file://" + (setup_.repositories / name).string() + "/" + folder + "'");
    }

    // The leading and trailing spaces let this be pasted between other words. These certificate
    // failures are accepted because the server certificate comes from the test authority, which
    // svn does not know, and is named "server", not 127.0.0.1.
    std::string SvnOptions() {
        return " --non-interactive --trust-server-cert-failures=unknown-ca,cn-mismatch,other "
               "--config-option servers:global:ssl-client-cert-file=" + (certs_ / "slave-one.p12").string() +
               " --config-option servers:global:ssl-client-cert-password=secret ";
    }

    std::string Base() { return "https://127.0.0.1:" + std::to_string(port_); }

    testing_support::TempDir temp_;
    provider::WebServerSetup setup_;
    fs::path certs_, access_, outside_;
    std::uint16_t port_ = 0;
    // Declared last, so it is destroyed first: httpd is stopped before temp_ removes the folder it
    // works in.
    std::unique_ptr<WebServer> server_;
};

TEST_F(ReplicationListener, InfoAndFindAnswerAnAdmittedSlave) {
    Commit("alpha", "trunk");
    const Answer info = Get("/.halyx/info/alpha");
    ASSERT_EQ(info.status, 200) << info.body;
    // After one commit, youngest is 1 and generation is 0. The url line is built from the server
    // name, the plain port and the /svn prefix followed by the repository name.
    EXPECT_EQ(info.body, "uuid=" + Uuid("alpha") + "\nyoungest=1\ngeneration=0\n" +
                             "url=http://svn.example.test:" + std::to_string(setup_.settings.unsecurePort) +
                             "/svn/alpha\n");

    const Answer found = Get("/.halyx/find?uuid=" + Uuid("alpha"));
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, "name=alpha\n");
    const Answer missing = Get("/.halyx/find?uuid=" + Uuid("beta"));  // a master not enabled for replication
    EXPECT_EQ(missing.status, 404);
    // rfind with position 0 equals 0 only when the body starts with the given text.
    EXPECT_EQ(missing.body.rfind("reason=3\n", 0), 0u) << missing.body;
}

TEST_F(ReplicationListener, RefusalsCarryTheirProbableReason) {
    struct Case {
        const char* what;
        const char* path;
        const char* identity;
        int status;
        const char* reason;  // nullptr: a plain answer without a reason
    };
    // The stranger certificate is signed by the trusted authority but named on no list, so it
    // passes the handshake and is refused with 403. The last two paths are not replication
    // endpoints and carry no reason line.
    const Case cases[] = {
        {"common name not on the server's list", "/.halyx/info/alpha", "stranger", 403, "reason=9\n"},
        {"not a master", "/.halyx/info/plain", "slave-one", 404, "reason=3\n"},
        {"master without replication enabled", "/.halyx/info/beta", "slave-one", 404, "reason=3\n"},
        {"no such repository", "/.halyx/info/gamma", "slave-one", 404, "reason=3\n"},
        {"sync of a master not enabled", "/.halyx/sync/beta/", "slave-one", 404, "reason=3\n"},
        {"not a replication endpoint", "/svn/alpha", "slave-one", 404, nullptr},
        {"unknown endpoint", "/.halyx/other", "slave-one", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = Get(c.path, c.identity);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.reason) {
            EXPECT_EQ(answer.body.rfind(c.reason, 0), 0u) << answer.body;
            EXPECT_NE(answer.body.find("\nmessage="), std::string::npos) << answer.body;
        } else {
            EXPECT_EQ(answer.body.find("reason="), std::string::npos) << answer.body;
        }
    }

    // Replication turned off on the master: read again once the file changed.
    WriteAtomically(access_, std::string(kAccess).replace(0, 10, "schannel=0"));
    const Answer off = Get("/.halyx/info/alpha");
    EXPECT_EQ(off.status, 403);
    EXPECT_EQ(off.body.rfind("reason=10\n", 0), 0u) << off.body;
    WriteAtomically(access_, kAccess);
    EXPECT_EQ(Get("/.halyx/info/alpha").status, 200);
}

TEST_F(ReplicationListener, AnUntrustedCertificateFailsTheHandshake) {
    // rogue is self-signed, so the handshake fails before any HTTP exchange.
    const Answer answer = Get("/.halyx/info/alpha", "rogue");
    EXPECT_NE(answer.curlStatus, 0);
    EXPECT_EQ(answer.status, 0) << answer.body;
}

// The paths cover raw and percent-encoded dot segments, nested names, a control character, a name
// starting with a dot, and the link in info, wait and sync forms. Each must end in 400 or 404 and
// must never return a uuid.
TEST_F(ReplicationListener, HostileNamesReachNothingOutsideTheRepositories) {
    // "link" is admitted by the access file but is a symbolic link to a master outside.
    for (const char* path : {"/.halyx/info/..", "/.halyx/info/%2e%2e", "/.halyx/info/..%2Foutside", "/.halyx/info/a/b",
                             "/.halyx/info/a%01b", "/.halyx/info/.alpha", "/.halyx/info/link", "/.halyx/wait/link?after=0&generation=0",
                             "/.halyx/sync/link/", "/.halyx/sync/%2e%2e/outside/", "/.halyx/info/%2e%2e/%2e%2e/etc/passwd"}) {
        SCOPED_TRACE(path);
        const Answer answer = Get(path);
        EXPECT_TRUE(answer.status == 404 || answer.status == 400) << answer.status << " " << answer.body;
        EXPECT_EQ(answer.body.find("uuid="), std::string::npos) << answer.body;
    }
}

TEST_F(ReplicationListener, WaitAnswersOnACommitAndAfterItsLimit) {
    const std::string path = "/.halyx/wait/alpha?after=0&generation=0";
    // The wait runs on another thread and records when it was answered, so the answer can be timed
    // against the commit.
    auto waiting = std::async(std::launch::async, [&] {
        const Answer answer = Get(path);
        return std::make_pair(answer, std::chrono::steady_clock::now());
    });
    std::this_thread::sleep_for(500ms);
    // Half a second later the request must still be open: with after=0 and revision 0, nothing has
    // changed yet.
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "answered before anything changed";
    Commit("alpha", "trunk");
    const auto committed = std::chrono::steady_clock::now();
    const auto [answer, answered] = waiting.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("\nyoungest=1\n"), std::string::npos) << answer.body;
    // The answer must come within 300 ms of the commit, which shows the commit woke the wait
    // rather than the 2-second limit.
    EXPECT_LT(answered - committed, 300ms);

    // Already ahead: at once. Nothing new: the unchanged state after the limit (2 s here).
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(path).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    started = std::chrono::steady_clock::now();
    const Answer idle = Get("/.halyx/wait/alpha?after=1&generation=0");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(idle.status, 200);
    EXPECT_NE(idle.body.find("\nyoungest=1\n"), std::string::npos) << idle.body;
    // after=1 equals youngest, so the request waits out the 2-second limit. The 1900 ms floor
    // allows for timer rounding, and 5 s bounds a hang.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 5s);

    // A revision property changed after its commit moves the generation and ends a wait at once;
    // a commit does not move it.
    const std::string generation = GenerationOf(Get("/.halyx/info/alpha").body);
    Commit("alpha", "branches");
    EXPECT_EQ(GenerationOf(Get("/.halyx/info/alpha").body), generation);
    // svn refuses revision property changes unless this hook exists and exits 0. owner_all makes
    // it executable.
    std::ofstream(setup_.repositories / "alpha" / "hooks" / "pre-revprop-change") << "#!/bin/sh\nexit 0\n";
    fs::permissions(setup_.repositories / "alpha" / "hooks" / "pre-revprop-change", fs::perms::owner_all);
    auto changed = std::async(std::launch::async, [&] {
        // There are now two commits, so after=2 matches youngest. Only a change in generation can
        // end this wait early.
        const Answer answer = Get("/.halyx/wait/alpha?after=2&generation=" + generation);
        return std::make_pair(answer, std::chrono::steady_clock::now());
    });
    std::this_thread::sleep_for(300ms);
    MustRun("svn propset -q --revprop -r 1 svn:log changed 'file://" + (setup_.repositories / "alpha").string() + "'");
    const auto propertyChanged = std::chrono::steady_clock::now();
    const auto [revprop, revpropAnswered] = changed.get();
    EXPECT_EQ(revprop.status, 200);
    EXPECT_NE(GenerationOf(revprop.body), generation) << revprop.body;
    EXPECT_LT(revpropAnswered - propertyChanged, 300ms);

    // Where FSFS keeps a generation of its own, that is the generation.
    WriteAtomically(setup_.repositories / "alpha" / "db" / "revprop-generation", "4\n");
    EXPECT_EQ(GenerationOf(Get("/.halyx/info/alpha").body), "4");

    // A non-numeric after value is refused as a bad request.
    EXPECT_EQ(Get("/.halyx/wait/alpha?after=x").status, 400);
}

TEST_F(ReplicationListener, SyncServesReadsOnly) {
    Commit("alpha", "trunk");
    const Output info = Shell("svn info" + SvnOptions() + "'" + Base() + "/.halyx/sync/alpha'");
    EXPECT_EQ(info.status, 0) << info.text;
    EXPECT_NE(info.text.find("Revision: 1"), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("Repository UUID: " + Uuid("alpha")), std::string::npos) << info.text;
    const Output log = Shell("svn log -q" + SvnOptions() + "'" + Base() + "/.halyx/sync/alpha'");
    EXPECT_EQ(log.status, 0) << log.text;

    // Each writing method, sent directly with curl, must be refused with 405 on the sync path.
    for (const char* method : {"PUT", "MKACTIVITY", "DELETE", "POST", "PROPPATCH", "MERGE"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Get("/.halyx/sync/alpha/trunk", "slave-one", method).status, 405);
    }
    const Output write = Shell("svn mkdir -m no" + SvnOptions() + "'" + Base() + "/.halyx/sync/alpha/branches'");
    EXPECT_NE(write.status, 0);
    // svnlook reads the repository directly, so youngest still being 1 shows the refused mkdir
    // changed nothing.
    EXPECT_EQ(Shell("svnlook youngest " + Quote(setup_.repositories / "alpha")).text, "1\n");
}

// With the repositories served at the site's root, the main site's location (password, path
// rules that let no one in) lies over /.halyx as well; the listener still answers by certificate.
class ReplicationListenerAtSiteRoot : public ReplicationListener {
protected:
    // An empty prefix serves the main site's repositories at the root, so its location also covers
    // the replication paths.
    ReplicationListenerAtSiteRoot() : ReplicationListener("") {}
};

TEST_F(ReplicationListenerAtSiteRoot, AnswersWithoutThePasswordOfTheMainSite) {
    Commit("alpha", "trunk");
    const Answer info = Get("/.halyx/info/alpha");
    EXPECT_EQ(info.status, 200) << info.body;
    // The url line has no /svn part because the prefix is empty.
    EXPECT_NE(info.body.find("\nurl=http://svn.example.test:" + std::to_string(setup_.settings.unsecurePort) + "/alpha\n"),
              std::string::npos) << info.body;
    EXPECT_EQ(Get("/.halyx/info/alpha", "stranger").status, 403);
    const Output svnInfo = Shell("svn info" + SvnOptions() + "'" + Base() + "/.halyx/sync/alpha/trunk'");
    EXPECT_EQ(svnInfo.status, 0) << svnInfo.text;
    EXPECT_EQ(Get("/.halyx/sync/alpha/trunk", "slave-one", "PUT").status, 405);
}

// A slave's web server passes clients' writes to its master's web server; other repositories of
// the slave's server are served as before.
class SlaveWriteThrough : public testing::Test {
protected:
    // The master serves /svn and the slave /repos, each on its own plain port. copy takes origin's
    // uuid through setuuid, stale names an ftp master, and local is not in the slave list at all.
    // The servers start only after slaves is set, because Start builds the slave's configuration
    // from it.
    SlaveWriteThrough() : master_(Server("master", "/svn")), slave_(Server("slave", "/repos")) {
        MustRun("svnadmin create " + Quote(master_.repositories / "origin"));
        for (const char* name : {"copy", "stale", "local"}) MustRun("svnadmin create " + Quote(slave_.repositories / name));
        MustRun("svnadmin setuuid " + Quote(slave_.repositories / "copy") + " " + Uuid(master_.repositories / "origin"));

        provider::replication::SlaveRepository copy{"copy", slave_.repositories / "copy", {}};
        copy.connection.masterWriteUrl = Url(master_, "origin");
        provider::replication::SlaveRepository stale{"stale", slave_.repositories / "stale", {}};  // no usable master URL
        stale.connection.masterWriteUrl = "ftp://127.0.0.1/origin";
        slave_.slaves = {copy, stale};
        masterServer_ = Start(master_);
        slaveServer_ = Start(slave_);
    }

    // Gives each server its own tree under the temporary folder and a free plain port. It also
    // writes a password file with the single user writer (-c creates the file, -b takes the
    // password from the command line, -B uses bcrypt) and path rules granting writer read and
    // write everywhere.
    provider::WebServerSetup Server(const std::string& name, const std::string& prefix) {
        provider::WebServerSetup setup;
        const fs::path root = temp_.path() / name;
        setup.files = provider::WebFiles(provider::Layout(root));
        setup.repositories = root / "repositories";
        setup.settings.serverName = "127.0.0.1";
        setup.settings.urlPrefix = prefix;
        setup.settings.unsecurePort = testing_support::FreeLoopbackPort();
        setup.settings.listenAllAddresses = false;
        setup.settings.listenAddresses = {"127.0.0.1"};
        for (const auto& folder : {setup.repositories, setup.files.runtimeFolder, setup.files.errorLog.parent_path(),
                                   setup.files.config.parent_path()}) {
            fs::create_directories(folder);
        }
        MustRun("htpasswd -cbB " + Quote(setup.files.passwordFile) + " writer secret");
        std::ofstream(setup.files.authzFile) << "[/]\nwriter = rw\n";
        return setup;
    }

    // The configuration is written from the setup as it stands now; later changes to the setup are
    // not seen by the running server.
    std::unique_ptr<WebServer> Start(const provider::WebServerSetup& setup) {
        std::ofstream(setup.files.config) << provider::BuildHttpdConfig(setup);
        return std::make_unique<WebServer>(setup.files.config, static_cast<std::uint16_t>(setup.settings.unsecurePort));
    }

    static std::string Url(const provider::WebServerSetup& setup, const std::string& name) {
        return "http://127.0.0.1:" + std::to_string(setup.settings.unsecurePort) + setup.settings.urlPrefix + "/" + name;
    }
    // svnlook output keeps its trailing newline, which is why youngest is compared against "1\n".
    static std::string Uuid(const fs::path& repository) { return Shell("svnlook uuid " + Quote(repository)).text; }
    static std::string Youngest(const fs::path& repository) { return Shell("svnlook youngest " + Quote(repository)).text; }
    static Output Svn(const std::string& arguments) {
        // --no-auth-cache keeps these credentials out of the user's svn credential cache.
        return Shell("svn --non-interactive --no-auth-cache --username writer --password secret " + arguments);
    }

    testing_support::TempDir temp_;
    provider::WebServerSetup master_, slave_;
    std::unique_ptr<WebServer> masterServer_, slaveServer_;
};

TEST_F(SlaveWriteThrough, CommitsToASlaveLandOnItsMaster) {
    const Output info = Svn("info " + Url(slave_, "copy"));
    EXPECT_EQ(info.status, 0) << info.text;
    EXPECT_NE(info.text.find("Repository Root: " + Url(slave_, "copy")), std::string::npos) << info.text;

    const Output commit = Svn("mkdir -m through " + Url(slave_, "copy") + "/trunk");
    EXPECT_EQ(commit.status, 0) << commit.text;
    // The commit made through the slave's URL becomes revision 1 on the master, while copy stays
    // at 0: the write was passed on, not applied locally.
    EXPECT_EQ(Youngest(master_.repositories / "origin"), "1\n");
    EXPECT_EQ(Youngest(slave_.repositories / "copy"), "0\n");

    // A slave without a usable master refuses writes; other repositories take them.
    EXPECT_NE(Svn("mkdir -m refused " + Url(slave_, "stale") + "/trunk").status, 0);
    EXPECT_EQ(Youngest(slave_.repositories / "stale"), "0\n");
    // stale still serves reads even though its writes are refused.
    EXPECT_EQ(Svn("info " + Url(slave_, "stale")).status, 0);
    const Output local = Svn("mkdir -m local " + Url(slave_, "local") + "/trunk");
    EXPECT_EQ(local.status, 0) << local.text;
    EXPECT_EQ(Youngest(slave_.repositories / "local"), "1\n");
}

} // namespace
