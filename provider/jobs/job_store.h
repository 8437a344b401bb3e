#pragma once

// The jobs in the provider's state database, shared by the provider (which edits them) and the
// job service (which runs them and reports their state). Both processes open the same database;
// the service learns of "run now" through the run requests and of "stop" through the job's
// state turning to Stopping.

#include "provider/core/database.h"
#include "provider/jobs/job_definition.h"
#include "provider/jobs/job_schedule.h"
#include "provider/jobs/job_secrets.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::jobs {

/// One backup file a job wrote, for retention.
struct BackupRecord {
    std::string repository;
    std::string path;        // as the storage addresses it
    std::int64_t created = 0;  // seconds since the epoch
    bool full = true;
};

/// Secrets a change sets: nothing keeps the stored one, an empty text clears it.
struct SecretChanges {
    std::optional<std::string> encryptionPassword;
    std::optional<std::string> credentialPassword;
};

class JobStore {
public:
    /// `root` is the provider's root (for the secrets key).
    JobStore(Database& database, std::filesystem::path root);

    /// In creation order.
    std::vector<Job> List();
    /// Names compare without regard to case.
    std::optional<Job> Find(std::string_view name);
    std::optional<Job> FindById(std::int64_t id);

    /// Refuses a name in use (WBEM_E_ALREADY_EXISTS). Slots up to `now` are not run.
    void Create(const Job& job, const JobSecrets& secrets, LocalMinute now);
    /// Stores every setting of `job` (found by id). A changed timetable starts afresh from `now`.
    void Update(const Job& job, const SecretChanges& secrets, LocalMinute now);
    void Rename(std::string_view oldName, std::string_view newName);
    void SetEnabled(std::int64_t id, bool enabled);
    /// The job, its run requests and its backup records (the files stay).
    void Remove(std::int64_t id);

    JobSecrets Secrets(std::int64_t id);
    /// True when an encryption password is stored.
    bool HasEncryptionPassword(std::int64_t id);

    // Running. Only the job service writes states and results.
    void RequestStart(std::int64_t id);
    /// The jobs asked to run since the last call, oldest first; the requests are consumed.
    std::vector<std::int64_t> TakeStartRequests();
    /// Turns a running job to Stopping and drops the runs asked for and not yet begun; false
    /// when it is not running.
    bool RequestStop(std::int64_t id);
    void SetState(std::int64_t id, JobState state);
    void SetLastRun(std::int64_t id, RunStatus status, std::string_view details);
    /// The last timetable minute dealt with (run, or passed over).
    LocalMinute Handled(std::int64_t id);
    void SetHandled(std::int64_t id, LocalMinute minute);
    /// What a service that stopped while jobs ran left behind: every job not idle becomes idle,
    /// a run that was going on Interrupted.
    void RecoverAfterRestart();

    void RecordBackup(std::int64_t id, const BackupRecord& record);
    /// The job's backup files, oldest first.
    std::vector<BackupRecord> Backups(std::int64_t id);
    void ForgetBackup(std::int64_t id, std::string_view path);

private:
    Database& db_;
    std::filesystem::path root_;
    std::optional<SecretBox> box_;
    SecretBox& Box();
    std::optional<Job> FindWhere(std::string_view condition, const SqlValue& value);
};

} // namespace provider::jobs
