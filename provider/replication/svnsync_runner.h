#pragma once

// Runs Subversion's revision replay program (svnsync) on a slave repository of this server.
// The program is started with an argument vector (no shell), never prompts, keeps no
// credentials and reads its configuration from a folder of the caller's own. It runs with the
// caller's account and umask: a caller that runs as root sets a umask that keeps new files
// readable by the group only. A run that is killed leaves nothing a later run cannot take over
// (its lock on the slave is stolen: the caller guarantees that no other run works on the slave).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace provider::replication {

struct SvnsyncSettings {
    /// The program (SvnsyncProgram()).
    std::filesystem::path program;
    /// svnsync's --config-dir; created owner-only (0700) when missing.
    std::filesystem::path configFolder;
    /// Further arguments for the connection to the master: "--config-option", "<value>" pairs
    /// and the trust arguments (client_identity.h).
    std::vector<std::string> connectionArguments;
    /// Environment entries ("NAME=value") set for the program, such as the credential cache of
    /// a host identity (KRB5CCNAME).
    std::vector<std::string> environment;
    /// A run that has not ended this long after it was asked to stop is killed.
    std::chrono::milliseconds stopGrace{500};
};

/// svnsync next to the running program when it can be run there, else the one found in PATH,
/// else "/usr/bin/svnsync".
std::filesystem::path SvnsyncProgram();

/// The first lines svnsync writes on failure are kept up to this size.
inline constexpr std::size_t kMaxSvnsyncOutput = 16 * 1024;

class SvnsyncRunner {
public:
    explicit SvnsyncRunner(SvnsyncSettings settings);

    /// Replays the revisions the slave at `slaveFolder` lacks from `sourceUrl` (or, when it is
    /// empty, from the URL recorded in the slave's revision 0). Passing the URL is preferred: the
    /// slave's revision properties are writable by the web server's account.
    /// Throws ProviderError: WBEM_E_CALL_CANCELLED when `cancel` became true (the run is
    /// stopped), WBEM_E_FAILED with svnsync's message as Details and, where svnsync's error
    /// tells, a probable reason (2: the master cannot be reached; 9: the TLS connection or the
    /// master's access check failed).
    void Sync(const std::filesystem::path& slaveFolder, const std::string& sourceUrl,
              const std::atomic<bool>& cancel) const;

    /// Copies the revision properties of every revision the slave has (or of the revisions
    /// `first` to `last` when given, which needs `sourceUrl`), skipping unchanged ones. Fails as
    /// Sync does.
    void CopyRevprops(const std::filesystem::path& slaveFolder, const std::string& sourceUrl,
                      const std::atomic<bool>& cancel,
                      std::optional<std::pair<std::uint64_t, std::uint64_t>> range = std::nullopt) const;

    const SvnsyncSettings& Settings() const { return settings_; }

private:
    void Run(const char* subcommand, const std::vector<std::string>& extra, const std::filesystem::path& slaveFolder,
             const std::string& sourceUrl, const std::atomic<bool>& cancel,
             const std::vector<std::string>& trailing = {}) const;

    SvnsyncSettings settings_;
};

/// The probable reason an svnsync error message gives (see Sync), 0 when it gives none.
std::uint32_t SvnsyncFailureReason(const std::string& output);

} // namespace provider::replication
