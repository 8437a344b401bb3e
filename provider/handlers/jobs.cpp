// Tessaro_Job, Tessaro_BackupJob and Tessaro_VerifyJob: the jobs in the state database and the
// requests that reach the job service (provider/jobs/job_store.h).

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/jobs/job_checks.h"
#include "provider/jobs/job_store.h"
#include "provider/services/daemon_service.h"

namespace provider {

namespace {

using jobs::Job;
using jobs::JobKind;
using jobs::JobState;

// Class names of the two job kinds and the two backup policy classes; the policy names are
// compared against the class of a BackupPolicy argument.
constexpr char kBackupClass[] = "Tessaro_BackupJob";
constexpr char kVerifyClass[] = "Tessaro_VerifyJob";
constexpr char kIncrementalPolicy[] = "Tessaro_IncrementalBackupPolicy";
constexpr char kFullPolicy[] = "Tessaro_FullBackupPolicy";
// How often StopJob re-reads a job's state while waiting for it to become idle.
constexpr auto kStopPoll = std::chrono::milliseconds(200);

// Builds a fresh store over the request's database and the layout root; each handler builds its
// own.
jobs::JobStore Store(const Request& request) {
    return jobs::JobStore(request.Context().Db(), request.Context().Layout().root);
}

// Timestamp passed to Create and Update, converted to the local minute.
jobs::LocalMinute Now() { return jobs::ToLocalMinute(std::chrono::system_clock::now()); }

// True only when the job service reports the running state; the run state of jobs is read through
// this.
bool ServiceRunning(const Request& request) {
    return DaemonServiceStatus(request.Context(), ServiceId::Jobs).state == kServiceRunning;
}

// Check functions return an empty string when the value is acceptable and a reason otherwise; a
// reason becomes an invalid-parameter error that names the parameter.
void Require(const std::string& parameter, const std::string& why) {
    if (!why.empty()) throw ProviderError::InvalidParameter(parameter, why);
}

// --- Objects --------------------------------------------------------------------------------------

Object ScheduleObject(const Request& request, const Job& job) {
    // Backup and verify jobs use separate schedule classes with the same three properties.
    Object schedule = request.Spawn(job.kind == JobKind::Backup ? "Tessaro_BackupJobSchedule" : "Tessaro_VerifyJobSchedule");
    schedule.Put("DaysOfWeek", Value::SInt32Array(job.schedule.days));
    schedule.Put("Hour", Value::UInt32(job.schedule.hour));
    schedule.Put("Minute", Value::UInt32(job.schedule.minute));
    return schedule;
}

Object PolicyObject(const Request& request, const Job& job) {
    // A job without an incremental slot is a full-backup job, shown as an empty full-policy
    // object.
    if (!job.incremental) return request.Spawn(kFullPolicy);
    Object policy = request.Spawn(kIncrementalPolicy);
    policy.Put("FullBackupDayOfWeek", Value::UInt32(job.incremental->day));
    policy.Put("FullBackupHour", Value::UInt32(job.incremental->hour));
    policy.Put("FullBackupMinute", Value::UInt32(job.incremental->minute));
    return policy;
}

Object JobObject(const Request& request, const Job& job, bool serviceRunning) {
    Object object = request.Spawn(job.kind == JobKind::Backup ? kBackupClass : kVerifyClass);
    object.Put("Name", Value::String(job.name));
    object.Put("Description", Value::String(job.description));
    // A state the service left when it ended no longer holds.
    object.Put("State", Value::UInt32(static_cast<std::uint32_t>(serviceRunning ? job.state : JobState::Idle)));
    object.Put("Enabled", Value::Boolean(job.enabled));
    // LastRunStatus stays unset until the job has a recorded run.
    if (job.lastStatus != jobs::RunStatus::None) {
        Object status = request.Spawn("Tessaro_JobRunStatus");
        status.Put("StatusCode", Value::UInt32(static_cast<std::uint32_t>(job.lastStatus)));
        status.Put("StatusDetails", Value::String(job.lastDetails));
        object.Put("LastRunStatus", Value::EmbeddedObject(std::move(status)));
    }
    object.Put("RepositoryNames", Value::StringArray(job.repositories));
    object.Put("Schedule", Value::EmbeddedObject(ScheduleObject(request, job)));
    // Verify jobs end here, so the backup-only properties below never appear on them.
    if (job.kind == JobKind::Verify) {
        object.Put("VerifyAllRepositories", Value::Boolean(job.allRepositories));
        return object;
    }
    object.Put("BackupAllRepositories", Value::Boolean(job.allRepositories));
    object.Put("BackupDirectory", Value::String(job.directory));
    object.Put("BackupRetentionDays", Value::UInt32(job.retentionDays));
    object.Put("BackupPolicy", Value::EmbeddedObject(PolicyObject(request, job)));
    object.Put("BackupEncryptionMethod", Value::UInt32(job.encryptionMethod));
    object.Put("BackupDirectoryCredentialEnabled", Value::Boolean(job.credentialEnabled));
    object.Put("BackupDirectoryCredentialUserName", Value::String(job.credentialUserName));
    return object;
}

std::optional<Object> GetJob(Request& request, const Object& keys, JobKind kind) {
    const Value name = keys.Get("Name");
    // A missing key finds nothing rather than failing.
    if (name.IsNull()) return std::nullopt;
    const auto job = Store(request).Find(name.GetString());
    // A job of the other kind is not found, so a backup job cannot be fetched as Tessaro_VerifyJob
    // and a verify job cannot be fetched as Tessaro_BackupJob.
    if (!job || job->kind != kind) return std::nullopt;
    return JobObject(request, *job, ServiceRunning(request));
}

std::vector<Object> EnumerateJobs(Request& request, JobKind kind) {
    // The service status is read once for the whole enumeration, not once per job.
    const bool running = ServiceRunning(request);
    std::vector<Object> objects;
    for (const Job& job : Store(request).List()) {
        if (job.kind == kind) objects.push_back(JobObject(request, job, running));
    }
    return objects;
}

// --- Parameters -----------------------------------------------------------------------------------

std::uint32_t RequiredUInt32(const Object& object, const std::string& parameter, const char* property) {
    // Errors name the method parameter the embedded object came in, with the missing property in
    // the text.
    const Value value = object.Get(property);
    if (value.IsNull()) throw ProviderError::InvalidParameter(parameter, std::string(property) + " is missing.");
    return value.GetUInt32();
}

jobs::WeeklySchedule ReadSchedule(const MethodCall& call) {
    const Object object = call.EmbeddedObject("Schedule");
    jobs::WeeklySchedule schedule;
    const Value days = object.Get("DaysOfWeek");
    // DaysOfWeek is optional; without it the days keep the WeeklySchedule default, while Hour and
    // Minute are required.
    if (!days.IsNull()) schedule.days = days.GetSInt32Array();
    schedule.hour = RequiredUInt32(object, "Schedule", "Hour");
    schedule.minute = RequiredUInt32(object, "Schedule", "Minute");
    // The check runs only after all three fields are read, so it sees the whole schedule.
    Require("Schedule", jobs::CheckSchedule(schedule));
    return schedule;
}

std::optional<jobs::FullBackupSlot> ReadPolicy(const MethodCall& call) {
    const Object object = call.EmbeddedObject("BackupPolicy");
    // Class names are matched exactly: the full policy yields no slot, the incremental one yields
    // its three required values, and any other class is refused.
    if (object.ClassName() == kFullPolicy) return std::nullopt;
    if (object.ClassName() != kIncrementalPolicy) {
        throw ProviderError::InvalidParameter("BackupPolicy", "a policy of class '" + object.ClassName() +
                                                                  "' is neither a full nor an incremental backup policy.");
    }
    const jobs::FullBackupSlot slot{RequiredUInt32(object, "BackupPolicy", "FullBackupDayOfWeek"),
                                    RequiredUInt32(object, "BackupPolicy", "FullBackupHour"),
                                    RequiredUInt32(object, "BackupPolicy", "FullBackupMinute")};
    Require("BackupPolicy", jobs::CheckFullBackupSlot(slot));
    return slot;
}

// The settings the caller sent, over those of `job`; the names differ between the two kinds.
void ApplyCommonSettings(const MethodCall& call, Job& job, const char* allParameter) {
    // Each optional parameter overrides the job's value only when it is sent, so Update keeps
    // whatever the caller omits.
    if (auto description = call.OptionalString("JobDescription")) job.description = *description;
    if (auto all = call.OptionalBool(allParameter)) job.allRepositories = *all;
    if (auto names = call.OptionalStringArray("RepositoryNames")) job.repositories = *names;
    if (call.Has("Schedule")) job.schedule = ReadSchedule(call);
    // The checks run after all merges, so they judge the resulting job rather than only the values
    // sent.
    Require("RepositoryNames", jobs::CheckRepositoryNames(job.repositories));
    if (!job.allRepositories && job.repositories.empty()) {
        throw ProviderError::InvalidParameter("RepositoryNames", "the job names no repository.");
    }
    // Names are checked even when all repositories is set, then dropped: all true with
    // RepositoryNames {"a"} passes the check and stores an empty list.
    if (job.allRepositories) job.repositories.clear();
}

// Backup settings over `job`; the passwords sent go to `secrets`. `storedEncryption` says
// whether the job keeps an encryption password already.
void ApplyBackupSettings(const MethodCall& call, Job& job, jobs::SecretChanges& secrets, bool storedEncryption) {
    if (auto directory = call.OptionalString("BackupDirectory")) job.directory = *directory;
    Require("BackupDirectory", jobs::CheckBackupDirectory(job.directory));
    if (auto days = call.OptionalUInt32("BackupRetentionDays")) job.retentionDays = *days;
    Require("BackupRetentionDays", jobs::CheckRetentionDays(job.retentionDays));
    if (call.Has("BackupPolicy")) job.incremental = ReadPolicy(call);

    if (auto method = call.OptionalUInt32("BackupEncryptionMethod")) job.encryptionMethod = *method;
    Require("BackupEncryptionMethod", jobs::CheckEncryptionMethod(job.encryptionMethod));
    // There are three cases. No encryption stores an empty password, and a sent non-empty password
    // replaces the stored one. Otherwise secrets.encryptionPassword stays unset and the stored
    // password is kept, but an encrypted job with none stored is refused.
    if (job.encryptionMethod == jobs::kEncryptionNone) {
        secrets.encryptionPassword = std::string();
    } else if (auto password = call.OptionalString("BackupEncryptionPassword"); password && !password->empty()) {
        secrets.encryptionPassword = *password;
    } else if (!storedEncryption) {
        throw ProviderError::InvalidParameter("BackupEncryptionPassword", "an encrypted job needs a password.");
    }

    if (auto enabled = call.OptionalBool("BackupDirectoryCredentialEnabled")) job.credentialEnabled = *enabled;
    if (auto user = call.OptionalString("BackupDirectoryCredentialUserName")) job.credentialUserName = *user;
    // Disabling the credential clears both the user name and its password; when it is enabled a
    // user name is required, and the password changes only if one is sent.
    if (!job.credentialEnabled) {
        job.credentialUserName.clear();
        secrets.credentialPassword = std::string();
    } else {
        if (job.credentialUserName.empty()) {
            throw ProviderError::InvalidParameter("BackupDirectoryCredentialUserName", "the user name is empty.");
        }
        if (auto password = call.OptionalString("BackupDirectoryCredentialPassword")) {
            secrets.credentialPassword = *password;
        }
    }
}

std::string RequiredJobName(const MethodCall& call, const char* parameter) {
    const std::string name = call.String(parameter);
    Require(parameter, jobs::CheckJobName(name));
    return name;
}

Job CallJob(MethodCall& call, jobs::JobStore& store) {
    const std::string name = call.Instance()->Get("Name").GetString();
    auto job = store.Find(name);
    // The instance's Name is looked up again in the store, so a job removed since the caller read
    // it fails as not found.
    if (!job) throw ProviderError::NotFound("The job '" + name + "' does not exist.");
    return *job;
}

// --- Methods --------------------------------------------------------------------------------------

void CreateBackupJob(MethodCall& call) {
    Job job;
    job.kind = JobKind::Backup;
    job.name = RequiredJobName(call, "JobName");
    // These are required at creation; ApplyCommonSettings then reads the same parameters again,
    // adds JobDescription and RepositoryNames, and runs the cross-checks.
    job.allRepositories = call.Bool("BackupAllRepositories");
    job.schedule = ReadSchedule(call);
    job.incremental = ReadPolicy(call);
    job.directory = call.String("BackupDirectory");
    job.retentionDays = call.UInt32("BackupRetentionDays");
    ApplyCommonSettings(call, job, "BackupAllRepositories");
    jobs::SecretChanges secrets;
    // No stored password exists yet, so an encrypted new job must send one.
    ApplyBackupSettings(call, job, secrets, false);
    // Passwords not sent are stored as empty strings.
    Store(call).Create(job, {secrets.encryptionPassword.value_or(""), secrets.credentialPassword.value_or("")}, Now());
}

void CreateVerifyJob(MethodCall& call) {
    Job job;
    job.kind = JobKind::Verify;
    job.name = RequiredJobName(call, "JobName");
    job.allRepositories = call.Bool("VerifyAllRepositories");
    job.schedule = ReadSchedule(call);
    ApplyCommonSettings(call, job, "VerifyAllRepositories");
    // Verify jobs hold no secrets.
    Store(call).Create(job, {}, Now());
}

void UpdateJob(MethodCall& call) {
    jobs::JobStore store = Store(call);
    Job job = CallJob(call, store);
    jobs::SecretChanges secrets;
    if (job.kind == JobKind::Backup) {
        ApplyCommonSettings(call, job, "BackupAllRepositories");
        // Passing whether a password is already stored lets an update of an encrypted job omit it.
        ApplyBackupSettings(call, job, secrets, store.HasEncryptionPassword(job.id));
    } else {
        ApplyCommonSettings(call, job, "VerifyAllRepositories");
    }
    store.Update(job, secrets, Now());
    // The returned object is read again by id after the update, so it shows what the store holds.
    call.SetReturnValue(Value::EmbeddedObject(JobObject(call, *store.FindById(job.id), ServiceRunning(call))));
}

void RenameJob(MethodCall& call) {
    const std::string oldName = call.String("OldName");
    // Only the new name is checked; the old one goes to Rename as given.
    const std::string newName = RequiredJobName(call, "NewName");
    Store(call).Rename(oldName, newName);
}

void SetEnabled(MethodCall& call, bool enabled) {
    jobs::JobStore store = Store(call);
    store.SetEnabled(CallJob(call, store).id, enabled);
}

void StartJob(MethodCall& call) {
    jobs::JobStore store = Store(call);
    const Job job = CallJob(call, store);
    // The checks run in this order, so a disabled job reports disabled even when the service is
    // down, and only an enabled job under a running service can report already running.
    if (!job.enabled) {
        throw ProviderError(HResultFromWin32(ERROR_SERVICE_NOT_ACTIVE), "The job '" + job.name + "' is disabled.");
    }
    if (!ServiceRunning(call)) {
        throw ProviderError(HResultFromWin32(ERROR_SERVICE_NOT_ACTIVE),
                            "The background job service is not running, so the job '" + job.name + "' cannot run.");
    }
    if (job.state != JobState::Idle) {
        throw ProviderError(HResultFromWin32(ERROR_SERVICE_ALREADY_RUNNING), "The job '" + job.name + "' is running already.");
    }
    store.RequestStart(job.id);
}

// Returns once the job is idle (or the service has ended, which ends every run).
void StopJob(MethodCall& call) {
    jobs::JobStore store = Store(call);
    const Job job = CallJob(call, store);
    // A false return ends the call at once without waiting.
    if (!store.RequestStop(job.id)) return;
    while (ServiceRunning(call)) {
        // Each pass re-reads the job; a job that has vanished or gone idle ends the wait.
        const auto current = store.FindById(job.id);
        if (!current || current->state == JobState::Idle) return;
        // When SleepFor returns false, ThrowIfCancelled is called before the next poll.
        if (!call.SleepFor(kStopPoll)) call.ThrowIfCancelled();
    }
}

void RemoveJob(MethodCall& call) {
    jobs::JobStore store = Store(call);
    const Job job = CallJob(call, store);
    // A non-idle state blocks removal only while the service runs, matching how JobObject reports
    // state.
    if (job.state != JobState::Idle && ServiceRunning(call)) {
        throw ProviderError(HResultFromWin32(ERROR_BUSY), "The job '" + job.name + "' is running. End it first.");
    }
    store.Remove(job.id);
}

} // namespace

void RegisterJobs(Registrar& registrar) {
    // The base class carries the methods common to both kinds; each finds its job through the
    // instance's Name.
    registrar.Tessaro()
        .Class("Tessaro_Job")
        .Method("Rename", RenameJob)
        .Method("Enable", [](MethodCall& call) { SetEnabled(call, true); })
        .Method("Disable", [](MethodCall& call) { SetEnabled(call, false); })
        .Method("Start", StartJob)
        .Method("Stop", StopJob)
        .Method("Remove", RemoveJob);
    // Update is registered on both kinds, and UpdateJob branches on the stored job's kind, not on
    // the class it was called through.
    registrar.Tessaro()
        .Class(kBackupClass)
        .Get([](Request& request, const Object& keys) { return GetJob(request, keys, JobKind::Backup); })
        .Enumerate([](Request& request) { return EnumerateJobs(request, JobKind::Backup); })
        .Method("CreateBackupJob", CreateBackupJob)
        .Method("Update", UpdateJob);
    registrar.Tessaro()
        .Class(kVerifyClass)
        .Get([](Request& request, const Object& keys) { return GetJob(request, keys, JobKind::Verify); })
        .Enumerate([](Request& request) { return EnumerateJobs(request, JobKind::Verify); })
        .Method("CreateVerifyJob", CreateVerifyJob)
        .Method("Update", UpdateJob);
}

} // namespace provider
