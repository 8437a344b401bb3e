#include "provider/replication/svnsync_runner.h"

#include "platform/base/hresult.h"
#include "platform/base/system_root.h"
#include "platform/base/win32_error.h"
#include "platform/shell/process.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// svnsync's error codes ("E170013") that tell a probable reason.
struct CodeReason {
    const char* code;
    std::uint32_t reason;
};
constexpr CodeReason kCodeReasons[] = {
    {"E000111", 2},  // connection refused
    {"E000110", 2},  // connection timed out
    {"E000113", 2},  // no route to host
    {"E670002", 2},  // the host name cannot be resolved
    {"E670008", 2},
    {"E175012", 2},  // no answer in time
    {"E230001", 9},  // the master's certificate is not trusted
    {"E120171", 9},  // the TLS handshake failed
    {"E175013", 9},  // the master refused access
    {"E170000", 3},  // no such repository
};

// Reads what the child writes until it closes its output, keeping the first kMaxSvnsyncOutput
// bytes; stops the child when `cancel` becomes true. Returns false when it was stopped.
bool Drain(platform::ChildProcess& child, const std::atomic<bool>& cancel, std::chrono::milliseconds grace,
           std::string& output) {
    const int fd = child.outputFd();
    char buffer[4096];
    while (true) {
        if (cancel.load()) {
            ::kill(child.pid(), SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + grace;
            // The child closes its output when it ends; past the grace it is killed.
            while (std::chrono::steady_clock::now() < deadline) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, static_cast<int>(kPollInterval.count())) > 0 && ::read(fd, buffer, sizeof buffer) <= 0)
                    break;
            }
            ::kill(child.pid(), SIGKILL);
            child.Wait();
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kPollInterval.count()));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        const std::size_t room = kMaxSvnsyncOutput - std::min(output.size(), kMaxSvnsyncOutput);
        output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
    return true;
}

// The file:// URL of a local folder. Encoded here rather than by libsvn, whose conversion of a
// name that is not ASCII fails in the C locale.
std::string LocalUrl(const fs::path& folder) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : folder.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

// The caller's environment with a UTF-8 locale: svnsync cannot open a folder whose name is not
// ASCII in the C locale a system service usually gets, and its messages are read in English.
// `extra` entries replace the caller's of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    auto replaced = [&](std::string_view text) {
        return text.starts_with("LC_ALL=") || text.starts_with("LANGUAGE=") ||
               std::any_of(extra.begin(), extra.end(), [&](const std::string& entry) {
                   return text.substr(0, text.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
               });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!replaced(*entry)) environment.emplace_back(*entry);
    }
    environment.emplace_back("LC_ALL=C.UTF-8");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

fs::path SvnsyncProgram() {
    if (const fs::path shipped = platform::FindShippedFile("svnsync", nullptr); ::access(shipped.c_str(), X_OK) == 0) {
        return shipped;
    }
    if (std::string found = platform::FindProgram("svnsync"); !found.empty()) return found;
    return "/usr/bin/svnsync";
}

std::uint32_t SvnsyncFailureReason(const std::string& output) {
    // The innermost error of the chain is the most telling; svnsync prints it last.
    std::uint32_t reason = 0;
    std::size_t best = 0;
    for (const auto& [code, codeReason] : kCodeReasons) {
        const std::size_t at = output.rfind(code);
        if (at != std::string::npos && (reason == 0 || at > best)) {
            reason = codeReason;
            best = at;
        }
    }
    return reason;
}

SvnsyncRunner::SvnsyncRunner(SvnsyncSettings settings) : settings_(std::move(settings)) {}

void SvnsyncRunner::Sync(const fs::path& slaveFolder, const std::string& sourceUrl, const std::atomic<bool>& cancel) const {
    Run("synchronize", {}, slaveFolder, sourceUrl, cancel);
}

void SvnsyncRunner::CopyRevprops(const fs::path& slaveFolder, const std::string& sourceUrl,
                                 const std::atomic<bool>& cancel,
                                 std::optional<std::pair<std::uint64_t, std::uint64_t>> range) const {
    // With a source URL the range can only be given as an option.
    std::vector<std::string> options{"--skip-unchanged"};
    if (range) {
        options.push_back("--revision");
        options.push_back(std::to_string(range->first) + ":" + std::to_string(range->second));
    }
    Run("copy-revprops", options, slaveFolder, sourceUrl, cancel);
}

void SvnsyncRunner::Run(const char* subcommand, const std::vector<std::string>& extra, const fs::path& slaveFolder,
                        const std::string& sourceUrl, const std::atomic<bool>& cancel,
                        const std::vector<std::string>& trailing) const {
    if (cancel.load()) throw ProviderError::Cancelled();
    if (const int error = platform::CreatePrivateFolders(settings_.configFolder); error != 0) {
        throw ProviderError(WBEM_E_FAILED, "The configuration folder of svnsync cannot be created.",
                            settings_.configFolder.string() + ": " + std::generic_category().message(error));
    }
    std::vector<std::string> arguments = {settings_.program.string(), subcommand,
                                          "--non-interactive", "--no-auth-cache",
                                          "--quiet", "--steal-lock",
                                          "--config-dir", settings_.configFolder.string(),
                                          // A master that stalls mid-transfer fails the run in a minute,
                                          // not in the default ten.
                                          "--config-option", "servers:global:http-timeout=60"};
    arguments.insert(arguments.end(), settings_.connectionArguments.begin(), settings_.connectionArguments.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(LocalUrl(slaveFolder));
    if (!sourceUrl.empty()) arguments.push_back(sourceUrl);
    arguments.insert(arguments.end(), trailing.begin(), trailing.end());

    platform::SpawnRequest request;
    request.program = settings_.program.string();
    request.arguments = std::move(arguments);
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    request.workingFolder = "/";
    request.environment = Environment(settings_.environment);
    platform::ChildProcess child;
    if (const std::uint32_t failure = platform::Spawn(request, child); failure != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(failure), "The program svnsync cannot be started.",
                            settings_.program.string());
    }
    std::string output;
    if (!Drain(child, cancel, settings_.stopGrace, output)) throw ProviderError::Cancelled();
    const int status = child.Wait();
    if (cancel.load()) throw ProviderError::Cancelled();
    if (status != 0) {
        output = Trimmed(std::move(output));
        if (output.empty()) output = "svnsync ended with status " + std::to_string(status) + ".";
        throw ProviderError(WBEM_E_FAILED,
                            std::string("svnsync could not ") +
                                (std::string_view(subcommand) == "synchronize" ? "replay the master's revisions"
                                                                               : "copy the master's revision properties") +
                                " into '" + slaveFolder.filename().string() + "'.",
                            output, SvnsyncFailureReason(output));
    }
}

} // namespace provider::replication
