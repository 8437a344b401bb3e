#include "tests/support/acme_test_authority.h"

#include "tests/support/loopback.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for sh; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The braces group the whole && chain so one redirection silences every part; true only when
// system reports status 0.
bool Run(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0; }

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

} // namespace

AcmeTestAuthority::AcmeTestAuthority(const fs::path& folder) : AcmeTestAuthority(folder, Options()) {}

// Exceptions from Start, such as FreeLoopbackPort's runtime_error or filesystem errors, become
// failure_.
AcmeTestAuthority::AcmeTestAuthority(const fs::path& folder, const Options& options) : folder_(folder) {
    try {
        Start(options);
    } catch (const std::exception& error) {
        failure_ = error.what();
    }
}

// pid_ is positive only while a started pebble has not been seen to end; it is killed and then
// reaped.
AcmeTestAuthority::~AcmeTestAuthority() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string AcmeTestAuthority::DirectoryUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/dir"; }

std::string AcmeTestAuthority::Log() const {
    std::ifstream in(folder_ / "pebble.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void AcmeTestAuthority::Start(const Options& options) {
    fs::create_directories(folder_ / "trust");
    const std::string dir = Quote(folder_.string());
    // The authority's own trust: a CA of the test and a certificate for the loopback address.
    if (!Run("cd " + dir +
             " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem"
             " -days 2 -subj /CN=acme-test-ca"
             " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr"
             " -subj /CN=127.0.0.1"
             " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > server.ext"
             " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
             " -extfile server.ext && cp ca.pem trust/ca-certificates.crt")) {
        failure_ = "openssl cannot make the authority's certificate";
        return;
    }
    const std::string uacme = "/usr/bin/uacme";
    if (::access(uacme.c_str(), X_OK) != 0) {
        failure_ = "uacme is not installed";
        return;
    }
    client_ = folder_ / "uacme-trusting-test-authority";
    // sh -c gets the trust folder as $0 and uacme's arguments as $@; inside the new mount
    // namespace it binds $0 over /etc/ssl/certs, so uacme trusts only the test CA, then execs
    // uacme.
    Write(client_, "#!/bin/sh\nexec unshare --mount --map-root-user sh -c "
                   "'mount --bind \"$0\" /etc/ssl/certs && exec " + uacme + " \"$@\"' " +
                       Quote((folder_ / "trust").string()) + " \"$@\"\n");
    fs::permissions(client_, fs::perms::owner_all);
    // uacme -V ends with status 2 after printing its version.
    if (!Run(Quote(client_.string()) + " -V 2>&1 | grep -q 'uacme: version'")) {
        failure_ = "the ACME client cannot run in a mount namespace of its own (unshare --mount --map-root-user)";
        return;
    }

    // Two distinct ports, as FreeLoopbackPort never hands a port out twice in a process.
    port_ = FreeLoopbackPort();
    const std::uint16_t management = FreeLoopbackPort();
    Write(folder_ / "pebble.json",
          "{\"pebble\":{\"listenAddress\":\"127.0.0.1:" + std::to_string(port_) +
              "\",\"managementListenAddress\":\"127.0.0.1:" + std::to_string(management) +
              "\",\"certificate\":\"" + (folder_ / "server.pem").string() + "\",\"privateKey\":\"" +
              (folder_ / "server.key").string() + "\",\"httpPort\":" + std::to_string(options.httpChallengePort) +
              ",\"tlsPort\":5001,\"ocspResponderURL\":\"\",\"externalAccountBindingRequired\":" +
              (options.requireExternalAccount ? "true" : "false") + "}}\n");
    const std::string config = (folder_ / "pebble.json").string();
    const std::string log = (folder_ / "pebble.log").string();
    const char* pebble = "/usr/bin/pebble";
    if (::access(pebble, X_OK) != 0) {
        failure_ = "pebble is not installed";
        return;
    }
    // Everything the child needs is made before fork: the test process has threads.
    std::vector<std::string> environment = {std::string("PEBBLE_VA_ALWAYS_VALID=") + (options.alwaysValid ? "1" : "0"),
                                            "PEBBLE_WFE_NONCEREJECT=0", "PEBBLE_VA_NOSLEEP=1",
                                            "PEBBLE_AUTHZREUSE=0", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* argv[] = {pebble, "-config", config.c_str(), nullptr};
    // O_CLOEXEC closes the original descriptor at exec, while the dup2 copies on 1 and 2 survive
    // it, so pebble writes its output and errors to the log.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        ::execve(pebble, const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    ::close(logFd);
    if (pid_ < 0) {
        failure_ = "pebble cannot be started";
        return;
    }
    // Up to 100 tries, 100 ms apart (about ten seconds); when pebble has already ended, pid_
    // becomes -1 so the destructor does not kill a reaped process.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (LoopbackPortAnswers(port_)) return;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "pebble ended at start: " + Log();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = "pebble does not answer on 127.0.0.1:" + std::to_string(port_) + ": " + Log();
}

} // namespace testing_support
