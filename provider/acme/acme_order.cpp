/*
 * Runs one ACME order through an external client program. RunAcmeOrder holds a process-wide mutex,
 * prepares the state and challenge folders, and writes a hook script and the request into a
 * temporary order folder. It then runs the client once to register an account, only when the
 * account folder has no "registered" marker, and once to issue. RunClient spawns the client with a
 * fixed environment, reads its output without blocking, and ends it on cancellation or when the
 * shared deadline passes. A failed run becomes a result through Refusal when the output holds a
 * problem document, and an exception otherwise.
 */
#include "provider/acme/acme_order.h"

#include "platform/base/hresult.h"
#include "platform/shell/process.h"
#include "provider/acme/acme_client_output.h"
#include "provider/certs/certificate_text.h"
#include "provider/certs/secure_files.h"
#include "provider/core/provider_error.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

// Output is appended only while it is under this size, so a run keeps at most kMaxOutput plus 4095
// bytes; anything beyond that is still read but dropped.
constexpr std::size_t kMaxOutput = 1024 * 1024;
// Environment variable through which the hook script finds the challenge folder.
constexpr char kChallengeVariable[] = "TESSARO_ACME_CHALLENGES";

// Called by the client as: hook METHOD TYPE IDENT TOKEN AUTH. Token and key authorisation come
// from the authority: only their RFC 8555 alphabets are accepted, so a file name cannot leave
// the challenge folder and the served content is plain text.
constexpr char kHookScript[] = R"(#!/bin/sh
[ "$#" -eq 5 ] || exit 85
[ "$2" = http-01 ] || exit 1
token=$4
auth=$5
case "$token" in ""|*[!A-Za-z0-9_-]*) exit 1 ;; esac
case "$auth" in ""|*[!A-Za-z0-9_.-]*) exit 1 ;; esac
[ "${#token}" -le 256 ] && [ "${#auth}" -le 512 ] || exit 1
dir=$TESSARO_ACME_CHALLENGES
[ -d "$dir" ] || exit 1
case "$1" in
  begin)
    umask 022
    printf '%s' "$auth" > "$dir/.$token.tmp" && mv -f "$dir/.$token.tmp" "$dir/$token" ;;
  done|failed)
    rm -f "$dir/$token" ;;
  *) exit 1 ;;
esac
)";

// Serialises RunAcmeOrder across the whole process; ChallengeCleanup depends on this, because it
// empties the entire challenge folder.
std::mutex& OrderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the first 16 bytes of the SHA-256 digest as 32 lowercase hex characters. RunAcmeOrder
// uses it to name each directory URL's account folder, so the URL's own characters never reach a
// path.
std::string HexSha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

// A folder of ours with `mode`; a symbolic link or other file in its place is refused.
void EnsureFolder(const fs::path& folder, mode_t mode) {
    std::error_code error;
    fs::create_directories(folder, error);
    struct stat info {};
    // lstat sees a symbolic link as itself, so a link in the folder's place fails the S_ISDIR
    // test. The owner must be the effective user, and chmod resets the mode even on a folder that
    // already existed. The error from create_directories is ignored because this check decides.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        ::chmod(folder.c_str(), mode) != 0) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + folder.string() + "' cannot be used for ACME orders.");
    }
}

