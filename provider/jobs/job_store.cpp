/*
 * Stores jobs as rows of the jobs table, with name and kind in columns, every other setting in one
 * JSON definition, and the two secrets sealed by a SecretBox in their own columns. Definition and
 * FromRow convert between a Job and that row. Multi-step changes run inside Database transactions,
 * so the provider and the job service, which share the database, see each change whole. Run
 * requests, handled minutes, run state and results, and backup records are what the scheduler and
 * runner read and write.
 */
#include "provider/jobs/job_store.h"

#include "platform/base/hresult.h"
#include "provider/core/provider_error.h"

#include <nlohmann/json.hpp>

namespace provider::jobs {

namespace {

using nlohmann::json;

// FromRow reads the columns by index in this order; the trailing space lets a WHERE or ORDER BY
// clause be appended directly.
constexpr char kColumns[] =
    "SELECT id, name, kind, definition, state, last_status, last_details FROM jobs ";

// Secrets are never part of the definition. Backup-only settings are written only for backup jobs,
// and the full-backup slot as a three-element array of day, hour and minute.
json Definition(const Job& job) {
    json d = {{"description", job.description},
              {"enabled", job.enabled},
              {"allRepositories", job.allRepositories},
              {"repositories", job.repositories},
              {"days", job.schedule.days},
              {"hour", job.schedule.hour},
              {"minute", job.schedule.minute}};
    if (job.kind == JobKind::Backup) {
        d["directory"] = job.directory;
        d["retentionDays"] = job.retentionDays;
        d["encryptionMethod"] = job.encryptionMethod;
        d["credentialEnabled"] = job.credentialEnabled;
        d["credentialUserName"] = job.credentialUserName;
        if (job.incremental) {
            d["full"] = {job.incremental->day, job.incremental->hour, job.incremental->minute};
        }
    }
    return d;
}

// std::get throws std::bad_variant_access when a column holds another type, such as NULL.
std::int64_t Integer(const SqlValue& value) { return std::get<std::int64_t>(value); }
std::string Text(const SqlValue& value) { return std::get<std::string>(value); }

Job FromRow(const SqlRow& row) {
    Job job;
    job.id = Integer(row[0]);
    job.name = Text(row[1]);
    job.kind = static_cast<JobKind>(Integer(row[2]));
    // json::at throws when a key is missing; a backup job without a full entry reads as having no
    // full-backup slot.
    const json d = json::parse(Text(row[3]));
    job.description = d.at("description");
    job.enabled = d.at("enabled");
    job.allRepositories = d.at("allRepositories");
    job.repositories = d.at("repositories").get<std::vector<std::string>>();
    job.schedule.days = d.at("days").get<std::vector<std::int32_t>>();
    job.schedule.hour = d.at("hour");
    job.schedule.minute = d.at("minute");
    if (job.kind == JobKind::Backup) {
        job.directory = d.at("directory");
        job.retentionDays = d.at("retentionDays");
        job.encryptionMethod = d.at("encryptionMethod");
        job.credentialEnabled = d.at("credentialEnabled");
        job.credentialUserName = d.at("credentialUserName");
        if (d.contains("full")) {
            const auto& full = d.at("full");
            job.incremental = FullBackupSlot{full.at(0), full.at(1), full.at(2)};
        }
    }
    job.state = static_cast<JobState>(Integer(row[4]));
    job.lastStatus = static_cast<RunStatus>(Integer(row[5]));
    job.lastDetails = Text(row[6]);
    return job;
}

// An empty secret is stored as NULL, which Secrets and HasEncryptionPassword both read as no
// secret.
SqlValue Sealed(SecretBox& box, const std::string& secret) {
    if (secret.empty()) return nullptr;
    return box.Seal(secret);
}

ProviderError JobNotFound(std::string_view name) {
    return ProviderError::NotFound("The job '" + std::string(name) + "' does not exist.");
}

} // namespace

JobStore::JobStore(Database& database, std::filesystem::path root) : db_(database), root_(std::move(root)) {}

// Loaded on first use, so the key file is read or created only when a secret is sealed or opened.
SecretBox& JobStore::Box() {
    if (!box_) box_.emplace(root_);
    return *box_;
}

// Only the first matching row is returned.
std::optional<Job> JobStore::FindWhere(std::string_view condition, const SqlValue& value) {
    const auto rows = db_.Query(std::string(kColumns) + std::string(condition), {value});
    if (rows.empty()) return std::nullopt;
    return FromRow(rows.front());
}

std::vector<Job> JobStore::List() {
    std::vector<Job> jobs;
    for (const auto& row : db_.Query(std::string(kColumns) + "ORDER BY id")) jobs.push_back(FromRow(row));
    return jobs;
}

std::optional<Job> JobStore::Find(std::string_view name) { return FindWhere("WHERE name = ?", std::string(name)); }

std::optional<Job> JobStore::FindById(std::int64_t id) { return FindWhere("WHERE id = ?", id); }

void JobStore::Create(const Job& job, const JobSecrets& secrets, LocalMinute now) {
    db_.Transaction([&] {
        // The name is checked inside the same transaction as the insert. The handled minute starts
        // at now, so no slot at or before creation runs.
        if (Find(job.name)) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A job named '" + job.name + "' already exists.");
        }
        db_.Execute("INSERT INTO jobs (name, kind, definition, encryption_password, credential_password, handled_minute)"
                    " VALUES (?, ?, ?, ?, ?, ?)",
                    {job.name, static_cast<std::int64_t>(job.kind), Definition(job).dump(),
                     Sealed(Box(), secrets.encryptionPassword), Sealed(Box(), secrets.credentialPassword), now});
    });
}

