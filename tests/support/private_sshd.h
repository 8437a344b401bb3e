#pragma once

// A private OpenSSH server for tests of remote administration: /usr/sbin/sshd -D on a free port
// of 127.0.0.1 with its own host key, configuration and log in a temporary folder, admitting the
// calling user with a key of its own (no password, no PAM). Logins get a PATH that starts with
// the folder of the build's tessaro-provider and TESSARO_ROOT set to a root of the fixture's own,
// so a `tessaro-provider --stdio` run through it never touches a real root. HOME on the login is
// an empty folder of the fixture: the login shell reads none of the user's start-up files.
//
// Clients use ClientEnvironment(): TESSARO_SSH names ssh with the fixture's client configuration
// (its key, its known_hosts, nothing of ~/.ssh), and XDG_RUNTIME_DIR a folder of the fixture, so
// that shared connections (control sockets) stay inside it. The destructor ends those shared
// connections and then sshd, by pid.

#include "tests/support/temp_root.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

/// This process's environment with `extra` entries ("NAME=value") added or replacing theirs.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra);

class PrivateSshd {
public:
    struct Options {
        /// Put the provider's folder on the login's PATH (else the PATH is an empty folder).
        bool providerOnPath = true;
        /// Install the login's root (tessaro-provider --install) before starting.
        bool installRoot = true;
    };

    /// Throws std::runtime_error saying why sshd could not start (TESSARO_START_PRIVATE_SSHD
    /// turns that into a failure under CI and a skip elsewhere).
    explicit PrivateSshd(const std::filesystem::path& providerProgram, Options options);
    explicit PrivateSshd(const std::filesystem::path& providerProgram);
    ~PrivateSshd();
    PrivateSshd(const PrivateSshd&) = delete;
    PrivateSshd& operator=(const PrivateSshd&) = delete;

    std::uint16_t Port() const { return port_; }
    /// The calling user's name (whom the server admits).
    const std::string& User() const { return user_; }
    /// "user@127.0.0.1:port".
    std::string ComputerName() const;
    /// The root a login's provider uses.
    std::filesystem::path LoginRoot() const { return folder_.path() / "root"; }
    /// The client configuration (for ssh -F).
    std::filesystem::path ClientConfig() const { return folder_.path() / "ssh_config"; }
    /// The folder given as XDG_RUNTIME_DIR; the control sockets are in its tessaro-ssh folder.
    std::filesystem::path RuntimeFolder() const { return folder_.path() / "run"; }
    /// Environment entries for a client process: TESSARO_SSH and XDG_RUNTIME_DIR.
    std::vector<std::string> ClientEnvironment() const;
    /// The TESSARO_SSH value: "ssh -F '<config>'".
    std::string SshCommandLine() const;
    /// How many logins sshd accepted so far (from its log).
    int AcceptedLogins() const;
    /// sshd's log.
    std::string Log() const;
    /// Ends the shared connections of RuntimeFolder() (ssh -O exit on each control socket).
    void EndSharedConnections() const;

private:
    TempDir folder_;
    std::uint16_t port_ = 0;
    std::string user_;
    pid_t pid_ = -1;
};

} // namespace testing_support

/// Starts a server into `sshd` (a std::unique_ptr<PrivateSshd>) with the given constructor
/// arguments, or fails the test under CI and skips it elsewhere with the reason.
#define TESSARO_START_PRIVATE_SSHD(sshd, ...)                                                                  \
    do {                                                                                                       \
        try {                                                                                                  \
            sshd = std::make_unique<::testing_support::PrivateSshd>(__VA_ARGS__);                              \
        } catch (const std::exception& error) {                                                                \
            if (std::getenv("CI")) FAIL() << "the private sshd cannot start: " << error.what();                \
            GTEST_SKIP() << "the private sshd cannot start: " << error.what();                                 \
        }                                                                                                      \
    } while (false)
