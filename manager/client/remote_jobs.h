#pragma once

// Scheduled background jobs (Tessaro_Job with Tessaro_BackupJob and Tessaro_VerifyJob): the job
// records read from the provider, the values the console writes into a job (schedule, backup
// policy, a change set for updates), and the provider calls on jobs. Every call is exactly one
// provider action; failures arrive as WMIClientException or ComException, the read checks raise
// SimpleException.

#include "manager/client/remote_server.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kJobClass = "Tessaro_Job";
inline constexpr const char* kBackupJobClass = "Tessaro_BackupJob";
inline constexpr const char* kVerifyJobClass = "Tessaro_VerifyJob";

/// Job kinds of RemoteJobInfo::jobType.
inline constexpr std::uint32_t kJobTypeBackup = 1;
inline constexpr std::uint32_t kJobTypeVerify = 2;

/// Job states: 0 idle, 1 running, 2 stopping.
inline constexpr std::uint32_t kHighestJobState = 2;
/// Run status codes 0 to 5 (2 success, 3 error, 4 warning, 5 interrupted).
inline constexpr std::uint32_t kHighestJobRunStatus = 5;
/// Encryption methods: 0 none, 1 AES 128-bit, 2 AES 256-bit.
inline constexpr std::uint32_t kHighestEncryptionMethod = 2;

/// Days of week as the schedules carry them.
inline constexpr std::uint32_t kSunday = 0;
inline constexpr std::uint32_t kMonday = 1;
inline constexpr std::uint32_t kSaturday = 6;

/// A weekly timetable: the job runs on every listed day (0 Sunday to 6 Saturday) at hour:minute
/// of the server's local time. Written in the order given; a list read back keeps the server's
/// order.
struct RemoteJobSchedule {
    std::vector<std::uint32_t> daysOfWeek;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;

    friend bool operator==(const RemoteJobSchedule&, const RemoteJobSchedule&) = default;
};

/// The backup policy of a backup job. Kind 0: full backups only (the slot stays 0); kind 1:
/// incremental backups with one full backup a week at the slot.
struct RemoteBackupPolicy {
    static constexpr std::uint32_t kFull = 0;
    static constexpr std::uint32_t kIncremental = 1;

    std::uint32_t kind = kFull;
    std::uint32_t fullBackupDayOfWeek = 0;
    std::uint32_t fullBackupHour = 0;
    std::uint32_t fullBackupMinute = 0;

    friend bool operator==(const RemoteBackupPolicy&, const RemoteBackupPolicy&) = default;
};

/// How the last run of a job ended (Tessaro_JobRunStatus).
struct RemoteJobRunStatus {
    std::uint32_t statusCode = 0;
    std::string statusDetails;

    friend bool operator==(const RemoteJobRunStatus&, const RemoteJobRunStatus&) = default;
};

/// What every job has. Records are read by ReadJobInfo and its kin; `jobType` tells which derived
/// record an object is.
class RemoteJobInfo {
public:
    virtual ~RemoteJobInfo() = default;

    std::string name;
    std::string description;
    /// 0 idle, 1 running, 2 stopping.
    std::uint32_t state = 0;
    bool enabled = false;
    /// Absent when the job has not run (the provider's LastRunStatus is NULL).
    std::optional<RemoteJobRunStatus> lastRunStatus;
    /// kJobTypeBackup or kJobTypeVerify.
    std::uint32_t jobType = 0;

protected:
    explicit RemoteJobInfo(std::uint32_t type) : jobType(type) {}
    RemoteJobInfo(const RemoteJobInfo&) = default;
    RemoteJobInfo& operator=(const RemoteJobInfo&) = default;
};

class RemoteBackupJobInfo : public RemoteJobInfo {
public:
    RemoteBackupJobInfo() : RemoteJobInfo(kJobTypeBackup) {}

    /// The policy is a Tessaro_IncrementalBackupPolicy.
    bool incremental = false;
    bool backupAllRepositories = false;
    std::vector<std::string> repositoryNames;
    std::string backupDirectory;
    std::uint32_t retentionDays = 0;
    RemoteJobSchedule schedule;
    /// The weekly full-backup slot of an incremental job; 0 for full-only jobs.
    std::uint32_t fullBackupDayOfWeek = 0;
    std::uint32_t fullBackupHour = 0;
    std::uint32_t fullBackupMinute = 0;
    /// 0 to 2; always 0 from servers without JobBackupEncryption.
    std::uint32_t encryptionMethod = 0;
    /// Always false and empty from servers without JobBackupCredentials. The password is never
    /// read back.
    bool credentialEnabled = false;
    std::string credentialUserName;

    /// The policy value of this job (kind and slot).
    RemoteBackupPolicy GetPolicy() const;
};

class RemoteVerifyJobInfo : public RemoteJobInfo {
public:
    RemoteVerifyJobInfo() : RemoteJobInfo(kJobTypeVerify) {}

    bool verifyAllRepositories = false;
    std::vector<std::string> repositoryNames;
    RemoteJobSchedule schedule;
};

