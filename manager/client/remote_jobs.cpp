/*
 * Reads, creates, updates and controls scheduled background jobs (backup and verify) on the
 * server. Readers check the instance's class, then fill the shared fields (ReadBase), then the
 * type's own fields, and reject out-of-range days, times, states, run statuses and encryption
 * methods. Writers fill the method parameters of the matching class from the request. They build
 * nested policy and schedule objects by spawning instances of classes the RemoteServer holds.
 * Encryption and credential values pass through PutEncryption and PutCredentials, which refuse
 * values the server's features cannot carry before any call is made. Start, enable, delete and
 * stop address the job by a Name-keyed instance path.
 */
#include "manager/client/remote_jobs.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_object_path.h"

namespace {

// ReadBackupFields tells the two policies apart by these class names.
constexpr const char* kFullBackupPolicyClass = "Tessaro_FullBackupPolicy";
constexpr const char* kIncrementalBackupPolicyClass = "Tessaro_IncrementalBackupPolicy";

// Reads a feature from a feature set passed in, so readers can work from a stored set instead of a
// server.
bool Has(const ServerFeatures& features, ServerFeature feature) {
    return features.test(static_cast<std::size_t>(feature));
}

// A value an older server cannot take must not be dropped silently: the job would run without
// the encryption or the credentials the user chose.
void RequireFeatureFor(bool wanted, const RemoteServer& server, ServerFeature feature) {
    // Only a wanted value without the feature raises E_INVALIDARG. An unwanted value on an old
    // server is simply left out by the caller.
    if (wanted && !server.HasFeature(feature)) throw ComException(E_INVALIDARG);
}

// A NULL array reads as an empty list instead of raising.
std::vector<std::string> OptionalStrings(const WMIObject& object, const char* name) {
    if (object.IsNull(name)) return {};
    return object.GetStringArray(name);
}

// Days run from 0 up to kSaturday; anything above raises SimpleException with the value.
void CheckDay(std::uint32_t day) {
    if (day > kSaturday) throw SimpleException("Unexpected day of week value (%u) in the background job schedule.", day);
}

// Accepts 0..23 hours and 0..59 minutes. For example, 24:00 is rejected on the hour and 23:60 on
// the minute.
void CheckTime(std::uint32_t hour, std::uint32_t minute) {
    if (hour > 23) throw SimpleException("Unexpected hour value (%u) in the background job schedule.", hour);
    if (minute > 59) throw SimpleException("Unexpected minute value (%u) in the background job schedule.", minute);
}

// The schedule is a required embedded object; a NULL DaysOfWeek leaves the day list empty.
RemoteJobSchedule ReadSchedule(const WMIObject& job) {
    const WMIObject object = job.GetObject("Schedule");
    RemoteJobSchedule schedule;
    if (!object.IsNull("DaysOfWeek")) {
        for (const std::int32_t day : object.GetInt32Array("DaysOfWeek")) {
            // The signed day is checked after conversion, so a negative value such as -1 becomes
            // 4294967295 and fails CheckDay rather than passing.
            CheckDay(static_cast<std::uint32_t>(day));
            schedule.daysOfWeek.push_back(static_cast<std::uint32_t>(day));
        }
    }
    // Hour and Minute are required and checked only after both are read, hour first.
    schedule.hour = object.GetUInt32("Hour");
    schedule.minute = object.GetUInt32("Minute");
    CheckTime(schedule.hour, schedule.minute);
    return schedule;
}

// Fills the fields every job type shares; both typed readers call it before their own fields.
void ReadBase(const WMIObject& job, RemoteJobInfo& info) {
    info.name = job.GetString("Name");
    info.description = job.GetOptionalString("Description").value_or(std::string());
    info.state = job.GetUInt32("State");
    // States and run status codes above their highest known value raise instead of being stored.
    if (info.state > kHighestJobState) throw SimpleException("Unexpected background job state (%u).", info.state);
    info.enabled = job.GetBool("Enabled");
    // A job that never ran has a NULL LastRunStatus, and the optional stays empty.
    if (!job.IsNull("LastRunStatus")) {
        const WMIObject status = job.GetObject("LastRunStatus");
        RemoteJobRunStatus run;
        run.statusCode = status.GetUInt32("StatusCode");
        if (run.statusCode > kHighestJobRunStatus) {
            throw SimpleException("Unexpected background job run status (%u).", run.statusCode);
        }
        run.statusDetails = status.GetOptionalString("StatusDetails").value_or(std::string());
        info.lastRunStatus = std::move(run);
    }
}

// Being noreturn lets ReadJobInfo end on this call without a return statement.
[[noreturn]] void UnexpectedJobType() { throw SimpleException::FromText("Unexpected background job type."); }

// Assumes ReadBase has already set the name, which the policy error message uses.
void ReadBackupFields(const WMIObject& job, const ServerFeatures& features, RemoteBackupJobInfo& info) {
    const WMIObject policy = job.GetObject("BackupPolicy");
    // An incremental policy sets incremental and its full-backup slot. A full policy sets neither,
    // so those fields keep their defaults. Any other class raises.
    if (policy.IsA(kIncrementalBackupPolicyClass)) {
        info.incremental = true;
        info.fullBackupDayOfWeek = policy.GetUInt32("FullBackupDayOfWeek");
        info.fullBackupHour = policy.GetUInt32("FullBackupHour");
        info.fullBackupMinute = policy.GetUInt32("FullBackupMinute");
        // The slot is shown with day names and a time picker just as the schedule is.
        CheckDay(info.fullBackupDayOfWeek);
        CheckTime(info.fullBackupHour, info.fullBackupMinute);
    } else if (!policy.IsA(kFullBackupPolicyClass)) {
        throw SimpleException("Background job '%s' has an unexpected backup policy type.", info.name.c_str());
    }
    info.backupAllRepositories = job.GetBool("BackupAllRepositories");
    info.repositoryNames = OptionalStrings(job, "RepositoryNames");
    info.backupDirectory = job.GetOptionalString("BackupDirectory").value_or(std::string());
    info.retentionDays = job.GetUInt32("BackupRetentionDays");
    info.schedule = ReadSchedule(job);
    // Fields of features the server lacks are not read and keep their defaults, so such records
    // compare equal to ones from servers that have none set.
    if (Has(features, ServerFeature::JobBackupEncryption)) {
        info.encryptionMethod = job.GetUInt32("BackupEncryptionMethod");
        if (info.encryptionMethod > kHighestEncryptionMethod) {
            throw SimpleException("Unexpected encryption method (%u) in the background job.", info.encryptionMethod);
        }
    }
    if (Has(features, ServerFeature::JobBackupCredentials)) {
        info.credentialEnabled = job.GetBool("BackupDirectoryCredentialEnabled");
        info.credentialUserName = job.GetOptionalString("BackupDirectoryCredentialUserName").value_or(std::string());
    }
}

// Verify jobs carry only the repository selection and the schedule; nothing depends on features.
void ReadVerifyFields(const WMIObject& job, RemoteVerifyJobInfo& info) {
    info.verifyAllRepositories = job.GetBool("VerifyAllRepositories");
    info.repositoryNames = OptionalStrings(job, "RepositoryNames");
    info.schedule = ReadSchedule(job);
}

// The encryption and credential parameters of CreateBackupJob and Update, by feature.
void PutEncryption(const RemoteServer& server, WMIObject& in, std::optional<std::uint32_t> method,
                   const std::optional<std::string>& password) {
    // Encryption counts as wanted for a method other than 0 or for any password. Method 0 with no
    // password passes on an old server and is dropped, since it asks for no encryption.
    RequireFeatureFor((method && *method != 0) || password, server, ServerFeature::JobBackupEncryption);
    if (!server.HasFeature(ServerFeature::JobBackupEncryption)) return;
    if (method) in.SetUInt32("BackupEncryptionMethod", *method);
    if (password) in.SetString("BackupEncryptionPassword", *password);
}

void PutCredentials(const RemoteServer& server, WMIObject& in, std::optional<bool> enabled,
                    const std::optional<std::string>& userName, const std::optional<std::string>& password) {
    // Credentials count as wanted only for enabled=true or a non-empty name or password.
    // Disabling, or sending empty strings, passes on an old server and is dropped.
    const bool wanted = (enabled && *enabled) || (userName && !userName->empty()) || (password && !password->empty());
    RequireFeatureFor(wanted, server, ServerFeature::JobBackupCredentials);
    if (!server.HasFeature(ServerFeature::JobBackupCredentials)) return;
    if (enabled) in.SetBool("BackupDirectoryCredentialEnabled", *enabled);
    if (userName) in.SetString("BackupDirectoryCredentialUserName", *userName);
    if (password) in.SetString("BackupDirectoryCredentialPassword", *password);
}

// Runs a no-input method on the job instance keyed by Name in the base job class, so it works for
// both job types.
void CallJobMethod(RemoteServer& server, const std::string& name, const char* method) {
    server.GetConnection().ExecMethod(JobInstancePath(kJobClass, name), method, WMIObject());
}

} // namespace

