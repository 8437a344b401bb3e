#pragma once

// One syncer per slave: a lock file per slave (by the master's UUID and the slave's name) in a
// folder of the replication service, held with flock for as long as a worker keeps the slave in
// step, so that a second service started on the same root leaves the slave alone. The file also
// keeps what the worker must remember between runs: the master's revision property generation
// it last copied.

#include "provider/core/folder_handle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace provider::service {

struct SlaveState {
    /// The master the generation belongs to ("server/repository").
    std::string master;
    std::uint64_t generation = 0;
};

class SlaveLock {
public:
    /// Takes the lock of the slave without waiting: nothing when another holder has it. Throws
    /// ProviderError when the lock file cannot be opened (the folder is created owner-only).
    static std::optional<SlaveLock> TryAcquire(const std::filesystem::path& folder, const std::string& masterUuid,
                                               const std::string& slaveName);

    /// What the last holder recorded; nothing when it recorded nothing readable.
    std::optional<SlaveState> ReadState() const;
    /// Records the state (best effort).
    void WriteState(const SlaveState& state) const;

    /// The lock file of a slave: a digest of the UUID and the name, so any name makes a file name.
    static std::string FileName(const std::string& masterUuid, const std::string& slaveName);

private:
    explicit SlaveLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace provider::service