/// Everything a new backup job is created with.
struct RemoteNewBackupJob {
    std::string name;
    std::string description;
    bool backupAllRepositories = true;
    /// Empty when all repositories are backed up.
    std::vector<std::string> repositoryNames;
    std::string backupDirectory;
    std::uint32_t retentionDays = 30;
    RemoteBackupPolicy policy;
    RemoteJobSchedule schedule;
    /// Sent only to servers with JobBackupEncryption; there the password goes only when given.
    std::uint32_t encryptionMethod = 0;
    std::optional<std::string> encryptionPassword;
    /// Sent only to servers with JobBackupCredentials.
    bool credentialEnabled = false;
    std::string credentialUserName;
    std::string credentialPassword;
};

/// One update of a job: only the fields present are sent. The verify-all flag of a verification
/// job is `allRepositories` too.
struct RemoteJobChanges {
    std::optional<std::string> description;
    std::optional<bool> allRepositories;
    std::optional<std::vector<std::string>> repositoryNames;
    std::optional<std::string> backupDirectory;
    std::optional<RemoteBackupPolicy> policy;
    std::optional<std::uint32_t> retentionDays;
    std::optional<RemoteJobSchedule> schedule;
    std::optional<std::uint32_t> encryptionMethod;
    std::optional<std::string> encryptionPassword;
    std::optional<bool> credentialEnabled;
    std::optional<std::string> credentialUserName;
    std::optional<std::string> credentialPassword;
};

/// Instance paths (WMIObjectPath text) of a job by its class.
std::string JobInstancePath(const char* jobClass, const std::string& name);

/// Reads a job object as the record of its class. Raises SimpleException:
///  - "Unexpected background job type." for an object that is neither a backup nor a
///    verification job;
///  - "Unexpected background job state (%u)." for a State above 2;
///  - "Unexpected background job run status (%u)." for a StatusCode above 5;
///  - "Background job '%s' has an unexpected backup policy type." for a policy of another class;
///  - "Unexpected day of week value (%u) in the background job schedule.", "Unexpected hour
///    value (%u) ..." and "Unexpected minute value (%u) ..." for a schedule or weekly full-backup
///    slot out of range;
///  - "Unexpected encryption method (%u) in the background job." for a method above 2.
/// BackupEncryptionMethod is read only with JobBackupEncryption, the credential fields only with
/// JobBackupCredentials.
std::unique_ptr<RemoteJobInfo> ReadJobInfo(const WMIObject& job, const ServerFeatures& features);
/// As ReadJobInfo for an object that must be of that kind ("Unexpected background job type."
/// otherwise).
RemoteBackupJobInfo ReadBackupJobInfo(const WMIObject& job, const ServerFeatures& features);
RemoteVerifyJobInfo ReadVerifyJobInfo(const WMIObject& job);

/// The provider object of a policy spawned from the two policy class definitions: a full policy
/// without properties, an incremental one with its slot; any other kind gives an empty object.
WMIObject BackupPolicyObject(const RemoteBackupPolicy& policy, const WMIObject& fullClass,
                             const WMIObject& incrementalClass);
/// The provider object of a schedule spawned from `scheduleClass`.
WMIObject JobScheduleObject(const RemoteJobSchedule& schedule, const WMIObject& scheduleClass);

// Provider calls. Names are passed as given: the provider checks them.

/// In enumeration order.
std::vector<std::unique_ptr<RemoteJobInfo>> ListJobs(RemoteServer& server);
std::unique_ptr<RemoteJobInfo> GetJob(RemoteServer& server, const std::string& name);
bool JobExists(RemoteServer& server, const std::string& name);
RemoteBackupJobInfo GetBackupJob(RemoteServer& server, const std::string& name);
RemoteVerifyJobInfo GetVerifyJob(RemoteServer& server, const std::string& name);
/// On a server without JobBackupEncryption (or JobBackupCredentials), an encryption method other
/// than 0 or a password (a credential that is enabled or has a user name or password) raises
/// ComException(E_INVALIDARG) before anything is sent: that server would store the job without it.
void CreateBackupJob(RemoteServer& server, const RemoteNewBackupJob& job);
void CreateVerifyJob(RemoteServer& server, const std::string& name, const std::string& description,
                     bool verifyAllRepositories, const std::vector<std::string>& repositoryNames,
                     const RemoteJobSchedule& schedule);
/// Sends the present fields and reads the job the provider returns. A policy of a kind other
/// than 0 or 1 is not sent. The encryption and credential fields follow the rule of
/// CreateBackupJob: not sent to a server without the feature, refused there when they ask for
/// something.
RemoteBackupJobInfo UpdateBackupJob(RemoteServer& server, const std::string& name, const RemoteJobChanges& changes);
/// A present field that only backup jobs have raises ComException(E_INVALIDARG) before anything
/// is sent.
RemoteVerifyJobInfo UpdateVerifyJob(RemoteServer& server, const std::string& name, const RemoteJobChanges& changes);
void RenameJob(RemoteServer& server, const std::string& oldName, const std::string& newName);
/// `Enable` or `Disable`.
void EnableJob(RemoteServer& server, const std::string& name, bool enable);
void StartJob(RemoteServer& server, const std::string& name);
/// `Stop` as an activity without progress; it completes when the job has stopped.
std::unique_ptr<CRemoteActivity<void>> StopJob(RemoteServer& server, const std::string& name);
void DeleteJob(RemoteServer& server, const std::string& name);
