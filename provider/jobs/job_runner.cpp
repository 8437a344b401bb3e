/*
 * Runs one job to its end. RunJob marks the job Running, lets a Run object back up or verify each
 * repository in turn, and marks the job Idle again afterwards. A failure on one repository is
 * collected and the run moves on. The outcome is saved with SetLastRun and written to the log:
 * Success, Warning (some failures, undeletable old backups, or no repositories), Error (every
 * attempted repository failed), or Interrupted (stop or shutdown seen). After each backup, that
 * repository's expired backup chains are deleted and forgotten.
 */
#include "provider/jobs/job_runner.h"

#include "provider/jobs/job_retention.h"

#include <exception>

namespace provider::jobs {

namespace {

// Whole seconds since the epoch, the unit of BackupRecord.created and of the now that
// ExpiredBackups takes.
std::int64_t Seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    // For example, {"a", "b"} gives "a; b".
    for (const auto& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

class Run {
public:
    Run(RunContext& context, const Job& job, RunKind kind) : c_(context), job_(job), kind_(kind) {}

    RunStatus Execute() {
        // The list is fixed when the run starts, so repositories added during the run are not
        // processed.
        const std::vector<std::string> repositories = job_.allRepositories ? c_.actions.Repositories() : job_.repositories;
        // Only backup jobs load their secrets.
        if (job_.kind == JobKind::Backup) secrets_ = c_.store.Secrets(job_.id);
        std::size_t done = 0;
        for (const auto& repository : repositories) {
            // An unthrottled check reads the store before each repository. For example, a stop
            // after 2 of 5 reports "after 2 of 5".
            if (Cancelled()) return Finish(RunStatus::Interrupted, "The job was stopped after " + std::to_string(done) +
                                                                       " of " + std::to_string(repositories.size()) +
                                                                       " repositories.");
            try {
                if (job_.kind == JobKind::Backup) {
                    Backup(repository);
                } else {
                    c_.actions.Verify(repository, [this] { return Cancelled(true); });
                }
                ++done;
            } catch (const std::exception& error) {
                // A failure seen while a stop is pending, such as the engine ending early, counts
                // as an interruption, not as a repository failure.
                if (Cancelled()) return Finish(RunStatus::Interrupted, "The job was stopped.");
                failures_.push_back(repository + ": " + error.what());
            }
        }
        const std::string verb = job_.kind == JobKind::Backup ? "backed up" : "verified";
        // Checked after the loop, which does nothing for an empty list.
        if (repositories.empty()) return Finish(RunStatus::Warning, "There were no repositories to process.");
        if (failures_.empty()) {
            std::string details = std::to_string(done) + " of " + std::to_string(repositories.size()) +
                                  " repositories " + verb + ".";
            // Warnings come only from old backups that could not be deleted. A run with such
            // warnings ends as Warning even though every repository succeeded.
            if (!warnings_.empty()) return Finish(RunStatus::Warning, details + " " + Join(warnings_));
            return Finish(RunStatus::Success, details);
        }
        const std::string details = std::to_string(failures_.size()) + " of " + std::to_string(repositories.size()) +
                                    " repositories failed: " + Join(failures_);
        // For example, 1 failure of 3 with 2 done gives Warning, while 3 failures of 3 give Error.
        return Finish(done == 0 ? RunStatus::Error : RunStatus::Warning, details);
    }

private:
    // The engine asks often (per revision): then the database is read at most a few times a
    // second. Between repositories it is always read.
    bool Cancelled(bool throttled = false) {
        // Once stopped_ is set it stays true, so later checks skip the database.
        if (c_.shuttingDown.load() || stopped_) return true;
        const auto now = std::chrono::steady_clock::now();
        // lastCheck_ starts at the steady clock's epoch, so the first throttled call reads the
        // store.
        if (throttled && now - lastCheck_ < std::chrono::milliseconds(250)) return false;
        lastCheck_ = now;
        const auto current = c_.store.FindById(job_.id);
        // A job deleted during the run counts as stopped.
        stopped_ = !current || current->state == JobState::Stopping;
        return stopped_;
    }

    std::optional<DirectoryCredential> Credential() const {
        if (!job_.credentialEnabled) return std::nullopt;
        return DirectoryCredential{job_.credentialUserName, secrets_.credentialPassword};
    }

    void Backup(const std::string& repository) {
        std::vector<BackupRecord> mine;
        // ExpiredBackups expects oldest first, so this relies on the order in which Backups
        // returns records.
        for (auto& record : c_.store.Backups(job_.id)) {
            if (record.repository == repository) mine.push_back(std::move(record));
        }
        BackupRequest request;
        request.repository = repository;
        request.directory = job_.directory;
        // An incremental backup needs a chain to continue; a job's first backup is a full one.
        request.full = !job_.incremental || kind_ == RunKind::FullBackup || mine.empty();
        request.encryptionMethod = job_.encryptionMethod;
        request.encryptionPassword = secrets_.encryptionPassword;
        request.credential = Credential();
        const WrittenBackup file = c_.actions.Backup(request, [this] { return Cancelled(true); });
        // The record is made with the provider clock only after the file is written, so a failed
        // or interrupted backup leaves no record.
        const BackupRecord written{repository, file.path, Seconds(c_.clock()), file.full};
        c_.store.RecordBackup(job_.id, written);
        // The new file joins the local list, so it forms the newest chain, which ExpiredBackups
        // never expires.
        mine.push_back(written);
        for (const auto& expired : ExpiredBackups(mine, Seconds(c_.clock()), job_.retentionDays)) {
            try {
                c_.actions.RemoveBackup(expired.path, request.credential);
                // A record is forgotten only after its file is removed, so a failed delete leaves
                // the record for a later run to retry.
                c_.store.ForgetBackup(job_.id, expired.path);
            } catch (const std::exception& error) {
                warnings_.push_back("cannot delete the old backup '" + expired.path + "': " + error.what());
            }
        }
    }

    RunStatus Finish(RunStatus status, const std::string& details) {
        c_.store.SetLastRun(job_.id, status, details);
        // Indexed by the RunStatus value, so this array must follow the enum's order, 0 to 5.
        static constexpr const char* kNames[] = {"none", "started", "success", "error", "warning", "interrupted"};
        // A FullBackup run is logged as scheduled. Only Manual runs count as started by hand.
        const char* how = kind_ == RunKind::Manual ? "started by hand" : "scheduled";
        c_.log.Write("Job '" + job_.name + "' (" + how + "): " + kNames[static_cast<int>(status)] + ": " + details);
        return status;
    }

    RunContext& c_;
    // A reference, so the Job passed to RunJob must live for the whole run.
    const Job& job_;
    RunKind kind_;
    JobSecrets secrets_;
    std::vector<std::string> failures_;
    std::vector<std::string> warnings_;
    std::chrono::steady_clock::time_point lastCheck_{};
    bool stopped_ = false;
};

} // namespace

RunStatus RunJob(RunContext& context, const Job& job, RunKind kind) {
    context.store.SetState(job.id, JobState::Running);
    RunStatus status = RunStatus::Error;
    try {
        // An exception outside the per-repository catch, for example from listing repositories or
        // reading secrets, ends the run here as Error.
        status = Run(context, job, kind).Execute();
    } catch (const std::exception& error) {
        context.store.SetLastRun(job.id, RunStatus::Error, error.what());
        context.log.Write("Job '" + job.name + "': error: " + error.what());
    }
    // Reached after a normal return or any std::exception, so such a run never leaves the job
    // Running.
    context.store.SetState(job.id, JobState::Idle);
    return status;
}

} // namespace provider::jobs
