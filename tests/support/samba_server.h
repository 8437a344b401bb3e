#pragma once

// A private Samba server for tests of network folders: smbd on a free port of 127.0.0.1 with its
// configuration, state and password database in a temporary folder, one share writable by one
// user, and the accounts it maps to given by nss_wrapper (the computer's own are not touched).

#include "tests/support/temp_root.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

class SambaServer {
public:
    static constexpr const char* kUser = "backup-operator";
    static constexpr const char* kPassword = "Sh4re-Secret!";
    static constexpr const char* kShare = "backups";

    /// Starts the server and waits until it answers. Throws std::runtime_error saying why it
    /// could not (missing programs, smbd's log); the test should then fail under CI, else skip.
    SambaServer();
    /// Stops smbd and every process it started.
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    std::uint16_t Port() const { return port_; }
    /// "\\127.0.0.1:<port>\<share>": the share as a network path.
    std::string ShareUnc() const;
    /// The local folder behind the share.
    std::filesystem::path ShareFolder() const { return temp_.path() / "share"; }

private:
    void Stop();

    TempDir temp_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    /// The write end of smbd's standard input.
    int lifeline_ = -1;
};

} // namespace testing_support