// A fresh 0700 folder for one order, removed with the object.
class OrderFolder {
public:
    explicit OrderFolder(const fs::path& parent) {
        std::string pattern = (parent / ".order-XXXXXX").string();
        // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so pattern
        // holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) {
            throw ProviderError(WBEM_E_FAILED, "A work folder for the ACME order cannot be made in '" + parent.string() + "'.");
        }
        path_ = pattern;
    }
    ~OrderFolder() {
        // Errors are swallowed, since a destructor must not throw.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    OrderFolder(const OrderFolder&) = delete;
    OrderFolder& operator=(const OrderFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Removes the answers a client that was ended could not take back. Orders run one at a time,
// so no other order's answer is there.
class ChallengeCleanup {
public:
    explicit ChallengeCleanup(fs::path folder) : folder_(std::move(folder)) {}
    // Removes the regular files and symbolic links directly inside the folder and leaves
    // subfolders alone. An iteration error ends the scan, and removal errors are ignored.
    ~ChallengeCleanup() {
        std::error_code error;
        for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            if (entry->is_regular_file(ignored) || entry->is_symlink(ignored)) fs::remove(entry->path(), ignored);
        }
    }
    ChallengeCleanup(const ChallengeCleanup&) = delete;
    ChallengeCleanup& operator=(const ChallengeCleanup&) = delete;

private:
    fs::path folder_;
};

// The client gets a fixed PATH, the C locale and the challenge folder variable. It also gets the
// proxy variables in both spellings when they are set in this process; nothing else of this
// process's environment is passed on.
std::vector<std::string> ClientEnvironment(const fs::path& challenges) {
    std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C",
                                            std::string(kChallengeVariable) + "=" + challenges.string()};
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

struct ClientRun {
    int exitCode = -1;
    std::string output;
};

ClientRun RunClient(const AcmeOrder& order, const std::vector<std::string>& arguments, const fs::path& challenges,
                    std::chrono::steady_clock::time_point deadline) {
    platform::SpawnRequest request;
    request.program = order.program;
    request.arguments = arguments;
    request.environment = ClientEnvironment(challenges);
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != 0) {
        throw ProviderError(WBEM_E_FAILED, "The ACME client program '" + order.program + "' cannot be started.");
    }
    ClientRun run;
    bool stopped = false;
    std::chrono::steady_clock::time_point stoppedAt;
    const int fd = child.outputFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        ::poll(&waiting, 1, 200);
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            if (run.output.size() < kMaxOutput) run.output.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        // End of output, or a read error other than EAGAIN or EINTR, ends the loop; a poll that
        // timed out leaves EAGAIN and the loop goes on.
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) break;
        const auto now = std::chrono::steady_clock::now();
        const bool cancelled = order.cancelled && order.cancelled();
        // SIGTERM is sent once, on cancellation or after the deadline. From five seconds later,
        // SIGKILL is sent on every further pass until the output closes.
        if (!stopped && (cancelled || now > deadline)) {
            ::kill(child.pid(), SIGTERM);
            stopped = true;
            stoppedAt = now;
        } else if (stopped && now > stoppedAt + std::chrono::seconds(5)) {
            ::kill(child.pid(), SIGKILL);
        }
    }
    // Wait runs only after the output has closed; its status becomes exitCode.
    run.exitCode = child.Wait();
    // Cancellation is checked again after the exit, so it takes precedence over the time-out
    // message and discards even a finished run.
    if (order.cancelled && order.cancelled()) throw ProviderError::Cancelled();
    if (stopped) {
        throw ProviderError(WBEM_E_FAILED, "The certification authority did not answer in time.",
                            "The order was given up after " + std::to_string(kAcmeTimeLimitSeconds) + " seconds.");
    }
    return run;
}

// The authority's answer to a failed run, or a failure without one.
AcmeOrderResult Refusal(const ClientRun& run, const std::string& directoryUrl) {
    const AcmeClientOutput output = ParseAcmeClientOutput(run.output);
    if (!output.problem) {
        throw ProviderError(WBEM_E_FAILED,
                            "The certificate cannot be obtained from the ACME directory '" + directoryUrl + "'.",
                            output.lastMessage.empty() ? "The ACME client ended with status " + std::to_string(run.exitCode) + "."
                                                       : output.lastMessage);
    }
    AcmeOrderResult result;
    // Problem types that hold the order for a person's action map to under submission; every other
    // problem means denied.
    result.disposition = IsHeldForAction(*output.problem) ? kAcmeUnderSubmission : kAcmeDenied;
    result.dispositionMessage = output.problem->type;
    // Empty when the output names no order, for instance when registration itself was refused.
    result.requestId = output.orderUrl;
    result.status = output.problem->status;
    // Falls back to the type URN when the document has no detail.
    result.errorText = output.problem->detail.empty() ? output.problem->type : output.problem->detail;
    return result;
}