// A non-incremental job yields a value-initialized policy; an incremental one copies its stored
// full-backup slot.
RemoteBackupPolicy RemoteBackupJobInfo::GetPolicy() const {
    if (!incremental) return {};
    return {RemoteBackupPolicy::kIncremental, fullBackupDayOfWeek, fullBackupHour, fullBackupMinute};
}

// Builds the instance path keyed by Name in the given class; both the base class and the typed
// classes are used with it.
std::string JobInstancePath(const char* jobClass, const std::string& name) {
    WMIObjectPath path;
    path.SetClass(jobClass);
    path.AddStringKey("Name", name);
    return path.GetText();
}

// Dispatches on the instance's class, backup first; any other class raises through
// UnexpectedJobType.
std::unique_ptr<RemoteJobInfo> ReadJobInfo(const WMIObject& job, const ServerFeatures& features) {
    if (job.IsA(kBackupJobClass)) return std::make_unique<RemoteBackupJobInfo>(ReadBackupJobInfo(job, features));
    if (job.IsA(kVerifyJobClass)) return std::make_unique<RemoteVerifyJobInfo>(ReadVerifyJobInfo(job));
    UnexpectedJobType();
}

RemoteBackupJobInfo ReadBackupJobInfo(const WMIObject& job, const ServerFeatures& features) {
    // The class is checked again here because GetBackupJob and UpdateBackupJob call this directly.
    if (!job.IsA(kBackupJobClass)) UnexpectedJobType();
    RemoteBackupJobInfo info;
    ReadBase(job, info);
    ReadBackupFields(job, features, info);
    return info;
}

