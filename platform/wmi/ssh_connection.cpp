#include "platform/wmi/ssh_connection.h"

#include "platform/base/win32_error.h"
#include "platform/shell/shell_words.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/transport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::wmi {

namespace {

namespace fs = std::filesystem;

constexpr char kProviderProgram[] = "tessaro-provider";
// How long an idle shared connection stays open after its last call.
constexpr char kPersistSeconds[] = "60";
// ssh's %C: 40 hex digits naming the destination (local host, host, port, user).
constexpr std::size_t kControlNameLength = 40;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HostDescription(const ComputerName& computer) {
    std::string text = computer.user.empty() ? "" : computer.user + "@";
    text += computer.host.find(':') != std::string::npos ? "[" + computer.host + "]" : computer.host;
    if (computer.port) text += ":" + std::to_string(*computer.port);
    return text;
}

bool Refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// Makes `folder` (0700) when missing; true when it is then a real folder of ours, closed to
// everyone else. Checked through a descriptor opened without following links.
bool EnsurePrivateFolder(const fs::path& folder, std::string* why) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Refuse(why, "cannot make " + folder.string() + ": " + std::strerror(errno));
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Refuse(why, folder.string() + " is not a folder (or is a link)");
    struct stat status {};
    const bool statted = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!statted || !S_ISDIR(status.st_mode)) return Refuse(why, folder.string() + " is not a folder");
    if (status.st_uid != ::geteuid()) return Refuse(why, folder.string() + " belongs to another user");
    if ((status.st_mode & 077) != 0) return Refuse(why, folder.string() + " is open to other users");
    return true;
}

std::string HomeFolder() {
    if (std::string home = Environment("HOME"); !home.empty() && home.front() == '/') return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

// Decorates ssh's diagnosis with the computer's name and, when the login found no provider,
// with what to do about it.
class SshTransport final : public Transport {
public:
    SshTransport(std::unique_ptr<ProcessTransport> process, std::string computer)
        : process_(std::move(process)), computer_(std::move(computer)) {}

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override { return process_->Read(buffer, size); }
    bool WaitReadable(std::chrono::milliseconds timeout) override { return process_->WaitReadable(timeout); }
    bool Write(const std::uint8_t* data, std::size_t size) override { return process_->Write(data, size); }
    void Shutdown() override { process_->Shutdown(); }

    std::optional<CallFailure> Diagnose() override {
        auto failure = process_->Diagnose();
        if (!failure) return failure;
        std::string said = process_->ErrorOutput();
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        if (failure->Code() == WBEM_E_INVALID_NAMESPACE) {
            return CallFailure(WBEM_E_INVALID_NAMESPACE,
                               std::string(kProviderProgram) + " was not found on the PATH of the ssh login on " +
                                   computer_ + (said.empty() ? "" : " (" + said + ")") +
                                   ". Install Tessaro Server there, or make " + kProviderProgram +
                                   " reachable on that login's PATH (for example a link in /usr/local/bin).");
        }
        return CallFailure(failure->Code(), computer_ + ": " + failure->what());
    }

private:
    std::unique_ptr<ProcessTransport> process_;
    std::string computer_;
};

} // namespace

std::optional<fs::path> PrivateControlFolder(std::string* why) {
    if (const std::string runtime = Environment("XDG_RUNTIME_DIR"); !runtime.empty() && runtime.front() == '/') {
        const fs::path folder = fs::path(runtime) / "tessaro-ssh";
        if (!EnsurePrivateFolder(folder, why)) return std::nullopt;
        return folder;
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        Refuse(why, "no home folder");
        return std::nullopt;
    }
    fs::path folder = fs::path(home) / ".cache";
    for (const char* part : {"tessaro", "ssh"}) {
        // The parents may be shared with other programs: made private when we make them, and
        // only the last one is required to be ours alone.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(why, "cannot make " + folder.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        folder /= part;
    }
    if (!EnsurePrivateFolder(folder, why)) return std::nullopt;
    return folder;
}

std::vector<std::string> SshCommand(const ComputerName& computer, const ConnectionOptions& options) {
    std::vector<std::string> arguments = {"ssh"};
    if (const char* configured = std::getenv("TESSARO_SSH")) {
        std::string error;
        auto words = SplitShellWords(configured, error);
        if (!words) throw CallFailure(E_INVALIDARG, "TESSARO_SSH cannot be read as a command line: " + error);
        if (words->empty()) throw CallFailure(E_INVALIDARG, "TESSARO_SSH is empty: set it to an ssh command line or unset it");
        arguments = std::move(*words);
    }
    // Options given first win in ssh, so the ones of $TESSARO_SSH come before ours.
    arguments.insert(arguments.end(), {"-o", "BatchMode=yes"});
    if (options.impersonationLevel >= RPC_C_IMP_LEVEL_DELEGATE) {
        arguments.insert(arguments.end(), {"-o", "ForwardAgent=yes"});
    }
    if (const auto folder = PrivateControlFolder()) {
        std::string path;
        for (char c : folder->string()) {
            path += c;
            if (c == '%') path += '%';
        }
        // ssh reads an -o value as a configuration line: blanks need quotes, and a quote in the
        // path cannot be written at all.
        const bool quotable = path.find('"') == std::string::npos;
        if (path.find_first_of(" \t") != std::string::npos) path = "\"" + path + "/%C\"";
        else path += "/%C";
        if (quotable && folder->string().size() + 1 + kControlNameLength < sizeof(sockaddr_un::sun_path)) {
            arguments.insert(arguments.end(), {"-o", "ControlMaster=auto", "-o", "ControlPath=" + path, "-o",
                                               std::string("ControlPersist=") + kPersistSeconds});
        }
    }
    if (!computer.user.empty()) arguments.insert(arguments.end(), {"-l", computer.user});
    if (computer.port) arguments.insert(arguments.end(), {"-p", std::to_string(*computer.port)});
    // The name was checked (ParseComputerName): no part of it can be read as an option.
    arguments.insert(arguments.end(), {computer.host, kProviderProgram, "--stdio"});
    return arguments;
}

std::shared_ptr<Services> ConnectRemote(const ComputerName& computer, const ConnectionOptions& options) {
    const std::vector<std::string> arguments = SshCommand(computer, options);
    const std::string name = HostDescription(computer);
    std::unique_ptr<ProcessTransport> process;
    try {
        process = ProcessTransport::Start(arguments.front(), arguments);
    } catch (const CallFailure& failure) {
        throw CallFailure(failure.Code(), "cannot run '" + arguments.front() + "' to reach " + name +
                                              (std::getenv("TESSARO_SSH") ? " (check TESSARO_SSH)"
                                                                          : " (is ssh installed?)"));
    }
    try {
        return OpenConnection(std::make_unique<SshTransport>(std::move(process), name), options);
    } catch (const CallFailure& failure) {
        // The provider says so of itself; here the computer is not this one.
        if (failure.Code() == WBEM_E_INVALID_NAMESPACE &&
            std::string_view(failure.what()) == "Tessaro Server is not installed on this computer") {
            throw CallFailure(failure.Code(), "Tessaro Server is not installed on " + computer.host);
        }
        throw;
    }
}

} // namespace platform::wmi