void JobStore::Update(const Job& job, const SecretChanges& secrets, LocalMinute now) {
    db_.Transaction([&] {
        const auto before = FindById(job.id);
        if (!before) throw JobNotFound(job.name);
        // The definition is always rewritten, while a secret column changes only when the change
        // carries a value; an empty text stores NULL through Sealed.
        db_.Execute("UPDATE jobs SET definition = ? WHERE id = ?", {Definition(job).dump(), job.id});
        if (secrets.encryptionPassword) {
            db_.Execute("UPDATE jobs SET encryption_password = ? WHERE id = ?",
                        {Sealed(Box(), *secrets.encryptionPassword), job.id});
        }
        if (secrets.credentialPassword) {
            db_.Execute("UPDATE jobs SET credential_password = ? WHERE id = ?",
                        {Sealed(Box(), *secrets.credentialPassword), job.id});
        }
        // Handled is reset only for a changed timetable or full-backup slot, so other edits do not
        // skip a slot that is due.
        if (before->schedule != job.schedule || before->incremental != job.incremental) SetHandled(job.id, now);
    });
}

void JobStore::Rename(std::string_view oldName, std::string_view newName) {
    db_.Transaction([&] {
        const auto job = Find(oldName);
        if (!job) throw JobNotFound(oldName);
        const auto other = Find(newName);
        // A name found on the same job is allowed, so renaming a job to its own name succeeds.
        if (other && other->id != job->id) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A job named '" + std::string(newName) + "' already exists.");
        }
        db_.Execute("UPDATE jobs SET name = ? WHERE id = ?", {std::string(newName), job->id});
    });
}

void JobStore::SetEnabled(std::int64_t id, bool enabled) {
    db_.Transaction([&] {
        auto job = FindById(id);
        // An unknown id is ignored rather than reported.
        if (!job) return;
        job->enabled = enabled;
        db_.Execute("UPDATE jobs SET definition = ? WHERE id = ?", {Definition(*job).dump(), id});
    });
}

void JobStore::Remove(std::int64_t id) {
    db_.Transaction([&] {
        // Rows that refer to the job are deleted before the job itself, all in one transaction.
        db_.Execute("DELETE FROM job_requests WHERE job_id = ?", {id});
        db_.Execute("DELETE FROM job_backups WHERE job_id = ?", {id});
        db_.Execute("DELETE FROM jobs WHERE id = ?", {id});
    });
}

JobSecrets JobStore::Secrets(std::int64_t id) {
    const auto rows = db_.Query("SELECT encryption_password, credential_password FROM jobs WHERE id = ?", {id});
    JobSecrets secrets;
    // An unknown id yields empty secrets, and a NULL column leaves its secret empty.
    if (rows.empty()) return secrets;
    if (const auto* sealed = std::get_if<std::vector<std::uint8_t>>(&rows[0][0])) {
        secrets.encryptionPassword = Box().Open(*sealed);
    }
    if (const auto* sealed = std::get_if<std::vector<std::uint8_t>>(&rows[0][1])) {
        secrets.credentialPassword = Box().Open(*sealed);
    }
    return secrets;
}