RemoteVerifyJobInfo ReadVerifyJobInfo(const WMIObject& job) {
    if (!job.IsA(kVerifyJobClass)) UnexpectedJobType();
    RemoteVerifyJobInfo info;
    ReadBase(job, info);
    ReadVerifyFields(job, info);
    return info;
}

// The caller passes in the class objects to spawn from. A policy kind other than full or
// incremental yields an empty object, which UpdateBackupJob then skips.
WMIObject BackupPolicyObject(const RemoteBackupPolicy& policy, const WMIObject& fullClass,
                             const WMIObject& incrementalClass) {
    switch (policy.kind) {
    case RemoteBackupPolicy::kFull: return fullClass.SpawnInstance();
    case RemoteBackupPolicy::kIncremental: {
        WMIObject object = incrementalClass.SpawnInstance();
        object.SetUInt32("FullBackupDayOfWeek", policy.fullBackupDayOfWeek);
        object.SetUInt32("FullBackupHour", policy.fullBackupHour);
        object.SetUInt32("FullBackupMinute", policy.fullBackupMinute);
        return object;
    }
    default: return {};
    }
}

WMIObject JobScheduleObject(const RemoteJobSchedule& schedule, const WMIObject& scheduleClass) {
    WMIObject object = scheduleClass.SpawnInstance();
    // The property is a signed array, so each unsigned day is copied into an int32 vector.
    object.SetInt32Array("DaysOfWeek", std::vector<std::int32_t>(schedule.daysOfWeek.begin(), schedule.daysOfWeek.end()));
    object.SetUInt32("Hour", schedule.hour);
    object.SetUInt32("Minute", schedule.minute);
    return object;
}