std::string IssuedCertificate(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // The size is checked before reading, so an oversized file is never loaded; a missing file
    // also fails here through the error code.
    if (error || size > certs::kMaxCertificateTextSize) {
        throw ProviderError(WBEM_E_FAILED, "The ACME client stored no usable certificate.");
    }
    const auto text = certs::ReadFileIfExists(file).value_or("");
    const certs::CertificateText read = certs::ReadCertificateText(text);
    // A file that also carries a private key, or an unreadable key block, is refused just like one
    // without certificates.
    if (read.certificates.empty() || read.key || read.keyUnreadable) {
        throw ProviderError(WBEM_E_FAILED, "The certification authority sent no usable certificate.");
    }
    std::string pem;
    // Each certificate is re-encoded as PEM in file order, so only certificates reach the result.
    for (const auto& certificate : read.certificates) pem += certs::CertificatePem(certificate.get());
    return pem;
}

} // namespace

// Both folders lie under the root: the state in "acme" and the challenges in "www/acme-challenge".
AcmeFolders AcmeFoldersOf(const RootLayout& layout) {
    return {layout.root / "acme", layout.root / "www" / "acme-challenge"};
}

AcmeOrderResult RunAcmeOrder(const AcmeFolders& folders, const AcmeOrder& order) {
    std::lock_guard lock(OrderMutex());
    // One deadline covers both client runs, so time spent registering counts against issuing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAcmeTimeLimitSeconds);
    // Each level is ensured in turn, parents first, so every level gets its own owner check and
    // mode. The challenge folder and its parent are 0755 so the web server's account can reach the
    // answers.
    EnsureFolder(folders.state, 0700);
    EnsureFolder(folders.challenges.parent_path(), 0755);
    EnsureFolder(folders.challenges, 0755);
    const fs::path account = folders.state / "accounts" / HexSha256(order.directoryUrl);
    EnsureFolder(account.parent_path(), 0700);
    EnsureFolder(account, 0700);

    // Declared before work, so it is destroyed after the work folder; both run on every return and
    // on exceptions.
    const ChallengeCleanup cleanup(folders.challenges);
    OrderFolder work(folders.state);
    const fs::path hook = work.Path() / "challenge-hook";
    const fs::path request = work.Path() / "request.csr";
    // The hook is executable only by its owner and lives inside the 0700 work folder.
    certs::WriteFileAtomically(hook, kHookScript, 0700);
    certs::WriteFileAtomically(request, order.requestPem, 0600);

    // Both runs share these arguments; only the command that follows differs.
    const std::vector<std::string> common = {"uacme", "-v", "-c", account.string(), "-a", order.directoryUrl,
                                             "-h", hook.string(), "-y"};
    // The marker records a finished registration and holds the directory URL; while it exists,
    // later orders skip the "new" run.
    const fs::path registered = account / "registered";
    if (!fs::exists(registered)) {
        auto arguments = common;
        arguments.push_back("new");
        const ClientRun run = RunClient(order, arguments, folders.challenges, deadline);
        // A refused registration returns before issuing is tried and writes no marker, so the next
        // order registers again.
        if (run.exitCode != 0) return Refusal(run, order.directoryUrl);
        certs::WriteFileAtomically(registered, order.directoryUrl + "\n", 0600);
    }
    auto arguments = common;
    arguments.insert(arguments.end(), {"-o", "issue", request.string()});
    const ClientRun run = RunClient(order, arguments, folders.challenges, deadline);
    // On success, IssuedCertificate expects the client's certificate at request-cert.pem beside
    // request.csr in the work folder.
    if (run.exitCode != 0) return Refusal(run, order.directoryUrl);

    AcmeOrderResult result;
    result.disposition = kAcmeIssued;
    result.dispositionMessage = "Issued";
    // The order URL comes from the issuing run's output and is empty when that output names none.
    result.requestId = ParseAcmeClientOutput(run.output).orderUrl;
    result.certificatePem = IssuedCertificate(work.Path() / "request-cert.pem");
    return result;
}

} // namespace provider