bool JobStore::HasEncryptionPassword(std::int64_t id) {
    return db_.QueryValue("SELECT 1 FROM jobs WHERE id = ? AND encryption_password IS NOT NULL", {id}).has_value();
}

void JobStore::RequestStart(std::int64_t id) { db_.Execute("INSERT INTO job_requests (job_id) VALUES (?)", {id}); }

std::vector<std::int64_t> JobStore::TakeStartRequests() {
    std::vector<std::int64_t> ids;
    // Reading and deleting share one transaction. Ordering by id returns the requests oldest
    // first, with duplicates kept for the caller to skip.
    db_.Transaction([&] {
        for (const auto& row : db_.Query("SELECT job_id FROM job_requests ORDER BY id")) ids.push_back(Integer(row[0]));
        db_.Execute("DELETE FROM job_requests");
    });
    return ids;
}

bool JobStore::RequestStop(std::int64_t id) {
    bool running = false;
    db_.Transaction([&] {
        const auto state = db_.QueryValue("SELECT state FROM jobs WHERE id = ?", {id});
        // A missing job counts as not running and no state is written; its pending requests are
        // dropped either way.
        running = state && Integer(*state) != static_cast<std::int64_t>(JobState::Idle);
        db_.Execute("DELETE FROM job_requests WHERE job_id = ?", {id});
        if (running) db_.Execute("UPDATE jobs SET state = ? WHERE id = ?", {std::int64_t{2}, id});
    });
    return running;
}

void JobStore::SetState(std::int64_t id, JobState state) {
    db_.Execute("UPDATE jobs SET state = ? WHERE id = ?", {static_cast<std::int64_t>(state), id});
}

void JobStore::SetLastRun(std::int64_t id, RunStatus status, std::string_view details) {
    db_.Execute("UPDATE jobs SET last_status = ?, last_details = ? WHERE id = ?",
                {static_cast<std::int64_t>(status), std::string(details), id});
}

LocalMinute JobStore::Handled(std::int64_t id) {
    const auto value = db_.QueryValue("SELECT handled_minute FROM jobs WHERE id = ?", {id});
    // A job that does not exist reads as handled at minute 0.
    return value ? Integer(*value) : 0;
}

void JobStore::SetHandled(std::int64_t id, LocalMinute minute) {
    db_.Execute("UPDATE jobs SET handled_minute = ? WHERE id = ?", {minute, id});
}

void JobStore::RecoverAfterRestart() {
    db_.Transaction([&] {
        // The status update has to come before the state reset, since it picks jobs by their
        // state.
        db_.Execute("UPDATE jobs SET last_status = ?, last_details = ? WHERE state <> 0",
                    {static_cast<std::int64_t>(RunStatus::Interrupted),
                     std::string("The job service stopped while the job was running.")});
        db_.Execute("UPDATE jobs SET state = 0");
    });
}

void JobStore::RecordBackup(std::int64_t id, const BackupRecord& record) {
    // full is stored as 1 or 0, and Backups reads any nonzero value as true.
    db_.Execute("INSERT OR REPLACE INTO job_backups (job_id, repository, path, created, full) VALUES (?, ?, ?, ?, ?)",
                {id, record.repository, record.path, record.created, std::int64_t{record.full ? 1 : 0}});
}

std::vector<BackupRecord> JobStore::Backups(std::int64_t id) {
    std::vector<BackupRecord> records;
    // rowid breaks ties between records with the same creation second.
    for (const auto& row : db_.Query("SELECT repository, path, created, full FROM job_backups WHERE job_id = ?"
                                     " ORDER BY created, rowid",
                                     {id})) {
        records.push_back({Text(row[0]), Text(row[1]), Integer(row[2]), Integer(row[3]) != 0});
    }
    return records;
}

void JobStore::ForgetBackup(std::int64_t id, std::string_view path) {
    // Removes every record of the job with that path, and nothing else.
    db_.Execute("DELETE FROM job_backups WHERE job_id = ? AND path = ?", {id, std::string(path)});
}

} // namespace provider::jobs