// Each instance goes through ReadJobInfo with the server's features, so one job of an unknown type
// or with bad values makes the whole listing raise.
std::vector<std::unique_ptr<RemoteJobInfo>> ListJobs(RemoteServer& server) {
    std::vector<std::unique_ptr<RemoteJobInfo>> jobs;
    WMIInstanceEnumerator instances = server.GetConnection().EnumerateInstances(kJobClass);
    for (WMIObject job; instances.Next(job);) jobs.push_back(ReadJobInfo(job, server.GetFeatures()));
    return jobs;
}

std::unique_ptr<RemoteJobInfo> GetJob(RemoteServer& server, const std::string& name) {
    return ReadJobInfo(server.GetConnection().GetInstance(JobInstancePath(kJobClass, name)), server.GetFeatures());
}

// With missingAllowed, an absent job returns an empty object instead of raising, and that empty
// object means false.
bool JobExists(RemoteServer& server, const std::string& name) {
    return !server.GetConnection().GetInstance(JobInstancePath(kJobClass, name), /*missingAllowed=*/true).IsEmpty();
}

// The path uses the backup job class, and the reader checks the class again.
RemoteBackupJobInfo GetBackupJob(RemoteServer& server, const std::string& name) {
    return ReadBackupJobInfo(server.GetConnection().GetInstance(JobInstancePath(kBackupJobClass, name)),
                             server.GetFeatures());
}

RemoteVerifyJobInfo GetVerifyJob(RemoteServer& server, const std::string& name) {
    return ReadVerifyJobInfo(server.GetConnection().GetInstance(JobInstancePath(kVerifyJobClass, name)));
}

// All job fields are always sent. PutEncryption and PutCredentials run last before the call, so a
// value the server lacks the feature for raises before anything is created.
void CreateBackupJob(RemoteServer& server, const RemoteNewBackupJob& job) {
    WMIObject in = server.GetBackupJobClass().GetClass().GetMethodParameters("CreateBackupJob");
    in.SetString("JobName", job.name);
    in.SetString("JobDescription", job.description);
    in.SetBool("BackupAllRepositories", job.backupAllRepositories);
    in.SetStringArray("RepositoryNames", job.repositoryNames);
    in.SetString("BackupDirectory", job.backupDirectory);
    in.SetUInt32("BackupRetentionDays", job.retentionDays);
    in.SetObject("BackupPolicy", BackupPolicyObject(job.policy, server.GetFullBackupPolicyClass().GetClass(),
                                                    server.GetIncrementalBackupPolicyClass().GetClass()));
    in.SetObject("Schedule", JobScheduleObject(job.schedule, server.GetBackupJobScheduleClass().GetClass()));
    PutEncryption(server, in, job.encryptionMethod, job.encryptionPassword);
    PutCredentials(server, in, job.credentialEnabled, job.credentialUserName, job.credentialPassword);
    // A class-level call, since the job does not exist yet.
    server.GetConnection().ExecMethod(kBackupJobClass, "CreateBackupJob", in);
}

void CreateVerifyJob(RemoteServer& server, const std::string& name, const std::string& description,
                     bool verifyAllRepositories, const std::vector<std::string>& repositoryNames,
                     const RemoteJobSchedule& schedule) {
    WMIObject in = server.GetVerifyJobClass().GetClass().GetMethodParameters("CreateVerifyJob");
    in.SetString("JobName", name);
    in.SetString("JobDescription", description);
    in.SetBool("VerifyAllRepositories", verifyAllRepositories);
    in.SetStringArray("RepositoryNames", repositoryNames);
    in.SetObject("Schedule", JobScheduleObject(schedule, server.GetVerifyJobScheduleClass().GetClass()));
    server.GetConnection().ExecMethod(kVerifyJobClass, "CreateVerifyJob", in);
}

