/*
 * Tests the client model's background jobs. The job reader turns provider objects into backup or
 * verification records and refuses out-of-range values with exact messages. The model's job
 * methods send calls whose parameters depend on the server version. JobProtocolTest runs on a
 * scripted fake provider that records method calls and the parameters they carried. Before each
 * case it sets a version, reconnects deferred and clears the recorded calls, so only that case's
 * traffic is checked. When a real provider is built in, further tests check round trips and a
 * backup that runs on its schedule.
 */
#include "manager/client/remote_jobs.h"
#include "manager/client/version.h"
#include "scripted_model_fixture.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include <functional>

using scripted_model::PollingMonitor;
using scripted_model::ScriptedModelTest;
using scripted_model::Values;
using session_test::Catch;
using session_test::MessageOf;
using namespace wmi_fake;

namespace {

// Every reader and model case picks its server capabilities only through this, from a version
// string such as "3.7" or "3.9.1".
ServerFeatures FeaturesOf(const char* version) { return FeaturesForVersion(ParseVersion(version)); }

// Days are signed 32-bit values so that a test can put -1 into the array; the reader then reports
// it as 4294967295, its unsigned reading.
Object Schedule(const char* className, std::vector<std::int32_t> days, std::uint32_t hour, std::uint32_t minute) {
    return MakeInstance(className, {{"DaysOfWeek", Value::SInt32Array(std::move(days))},
                                    {"Hour", Value::UInt32(hour)},
                                    {"Minute", Value::UInt32(minute)}});
}

Object IncrementalPolicy(std::uint32_t day, std::uint32_t hour, std::uint32_t minute) {
    return MakeInstance("Tessaro_IncrementalBackupPolicy", {{"FullBackupDayOfWeek", Value::UInt32(day)},
                                                            {"FullBackupHour", Value::UInt32(hour)},
                                                            {"FullBackupMinute", Value::UInt32(minute)}});
}

// Builds the embedded status that the reader compares with RemoteJobRunStatus{code, details}.
Object RunStatus(std::uint32_t code, const std::string& details) {
    return MakeInstance("Tessaro_JobRunStatus",
                        {{"StatusCode", Value::UInt32(code)}, {"StatusDetails", Value::String(details)}});
}

// Holds the properties both job classes share. The builders below append later entries for the
// same property, and the tests rely on the later entry winning: VerifyJob's null LastRunStatus and
// every "more" list replace these defaults.
Values JobBase(const std::string& name) {
    return {{"Name", Value::String(name)},
            {"Description", Value::String("Every night")},
            {"State", Value::UInt32(1)},
            {"Enabled", Value::Boolean(true)},
            {"LastRunStatus", Value::EmbeddedObject(RunStatus(4, "beta skipped"))}};
}

// An incremental, encrypted backup job of "alpha" and "beta" with custom credentials.
Object BackupJob(const std::string& name = "nightly", const Values& more = {}) {
    Values values = JobBase(name);
    const Values backup = {
        {"BackupAllRepositories", Value::Boolean(false)},
        {"RepositoryNames", Value::StringArray({"alpha", "beta"})},
        {"BackupDirectory", Value::String("\\\\nas\\backups\\nightly")},
        {"BackupRetentionDays", Value::UInt32(14)},
        {"BackupPolicy", Value::EmbeddedObject(IncrementalPolicy(6, 1, 30))},
        {"Schedule", Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", {1, 3, 5}, 18, 45))},
        {"BackupEncryptionMethod", Value::UInt32(2)},
        {"BackupDirectoryCredentialEnabled", Value::Boolean(true)},
        {"BackupDirectoryCredentialUserName", Value::String("NAS\\backup")}};
    // The shared base comes first and the backup defaults follow it.
    values.insert(values.end(), backup.begin(), backup.end());
    // Appended last so a test's override wins; for example more={{"State", 3}} makes the reader
    // see state 3 and refuse it.
    values.insert(values.end(), more.begin(), more.end());
    return MakeInstance("Tessaro_BackupJob", values);
}

// A verification job over all repositories, scheduled on day 0 at 01:00, whose LastRunStatus is
// null so it reads as never run.
Object VerifyJob(const std::string& name = "weekly", const Values& more = {}) {
    Values values = JobBase(name);
    const Values verify = {{"LastRunStatus", Value::Null()},
                           {"VerifyAllRepositories", Value::Boolean(true)},
                           {"Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {0}, 1, 0))}};
    values.insert(values.end(), verify.begin(), verify.end());
    values.insert(values.end(), more.begin(), more.end());
    return MakeInstance("Tessaro_VerifyJob", values);
}

} // namespace

TEST(JobReading, ReadsABackupJobWithWhatTheServerVersionHas) {
    struct Case {
        const char* version;
        Values more;
        std::uint32_t encryptionMethod;
        bool credentialEnabled;
        const char* userName;
    };
    // The 3.7 case injects an out-of-range method (9) and a null flag. Reading still succeeds with
    // 0, false and an empty user name, which shows that those properties are skipped for that
    // version rather than checked.
    const Case cases[] = {
        {"3.9.1", {}, 2, true, "NAS\\backup"},
        // Values out of range prove that a 3.7 server's encryption and credentials are not read.
        {"3.7", {{"BackupEncryptionMethod", Value::UInt32(9)}, {"BackupDirectoryCredentialEnabled", Value::Null()}},
         0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // ReadJobInfo returns a base record; its jobType tells which derived record it really is.
        const auto record = ReadJobInfo(WMIObject(BackupJob("nightly", c.more)), FeaturesOf(c.version));
        ASSERT_EQ(record->jobType, kJobTypeBackup);
        // The ASSERT above stops the case first, so this reference cast does not meet the wrong
        // class and throw std::bad_cast.
        const auto& job = dynamic_cast<const RemoteBackupJobInfo&>(*record);
        EXPECT_EQ(job.name, "nightly");
        EXPECT_EQ(job.description, "Every night");
        EXPECT_EQ(job.state, 1u);
        EXPECT_TRUE(job.enabled);
        EXPECT_EQ(job.lastRunStatus, (RemoteJobRunStatus{4, "beta skipped"}));
        EXPECT_TRUE(job.incremental);
        // The incremental flag and the policy's full-backup slot (day 6, 01:30) come back together
        // as one RemoteBackupPolicy.
        EXPECT_EQ(job.GetPolicy(), (RemoteBackupPolicy{RemoteBackupPolicy::kIncremental, 6, 1, 30}));
        EXPECT_FALSE(job.backupAllRepositories);
        EXPECT_EQ(job.repositoryNames, (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_EQ(job.backupDirectory, "\\\\nas\\backups\\nightly");
        EXPECT_EQ(job.retentionDays, 14u);
        EXPECT_EQ(job.schedule, (RemoteJobSchedule{{1, 3, 5}, 18, 45}));
        EXPECT_EQ(job.encryptionMethod, c.encryptionMethod);
        EXPECT_EQ(job.credentialEnabled, c.credentialEnabled);
        EXPECT_EQ(job.credentialUserName, c.userName);
    }
}

TEST(JobReading, ReadsAFullOnlyBackupJobAndAVerificationJob) {
    const Object full = BackupJob(
        "full", {{"BackupPolicy", Value::EmbeddedObject(MakeInstance("Tessaro_FullBackupPolicy"))},
                 {"Schedule", Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", {6, 0}, 1, 0))}});
    const RemoteBackupJobInfo backup = ReadBackupJobInfo(WMIObject(full), FeaturesOf("3.9"));
    EXPECT_FALSE(backup.incremental);
    // A full-only policy object has no slot properties, so the job reads as non-incremental with a
    // default-constructed policy.
    EXPECT_EQ(backup.GetPolicy(), RemoteBackupPolicy{});
    // The server's order of days is kept.
    EXPECT_EQ(backup.schedule.daysOfWeek, (std::vector<std::uint32_t>{6, 0}));

    const auto record = ReadJobInfo(WMIObject(VerifyJob()), FeaturesOf("3.9"));
    ASSERT_EQ(record->jobType, kJobTypeVerify);
    const auto& verify = dynamic_cast<const RemoteVerifyJobInfo&>(*record);
    EXPECT_EQ(verify.name, "weekly");
    // A null LastRunStatus reads as an empty status, not as a zeroed one.
    EXPECT_FALSE(verify.lastRunStatus);
    EXPECT_TRUE(verify.verifyAllRepositories);
    EXPECT_TRUE(verify.repositoryNames.empty());
    EXPECT_EQ(verify.schedule, (RemoteJobSchedule{{0}, 1, 0}));
}

TEST(JobReading, RefusesValuesOutsideTheirRanges) {
    const auto backupSchedule = [](std::vector<std::int32_t> days, std::uint32_t hour, std::uint32_t minute) {
        return Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", std::move(days), hour, minute));
    };
    struct Case {
        Object job;
        const char* message;
    };
    // Each case breaks exactly one property of an otherwise valid job. The base class
    // "Tessaro_Job" is neither backup nor verification, so it fails on type. Day -1 is reported as
    // 4294967295 because days are read unsigned. The encryption check applies because every case
    // reads as 3.9.
    const Case cases[] = {
        {MakeInstance("Tessaro_Job", JobBase("plain")), "Unexpected background job type."},
        {BackupJob("n", {{"State", Value::UInt32(3)}}), "Unexpected background job state (3)."},
        {VerifyJob("v", {{"LastRunStatus", Value::EmbeddedObject(RunStatus(6, ""))}}),
         "Unexpected background job run status (6)."},
        {BackupJob("odd", {{"BackupPolicy", Value::EmbeddedObject(MakeInstance("Tessaro_Credential"))}}),
         "Background job 'odd' has an unexpected backup policy type."},
        {BackupJob("n", {{"Schedule", backupSchedule({1, 7}, 0, 0)}}),
         "Unexpected day of week value (7) in the background job schedule."},
        {BackupJob("n", {{"Schedule", backupSchedule({-1}, 0, 0)}}),
         "Unexpected day of week value (4294967295) in the background job schedule."},
        {BackupJob("n", {{"Schedule", backupSchedule({1}, 24, 0)}}),
         "Unexpected hour value (24) in the background job schedule."},
        {VerifyJob("v", {{"Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {0}, 0, 60))}}),
         "Unexpected minute value (60) in the background job schedule."},
        // The weekly full-backup slot is shown like the schedule and checked like it.
        {BackupJob("n", {{"BackupPolicy", Value::EmbeddedObject(IncrementalPolicy(7, 1, 0))}}),
         "Unexpected day of week value (7) in the background job schedule."},
        {BackupJob("n", {{"BackupPolicy", Value::EmbeddedObject(IncrementalPolicy(6, 1, 75))}}),
         "Unexpected minute value (75) in the background job schedule."},
        {BackupJob("n", {{"BackupEncryptionMethod", Value::UInt32(3)}}),
         "Unexpected encryption method (3) in the background job."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // MessageOf runs the read and returns the text of what it threw, so the comparison covers
        // both the failure and its exact wording.
        EXPECT_EQ(MessageOf([&] { ReadJobInfo(WMIObject(c.job), FeaturesOf("3.9")); }), c.message);
    }
    // A verification job is no backup job, whichever way it is asked for.
    EXPECT_EQ(MessageOf([&] { ReadBackupJobInfo(WMIObject(VerifyJob()), FeaturesOf("3.9")); }),
              "Unexpected background job type.");
}

// Fixture for model-level job calls. By default the scripted Update returns a valid backup job, so
// updates that read the job back succeed unless a test replaces the script.
class JobProtocolTest : public ScriptedModelTest {
protected:
    JobProtocolTest() {
        scripts["Update"] = [](Object& out, const std::optional<Object>&) {
            out.Put("ReturnValue", Value::EmbeddedObject(BackupJob()));
        };
    }

    // A new job that uses every parameter.
    static RemoteNewBackupJob FullyConfiguredJob() {
        // Every field is set, including both secrets, so cases can derive plainer jobs by clearing
        // fields. The schedule covers all seven days, listed 1 to 6 then 0, at 18:05.
        RemoteNewBackupJob job;
        job.name = "nightly";
        job.description = "Every night";
        job.backupAllRepositories = false;
        job.repositoryNames = {"alpha", "beta"};
        job.backupDirectory = "D:\\Backups\\nightly";
        job.retentionDays = 14;
        job.policy = {RemoteBackupPolicy::kIncremental, 6, 1, 30};
        job.schedule = {{1, 2, 3, 4, 5, 6, 0}, 18, 5};
        job.encryptionMethod = 2;
        job.encryptionPassword = "s3cret";
        job.credentialEnabled = true;
        job.credentialUserName = "NAS\\backup";
        job.credentialPassword = "pw";
        return job;
    }
};

TEST_F(JobProtocolTest, ListsAndGetsJobsAsTheRecordOfTheirClass) {
    // Instances are keyed by object path; the listing enumerates the base class and builds each
    // record by the object's class.
    scripted.provider.instances.emplace("Tessaro_Job.Name=\"nightly\"", BackupJob("nightly"));
    scripted.provider.instances.emplace("Tessaro_Job.Name=\"weekly\"", VerifyJob("weekly"));
    const auto jobs = model.ListJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0]->name, "nightly");
    EXPECT_NE(dynamic_cast<const RemoteBackupJobInfo*>(jobs[0].get()), nullptr);
    EXPECT_EQ(jobs[1]->name, "weekly");
    EXPECT_NE(dynamic_cast<const RemoteVerifyJobInfo*>(jobs[1].get()), nullptr);
    // The whole list comes from one enumeration of the base class, with no extra call per job.
    EXPECT_EQ(scripted.provider.CountCalls("EnumerateInstances Tessaro_Job"), 1u);

    // The fake lists every instance it holds, so the paths by subclass come after the listing.
    scripted.provider.instances.emplace("Tessaro_BackupJob.Name=\"nightly\"", BackupJob("nightly"));
    scripted.provider.instances.emplace("Tessaro_VerifyJob.Name=\"weekly\"", VerifyJob("weekly"));
    EXPECT_EQ(model.GetJob("weekly")->jobType, kJobTypeVerify);
    EXPECT_TRUE(model.JobExists("nightly"));
    EXPECT_FALSE(model.JobExists("missing"));
    EXPECT_EQ(model.GetBackupJob("nightly").retentionDays, 14u);
    EXPECT_TRUE(model.GetVerifyJob("weekly").verifyAllRepositories);
    // Catch returns the thrown ComException, or the S_OK default if nothing was thrown. A missing
    // job surfaces as WBEM_E_NOT_FOUND.
    EXPECT_EQ(Catch<ComException>([&] { model.GetJob("missing"); }, ComException(S_OK)).GetHResult(), WBEM_E_NOT_FOUND);

    // One job of no known kind spoils the list.
    scripted.provider.instances.emplace("Tessaro_Job.Name=\"plain\"", MakeInstance("Tessaro_Job", JobBase("plain")));
    // The listing fails as a whole on one unreadable job instead of skipping it.
    EXPECT_EQ(MessageOf([&] { model.ListJobs(); }), "Unexpected background job type.");
}

TEST_F(JobProtocolTest, CreateBackupJobSendsEncryptionAndCredentialsOnlyToServersThatHaveThem) {
    // These eight parameters are sent by every version; "all" adds the five encryption and
    // credential parameters in their sending order.
    const std::vector<std::string> base = {"JobName", "JobDescription", "BackupAllRepositories", "RepositoryNames",
                                           "BackupDirectory", "BackupRetentionDays", "BackupPolicy", "Schedule"};
    std::vector<std::string> all = base;
    all.insert(all.end(), {"BackupEncryptionMethod", "BackupEncryptionPassword", "BackupDirectoryCredentialEnabled",
                           "BackupDirectoryCredentialUserName", "BackupDirectoryCredentialPassword"});
    std::vector<std::string> withoutPassword = all;
    // Index 9 is BackupEncryptionPassword (the eight base names take 0 to 7, the method is 8). The
    // 3.8 case expects every parameter except that one.
    withoutPassword.erase(withoutPassword.begin() + 9);

    // Method 0, no password and credentials off is the only combination a 3.7 server can take. The
    // encrypted and withCredentials copies each differ from it by one field and must be refused
    // there.
    RemoteNewBackupJob plain = FullyConfiguredJob();
    plain.encryptionMethod = 0;
    plain.encryptionPassword.reset();
    plain.credentialEnabled = false;
    plain.credentialUserName.clear();
    plain.credentialPassword.clear();
    RemoteNewBackupJob encrypted = plain;
    encrypted.encryptionMethod = 1;
    RemoteNewBackupJob withCredentials = plain;
    withCredentials.credentialEnabled = true;

    struct Case {
        const char* what;
        const char* version;
        RemoteNewBackupJob job;
        // Passwords that are reset are left out. Credential strings that are only cleared are
        // still sent on 3.8, which is why withoutPassword keeps the credential password.
        std::vector<std::string> sent; // empty: refused before anything is sent
    };
    const Case cases[] = {
        {"everything on 3.9", "3.9.1", FullyConfiguredJob(), all},
        {"no encryption on 3.8: method 0, no password, empty credentials", "3.8", plain, withoutPassword},
        {"no encryption on 3.7", "3.7", plain, base},
        {"encryption on 3.7", "3.7", encrypted, {}},
        {"credentials on 3.7", "3.7", withCredentials, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetVersion, then a deferred reconnect, lets the model act on this case's server version.
        // Clearing methodCalls leaves only this case's calls to compare.
        scripted.SetVersion(c.version);
        model.Connect("", /*deferred=*/true);
        methodCalls.clear();
        // A refused job must fail with E_INVALIDARG before any method is called on the provider.
        if (c.sent.empty()) {
            EXPECT_EQ(Catch<ComException>([&] { model.CreateBackupJob(c.job); }, ComException(S_OK)).GetHResult(),
                      E_INVALIDARG);
            EXPECT_TRUE(methodCalls.empty());
            continue;
        }
        model.CreateBackupJob(c.job);
        EXPECT_EQ(methodCalls, (std::vector<std::string>{"Tessaro_BackupJob CreateBackupJob"}));
        EXPECT_EQ(Sent(), c.sent);
    }

    // Checks the values, not just the names, of the last 3.9.1 call.
    scripted.SetVersion("3.9.1");
    model.Connect("", /*deferred=*/true);
    model.CreateBackupJob(FullyConfiguredJob());
    EXPECT_EQ(LastIn("RepositoryNames").GetStringArray(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(LastIn("BackupRetentionDays").GetUInt32(), 14u);
    EXPECT_EQ(LastIn("BackupPolicy").GetObject(), IncrementalPolicy(6, 1, 30));
    EXPECT_EQ(LastIn("Schedule").GetObject(), Schedule("Tessaro_BackupJobSchedule", {1, 2, 3, 4, 5, 6, 0}, 18, 5));
    EXPECT_EQ(LastIn("BackupEncryptionMethod").GetUInt32(), 2u);
    EXPECT_EQ(LastIn("BackupEncryptionPassword").GetString(), "s3cret");
    EXPECT_EQ(LastIn("BackupDirectoryCredentialUserName").GetString(), "NAS\\backup");
    EXPECT_EQ(LastIn("BackupDirectoryCredentialPassword").GetString(), "pw");
}

TEST_F(JobProtocolTest, BackupPolicyObjectsByKind) {
    struct Case {
        std::uint32_t kind;
        std::optional<Object> sent;
    };
    // Kind 2 is neither full nor incremental. Create then sends a null BackupPolicy, and update
    // leaves the parameter out.
    const Case cases[] = {
        {RemoteBackupPolicy::kFull, MakeInstance("Tessaro_FullBackupPolicy")},
        {RemoteBackupPolicy::kIncremental, IncrementalPolicy(6, 1, 30)},
        {2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RemoteNewBackupJob job = FullyConfiguredJob();
        // Only the policy kind varies; the incremental slot 6, 01:30 stays from the fully
        // configured job.
        job.policy.kind = c.kind;
        model.CreateBackupJob(job);
        if (c.sent) EXPECT_EQ(LastIn("BackupPolicy").GetObject(), *c.sent);
        else EXPECT_TRUE(LastIn("BackupPolicy").IsNull());

        // An update sends no policy at all when the object would be empty.
        RemoteJobChanges changes;
        changes.policy = job.policy;
        model.UpdateBackupJob("nightly", changes);
        // Sent() holds only the update's parameters, since the policy is the only change present.
        EXPECT_EQ(Sent(), c.sent ? std::vector<std::string>{"BackupPolicy"} : std::vector<std::string>{});
    }
}

TEST_F(JobProtocolTest, UpdatesSendOnlyThePresentFieldsAndReadTheJobBack) {
    // The job read back carries the description sent, so the test sees that the answer is read.
    const auto answer = [this](const std::function<Object(const std::string&)>& job) {
        scripts["Update"] = [job](Object& out, const std::optional<Object>& in) {
            const Value sent = in->Get("JobDescription");
            out.Put("ReturnValue", Value::EmbeddedObject(job(sent.IsNull() ? "unchanged" : sent.GetString())));
        };
    };
    answer([](const std::string& text) { return BackupJob("nightly", {{"Description", Value::String(text)}}); });
    RemoteJobChanges description;
    description.description = "Twice a week";
    RemoteJobChanges plainEncryption; // what the encryption page applies with encryption off
    plainEncryption.encryptionMethod = 0;
    plainEncryption.credentialEnabled = false;
    plainEncryption.credentialUserName = "";
    RemoteJobChanges secrets;
    secrets.encryptionMethod = 1;
    secrets.encryptionPassword = "new";
    secrets.credentialEnabled = true;
    secrets.credentialUserName = "NAS\\backup";
    secrets.credentialPassword = "pw";
    // "everything" keeps all the secrets and adds every other backup field; the verification part
    // reuses it to trigger a refusal.
    RemoteJobChanges everything = secrets;
    everything.description = "d";
    everything.allRepositories = false;
    everything.repositoryNames = std::vector<std::string>{"alpha"};
    everything.backupDirectory = "D:\\b";
    everything.retentionDays = 7;
    everything.policy = RemoteBackupPolicy{};
    everything.schedule = RemoteJobSchedule{{1}, 2, 3};

    struct Case {
        const char* what;
        const char* version;
        RemoteJobChanges changes;
        std::vector<std::string> sent;
        HRESULT refused = S_OK;
    };
    // Expected names follow the model's fixed sending order, not the order fields were set. On 3.7
    // the encryption-off values are dropped, yet Update is still called, with no parameters.
    // Encryption on 3.7 is refused before any call.
    const Case cases[] = {
        {"description only", "3.9.1", description, {"JobDescription"}},
        {"every field", "3.9.1", everything,
         {"JobDescription", "BackupAllRepositories", "RepositoryNames", "BackupDirectory", "BackupRetentionDays",
          "BackupPolicy", "Schedule", "BackupEncryptionMethod", "BackupEncryptionPassword",
          "BackupDirectoryCredentialEnabled", "BackupDirectoryCredentialUserName",
          "BackupDirectoryCredentialPassword"}},
        {"encryption off on 3.8", "3.8", plainEncryption,
         {"BackupEncryptionMethod", "BackupDirectoryCredentialEnabled", "BackupDirectoryCredentialUserName"}},
        {"encryption off on 3.7 is not sent", "3.7", plainEncryption, {}},
        {"encryption on 3.7 is refused", "3.7", secrets, {}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scripted.SetVersion(c.version);
        model.Connect("", /*deferred=*/true);
        methodCalls.clear();
        if (FAILED(c.refused)) {
            EXPECT_EQ(Catch<ComException>([&] { model.UpdateBackupJob("nightly", c.changes); }, ComException(S_OK))
                          .GetHResult(),
                      c.refused);
            EXPECT_TRUE(methodCalls.empty());
            continue;
        }
        const RemoteBackupJobInfo updated = model.UpdateBackupJob("nightly", c.changes);
        EXPECT_EQ(methodCalls, (std::vector<std::string>{"Tessaro_BackupJob.Name=\"nightly\" Update"}));
        EXPECT_EQ(Sent(), c.sent);
        // The description read back equals the one sent, or "unchanged", which proves the returned
        // job was parsed rather than the input echoed locally.
        EXPECT_EQ(updated.description, c.changes.description.value_or("unchanged"));
    }

    // Verification jobs: their four fields, under their own names; backup fields are refused.
    scripted.SetVersion("3.9.1");
    model.Connect("", /*deferred=*/true);
    // From here the script answers with a verification job, and reads of the update's result
    // expect that class.
    answer([](const std::string& text) { return VerifyJob("weekly", {{"Description", Value::String(text)}}); });
    RemoteJobChanges verify;
    verify.allRepositories = false;
    verify.repositoryNames = std::vector<std::string>{"alpha"};
    verify.schedule = RemoteJobSchedule{{0, 3}, 4, 5};
    EXPECT_EQ(model.UpdateVerifyJob("weekly", verify).description, "unchanged");
    // allRepositories goes out as VerifyAllRepositories; the absent description is not sent, so
    // the job reads back "unchanged".
    EXPECT_EQ(Sent(), (std::vector<std::string>{"VerifyAllRepositories", "RepositoryNames", "Schedule"}));
    EXPECT_EQ(LastIn("Schedule").GetObject(), Schedule("Tessaro_VerifyJobSchedule", {0, 3}, 4, 5));
    methodCalls.clear();
    // "everything" holds backup-only fields, which a verification update refuses with E_INVALIDARG
    // before calling anything.
    EXPECT_EQ(Catch<ComException>([&] { model.UpdateVerifyJob("weekly", everything); }, ComException(S_OK)).GetHResult(),
              E_INVALIDARG);
    EXPECT_TRUE(methodCalls.empty());
}

TEST_F(JobProtocolTest, UpdateFailsWhenTheReturnedJobIsUnreadable) {
    scripts["Update"] = [](Object& out, const std::optional<Object>&) {
        // State 7 is out of range, so reading the returned job fails.
        out.Put("ReturnValue", Value::EmbeddedObject(BackupJob("nightly", {{"State", Value::UInt32(7)}})));
    };
    RemoteJobChanges changes;
    changes.retentionDays = 3;
    // The update fails with the reader's message even though the server call itself returned.
    EXPECT_EQ(MessageOf([&] { model.UpdateBackupJob("nightly", changes); }), "Unexpected background job state (7).");
}

TEST_F(JobProtocolTest, CreateVerifyJobSendsItsFiveParameters) {
    // Creates a job over "alpha" only, not all repositories, scheduled on day 0 at 01:00.
    model.CreateVerifyJob("weekly", "Sundays", false, {"alpha"}, {{0}, 1, 0});
    EXPECT_EQ(methodCalls, (std::vector<std::string>{"Tessaro_VerifyJob CreateVerifyJob"}));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"JobName", "JobDescription", "VerifyAllRepositories", "RepositoryNames",
                                                "Schedule"}));
    EXPECT_EQ(LastIn("JobDescription").GetString(), "Sundays");
    EXPECT_FALSE(LastIn("VerifyAllRepositories").GetBoolean());
    EXPECT_EQ(LastIn("Schedule").GetObject(), Schedule("Tessaro_VerifyJobSchedule", {0}, 1, 0));
}

TEST_F(JobProtocolTest, JobCommandsCallTheirMethodOnTheJob) {
    struct Case {
        const char* call;
        std::function<void()> run;
    };
    // Enable, Disable, Start and Remove are called on the job instance's path. Rename is called on
    // the class and names the job through OldName and NewName.
    const Case cases[] = {
        {"Tessaro_Job.Name=\"nightly\" Enable", [&] { model.EnableJob("nightly", true); }},
        {"Tessaro_Job.Name=\"nightly\" Disable", [&] { model.EnableJob("nightly", false); }},
        {"Tessaro_Job.Name=\"nightly\" Start", [&] { model.StartJob("nightly"); }},
        {"Tessaro_Job.Name=\"nightly\" Remove", [&] { model.DeleteJob("nightly"); }},
        {"Tessaro_Job Rename", [&] { model.RenameJob("nightly", "Nightly"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        methodCalls.clear();
        c.run();
        EXPECT_EQ(methodCalls, std::vector<std::string>{c.call});
    }
    EXPECT_EQ(LastIn("OldName").GetString(), "nightly");
    EXPECT_EQ(LastIn("NewName").GetString(), "Nightly");
    // Job commands raise no model events.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(JobProtocolTest, StopRunsAsAnActivityWithoutProgressAndRaisesItsFailure) {
    PollingMonitor monitor;
    // Stop goes through the asynchronous call path, carries an ActivityId in its call context, and
    // reports to the monitor once, with false.
    model.StopJob("nightly", monitor);
    EXPECT_EQ(scripted.provider.CountCalls("ExecMethodAsync Tessaro_Job.Name=\"nightly\".Stop"), 1u);
    EXPECT_EQ(scripted.provider.lastContext.count("ActivityId"), 1u);
    EXPECT_EQ(monitor.progress, std::vector<bool>{false});

    // Every provider method now throws. The CallFailure's message reaches the caller unchanged.
    scripted.provider.method = [](std::string_view, std::string_view, const std::optional<Object>&,
                                  const CallContext&) -> Object {
        throw CallFailure(WBEM_E_FAILED, "cannot stop", ExtendedError("cannot stop", "s", "d", 0));
    };
    EXPECT_EQ(MessageOf([&] { model.StopJob("nightly", monitor); }), "cannot stop");
}

#ifdef TESSARO_HAVE_PROVIDER
#include "real_model_fixture.h"

using JobsOnRealProvider = real_model::RealModelTest;

TEST_F(JobsOnRealProvider, BackupJobRoundTrip) {
    // The one repository this test creates; the final check expects it to be the only logged
    // event.
    model.CreateRepository("alpha", /*withStructure=*/false);
    RemoteNewBackupJob job;
    job.name = "nightly";
    job.description = "Every night";
    job.backupAllRepositories = false;
    job.repositoryNames = {"alpha"};
    job.backupDirectory = "C:\\Backups\\nightly";
    job.retentionDays = 14;
    job.policy = {RemoteBackupPolicy::kIncremental, 6, 1, 30};
    job.schedule = {{1, 2, 3, 4, 5}, 18, 0};
    job.encryptionMethod = 2;
    job.encryptionPassword = "s3cret";
    model.CreateBackupJob(job);

    const auto jobs = model.ListJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto* listed = dynamic_cast<const RemoteBackupJobInfo*>(jobs[0].get());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name, "nightly");
    EXPECT_EQ(listed->description, "Every night");
    // A freshly created job reads state 0 and has no run status until it first runs.
    EXPECT_EQ(listed->state, 0u);
    EXPECT_FALSE(listed->lastRunStatus);
    EXPECT_TRUE(listed->incremental);
    EXPECT_EQ(listed->GetPolicy(), job.policy);
    EXPECT_EQ(listed->repositoryNames, job.repositoryNames);
    EXPECT_EQ(listed->backupDirectory, job.backupDirectory);
    EXPECT_EQ(listed->retentionDays, 14u);
    EXPECT_EQ(listed->schedule, job.schedule);
    EXPECT_EQ(listed->encryptionMethod, 2u);
    EXPECT_FALSE(listed->credentialEnabled);

    RemoteJobChanges changes;
    changes.description = "Weeknights";
    changes.retentionDays = 7;
    const RemoteBackupJobInfo updated = model.UpdateBackupJob("nightly", changes);
    EXPECT_EQ(updated.description, "Weeknights");
    EXPECT_EQ(updated.retentionDays, 7u);
    // Fields absent from the changes keep their created values on the server.
    EXPECT_EQ(updated.schedule, job.schedule); // untouched fields stay
    EXPECT_EQ(model.GetBackupJob("nightly").description, "Weeknights");

    model.RenameJob("nightly", "weeknights");
    EXPECT_FALSE(model.JobExists("nightly"));
    EXPECT_TRUE(model.JobExists("weeknights"));

    model.EnableJob("weeknights", false);
    EXPECT_FALSE(model.GetJob("weeknights")->enabled);
    model.EnableJob("weeknights", true);
    EXPECT_TRUE(model.GetJob("weeknights")->enabled);

    model.DeleteJob("weeknights");
    EXPECT_TRUE(model.ListJobs().empty());
    // Deleting a job that no longer exists throws ComException.
    EXPECT_THROW(model.DeleteJob("weeknights"), ComException);
    // Jobs are not repositories: the tree hears only of the one repository.
    EXPECT_EQ(log.lines, std::vector<std::string>{"added alpha"});
}

// A backup job made through the model is run by the job service at its time: its status reads
// success and its backup file is there. The service's clock runs ahead in test mode so that a
// slot two minutes away comes within seconds.
TEST_F(JobsOnRealProvider, ABackupJobMadeThroughTheModelRunsByItself) {
    using namespace std::chrono;
    // Test mode for the provider is set for the whole test.
    testing_support::ScopedEnv testMode("TESSARO_PROVIDER_TEST", "1");
    model.CreateRepository("alpha", /*withStructure=*/true);
    const auto now = system_clock::now();
    // The slot is the current time rounded down to the minute plus two minutes; for example
    // 10:07:40 gives 10:09:00.
    const auto slot = time_point_cast<minutes>(now) + minutes(2);
    const std::time_t slotTime = system_clock::to_time_t(slot);
    std::tm local{};
    // The schedule is in local weekday, hour and minute, so the slot is converted with localtime_r
    // before being split.
    localtime_r(&slotTime, &local);
    RemoteNewBackupJob job;
    job.name = "auto";
    job.backupAllRepositories = true;
    job.backupDirectory = "C:\\Backups\\auto";
    job.retentionDays = 7;
    // A single day (tm_wday, counted from 0) at the slot's hour and minute.
    job.schedule = {{static_cast<std::uint32_t>(local.tm_wday)}, static_cast<std::uint32_t>(local.tm_hour), static_cast<std::uint32_t>(local.tm_min)};
    model.CreateBackupJob(job);
    {
        // The offset is the time to the slot minus 3 s; for example 80 s gives 77000 ms, so the
        // service's clock starts three seconds before the slot. The block limits the variable to
        // the StartService call.
        testing_support::ScopedEnv offset("TESSARO_JOB_CLOCK_OFFSET_MS",
                                          std::to_string((duration_cast<milliseconds>(slot - now) - seconds(3)).count()));
        model.StartService(ServerService::Job);
    }
    std::optional<RemoteJobRunStatus> status;
    // Polls every 100 ms, at most 300 times, about 30 s in all. The run counts as finished once
    // the job is back in state 0 with a status.
    for (int i = 0; i < 300 && !status; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        const RemoteBackupJobInfo read = model.GetBackupJob("auto");
        if (read.state == 0 && read.lastRunStatus) status = read.lastRunStatus;
    }
    // The service is stopped before the assertions so that a failed run does not leave it running.
    model.StopService(ServerService::Job);
    ASSERT_TRUE(status) << "the job did not run";
    // The status details are printed if the code differs.
    EXPECT_EQ(status->statusCode, 2u) << status->statusDetails;
    std::size_t files = 0;
    // Counts the backup files anywhere under the job's directory; the comparison adds 1 for each
    // file with the extension.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DriveC() / "Backups" / "auto"))
        files += entry.path().extension() == ".tsrobak";
    EXPECT_EQ(files, 1u);
}

TEST_F(JobsOnRealProvider, VerificationJobRoundTrip) {
    model.CreateRepository("alpha", /*withStructure=*/false);
    // Created over all repositories with an empty name list, on day 0 at 01:00.
    model.CreateVerifyJob("weekly", "Sundays", /*verifyAllRepositories=*/true, {}, {{0}, 1, 0});
    const RemoteVerifyJobInfo created = model.GetVerifyJob("weekly");
    EXPECT_TRUE(created.verifyAllRepositories);
    EXPECT_EQ(created.schedule, (RemoteJobSchedule{{0}, 1, 0}));

    RemoteJobChanges changes;
    changes.allRepositories = false;
    changes.repositoryNames = std::vector<std::string>{"alpha"};
    changes.schedule = RemoteJobSchedule{{6, 0}, 2, 15};
    const RemoteVerifyJobInfo updated = model.UpdateVerifyJob("weekly", changes);
    EXPECT_FALSE(updated.verifyAllRepositories);
    EXPECT_EQ(updated.repositoryNames, std::vector<std::string>{"alpha"});
    EXPECT_EQ(updated.schedule, (RemoteJobSchedule{{6, 0}, 2, 15}));
    // The description was not among the changes, so it stays as created.
    EXPECT_EQ(updated.description, "Sundays");
    model.DeleteJob("weekly");
    EXPECT_FALSE(model.JobExists("weekly"));
}
#endif
