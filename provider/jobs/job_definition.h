#pragma once

// A background job as the provider stores it and the job service runs it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace provider::jobs {

enum class JobKind : std::uint32_t { Backup = 1, Verify = 2 };

/// What Tessaro_Job.State reports.
enum class JobState : std::uint32_t { Idle = 0, Running = 1, Stopping = 2 };

/// Tessaro_JobRunStatus.StatusCode of a finished run (0 and 1 mean "no result yet").
enum class RunStatus : std::uint32_t { None = 0, Started = 1, Success = 2, Error = 3, Warning = 4, Interrupted = 5 };

/// Days 0 (Sunday) to 6, run at hour:minute of the server's local time.
struct WeeklySchedule {
    std::vector<std::int32_t> days;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    bool operator==(const WeeklySchedule&) const = default;
};

/// Incremental backups with one full backup a week at (day, hour, minute); absent for full-only jobs.
struct FullBackupSlot {
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    bool operator==(const FullBackupSlot&) const = default;
};

inline constexpr std::uint32_t kEncryptionNone = 0;
inline constexpr std::uint32_t kEncryptionAes128 = 1;
inline constexpr std::uint32_t kEncryptionAes256 = 2;

struct Job {
    std::int64_t id = 0;
    std::string name;
    JobKind kind = JobKind::Backup;
    std::string description;
    bool enabled = true;
    bool allRepositories = true;
    std::vector<std::string> repositories;
    WeeklySchedule schedule;
    JobState state = JobState::Idle;
    RunStatus lastStatus = RunStatus::None;
    std::string lastDetails;
    // Backup jobs only.
    std::optional<FullBackupSlot> incremental;
    std::string directory;
    std::uint32_t retentionDays = 30;
    std::uint32_t encryptionMethod = kEncryptionNone;
    bool credentialEnabled = false;
    std::string credentialUserName;
};

/// The secrets of a backup job, kept encrypted at rest and never reported.
struct JobSecrets {
    std::string encryptionPassword;
    std::string credentialPassword;
};

} // namespace provider::jobs