// Only present changes are set. The feature checks in PutEncryption and PutCredentials can raise
// before Update is called. The result is the updated job as returned in ReturnValue, not a second
// read.
RemoteBackupJobInfo UpdateBackupJob(RemoteServer& server, const std::string& name, const RemoteJobChanges& changes) {
    const std::string path = JobInstancePath(kBackupJobClass, name);
    WMIObject in = server.GetBackupJobClass().GetClass().GetMethodParameters("Update");
    if (changes.description) in.SetString("JobDescription", *changes.description);
    if (changes.allRepositories) in.SetBool("BackupAllRepositories", *changes.allRepositories);
    if (changes.repositoryNames) in.SetStringArray("RepositoryNames", *changes.repositoryNames);
    if (changes.backupDirectory) in.SetString("BackupDirectory", *changes.backupDirectory);
    if (changes.retentionDays) in.SetUInt32("BackupRetentionDays", *changes.retentionDays);
    if (changes.policy) {
        const WMIObject policy = BackupPolicyObject(*changes.policy, server.GetFullBackupPolicyClass().GetClass(),
                                                    server.GetIncrementalBackupPolicyClass().GetClass());
        if (!policy.IsEmpty()) in.SetObject("BackupPolicy", policy);
    }
    if (changes.schedule) {
        in.SetObject("Schedule", JobScheduleObject(*changes.schedule, server.GetBackupJobScheduleClass().GetClass()));
    }
    PutEncryption(server, in, changes.encryptionMethod, changes.encryptionPassword);
    PutCredentials(server, in, changes.credentialEnabled, changes.credentialUserName, changes.credentialPassword);
    const WMIObject out = server.GetConnection().ExecMethod(path, "Update", in);
    return ReadBackupJobInfo(out.GetObject("ReturnValue"), server.GetFeatures());
}

RemoteVerifyJobInfo UpdateVerifyJob(RemoteServer& server, const std::string& name, const RemoteJobChanges& changes) {
    // Any field that only a backup job has makes the whole change invalid; none is silently
    // ignored.
    const bool backupOnly = changes.backupDirectory || changes.policy || changes.retentionDays ||
                            changes.encryptionMethod || changes.encryptionPassword || changes.credentialEnabled ||
                            changes.credentialUserName || changes.credentialPassword;
    if (backupOnly) throw ComException(E_INVALIDARG);
    const std::string path = JobInstancePath(kVerifyJobClass, name);
    WMIObject in = server.GetVerifyJobClass().GetClass().GetMethodParameters("Update");
    if (changes.description) in.SetString("JobDescription", *changes.description);
    if (changes.allRepositories) in.SetBool("VerifyAllRepositories", *changes.allRepositories);
    if (changes.repositoryNames) in.SetStringArray("RepositoryNames", *changes.repositoryNames);
    if (changes.schedule) {
        in.SetObject("Schedule", JobScheduleObject(*changes.schedule, server.GetVerifyJobScheduleClass().GetClass()));
    }
    const WMIObject out = server.GetConnection().ExecMethod(path, "Update", in);
    return ReadVerifyJobInfo(out.GetObject("ReturnValue"));
}

// Rename is a class-level method that takes both names; it does not use the instance path.
void RenameJob(RemoteServer& server, const std::string& oldName, const std::string& newName) {
    WMIObject in = server.GetJobClass().GetClass().GetMethodParameters("Rename");
    in.SetString("OldName", oldName);
    in.SetString("NewName", newName);
    server.GetConnection().ExecMethod(kJobClass, "Rename", in);
}

// The flag only chooses between the Enable and Disable methods.
void EnableJob(RemoteServer& server, const std::string& name, bool enable) {
    CallJobMethod(server, name, enable ? "Enable" : "Disable");
}

void StartJob(RemoteServer& server, const std::string& name) { CallJobMethod(server, name, "Start"); }

// Stopping is run as an activity without progress; the caller waits for it to finish through the
// returned object.
std::unique_ptr<CRemoteActivity<void>> StopJob(RemoteServer& server, const std::string& name) {
    return StartRemoteActivity<void>(server.GetConnection(), server.GetActivityClass(),
                                     JobInstancePath(kJobClass, name), "Stop", WMIObject(), /*hasProgress=*/false);
}

// Deletion is the job instance's Remove method, with no input.
void DeleteJob(RemoteServer& server, const std::string& name) { CallJobMethod(server, name, "Remove"); }
