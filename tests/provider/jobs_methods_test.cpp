// The job methods through the real provider in this process: what is stored comes back, bad
// values are refused before anything is stored, and passwords are kept only encrypted.

#include "platform/base/win32_error.h"
#include "provider/jobs/job_secrets.h"
#include "tests/provider/jobs_fixture.h"
#include "tests/provider/provider_commands.h"

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

// Tests the job methods through the provider of JobsProvider: creating backup and verify jobs,
// reading them back through the base job path, updating, renaming, enabling, disabling, starting,
// stopping and removing them, and refusing bad values. BackupIn builds one fully filled backup
// job. Each test or case changes only the parameters it is about, so a failure points at one
// value. The two password constants are searched for in the raw database files, which shows they
// are stored only in sealed form.
constexpr char kPassword[] = "correct horse battery";
constexpr char kSharePassword[] = "share-secret-42";

class JobMethods : public JobsProvider {
protected:
    // Builds an incremental policy. Its day and hour are range-checked like a schedule's, as the
    // day 7 and hour 24 cases show.
    Object Incremental(std::uint32_t day, std::uint32_t hour, std::uint32_t minute) {
        Object policy = Spawn("Tessaro_IncrementalBackupPolicy");
        policy.Put("FullBackupDayOfWeek", Value::UInt32(day));
        policy.Put("FullBackupHour", Value::UInt32(hour));
        policy.Put("FullBackupMinute", Value::UInt32(minute));
        return policy;
    }

    // An encrypted incremental job of two repositories on a share, with a credential.
    Object BackupIn(const std::string& name) {
        Object in = In("Tessaro_BackupJob", "CreateBackupJob");
        in.Put("JobName", Value::String(name));
        in.Put("JobDescription", Value::String("Every weekday"));
        in.Put("BackupAllRepositories", Value::Boolean(false));
        in.Put("RepositoryNames", Value::StringArray({"alpha", "beta"}));
        in.Put("BackupDirectory", Value::String("\\\\nas\\backups\\nightly"));
        in.Put("BackupRetentionDays", Value::UInt32(30));
        // A full backup on day 6 at hour 1, minute 0, and a schedule on days 1 to 5 at hour 18.
        // The read-back test expects exactly these values.
        in.Put("BackupPolicy", Value::EmbeddedObject(Incremental(6, 1, 0)));
        in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", {1, 2, 3, 4, 5}, 18, 0)));
        // Method 2 needs a password. After a switch to 0 the stored password is dropped and must
        // be sent again.
        in.Put("BackupEncryptionMethod", Value::UInt32(2));
        in.Put("BackupEncryptionPassword", Value::String(kPassword));
        in.Put("BackupDirectoryCredentialEnabled", Value::Boolean(true));
        in.Put("BackupDirectoryCredentialUserName", Value::String("backup"));
        in.Put("BackupDirectoryCredentialPassword", Value::String(kSharePassword));
        return in;
    }
    Object VerifyIn(const std::string& name) {
        Object in = In("Tessaro_VerifyJob", "CreateVerifyJob");
        in.Put("JobName", Value::String(name));
        in.Put("JobDescription", Value::String(""));
        in.Put("VerifyAllRepositories", Value::Boolean(true));
        // An empty list is accepted here alongside VerifyAllRepositories true. For a backup with
        // chosen repositories an empty list is refused.
        in.Put("RepositoryNames", Value::StringArray({}));
        in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {0}, 1, 0)));
        return in;
    }
    void CreateBackup(const Object& in) { services_->ExecMethod("Tessaro_BackupJob", "CreateBackupJob", in, {}); }
    void CreateVerify(const Object& in) { services_->ExecMethod("Tessaro_VerifyJob", "CreateVerifyJob", in, {}); }
    // Calls an instance method on the base job path by job name. in stays nullopt for methods
    // without parameters.
    Object Call(const std::string& name, const char* method, std::optional<Object> in = std::nullopt) {
        return services_->ExecMethod(JobPath(name), method, in, {});
    }
    // The callback sets only the fields to change and leaves the rest null. Update's ReturnValue
    // is the job as stored afterwards.
    Object UpdateBackup(const std::string& name, const std::function<void(Object&)>& set) {
        Object in = In("Tessaro_BackupJob", "Update");
        set(in);
        return services_->ExecMethod("Tessaro_BackupJob.Name=\"" + name + "\"", "Update", in, {})
            .Get("ReturnValue")
            .GetObject();
    }
    std::vector<std::string> JobNames() {
        std::vector<std::string> names;
        // The expected lists are in creation order, not alphabetical: a renamed job keeps its
        // place, as Daily before Check shows.
        for (const auto& job : services_->EnumerateInstances("Tessaro_Job")) names.push_back(job.Get("Name").GetString());
        return names;
    }
};

TEST_F(JobMethods, BackupAndVerifyJobsComeBackAsCreated) {
    CreateBackup(BackupIn("Nightly"));
    CreateVerify(VerifyIn("Weekly check"));

    const Object job = services_->GetInstance(JobPath("nightly"));  // names compare without case
    EXPECT_EQ(job.ClassName(), "Tessaro_BackupJob");
    // The stored name keeps the letter case it was created with.
    EXPECT_EQ(job.Get("Name").GetString(), "Nightly");
    EXPECT_EQ(job.Get("Description").GetString(), "Every weekday");
    // A new job is in state 0 and enabled, and its LastRunStatus is null because it has never run.
    EXPECT_EQ(job.Get("State").GetUInt32(), 0u);
    EXPECT_TRUE(job.Get("Enabled").GetBoolean());
    EXPECT_TRUE(job.IsNull("LastRunStatus"));
    EXPECT_FALSE(job.Get("BackupAllRepositories").GetBoolean());
    EXPECT_EQ(job.Get("RepositoryNames").GetStringArray(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(job.Get("BackupDirectory").GetString(), "\\\\nas\\backups\\nightly");
    EXPECT_EQ(job.Get("BackupRetentionDays").GetUInt32(), 30u);
    EXPECT_EQ(job.Get("BackupEncryptionMethod").GetUInt32(), 2u);
    EXPECT_TRUE(job.Get("BackupDirectoryCredentialEnabled").GetBoolean());
    EXPECT_EQ(job.Get("BackupDirectoryCredentialUserName").GetString(), "backup");
    const Object& policy = job.Get("BackupPolicy").GetObject();
    EXPECT_EQ(policy.ClassName(), "Tessaro_IncrementalBackupPolicy");
    EXPECT_EQ(policy.Get("FullBackupDayOfWeek").GetUInt32(), 6u);
    EXPECT_EQ(policy.Get("FullBackupHour").GetUInt32(), 1u);
    const Object& schedule = job.Get("Schedule").GetObject();
    EXPECT_EQ(schedule.Get("DaysOfWeek").GetSInt32Array(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(schedule.Get("Hour").GetUInt32(), 18u);

    const Object verify = services_->GetInstance("Tessaro_VerifyJob.Name=\"Weekly check\"");
    EXPECT_TRUE(verify.Get("VerifyAllRepositories").GetBoolean());
    EXPECT_EQ(verify.Get("Schedule").GetObject().ClassName(), "Tessaro_VerifyJobSchedule");
    EXPECT_EQ(JobNames(), (std::vector<std::string>{"Nightly", "Weekly check"}));
    EXPECT_EQ(services_->EnumerateInstances("Tessaro_VerifyJob").size(), 1u);
    // A backup job looked up under the verify class path is not found, so each subclass path sees
    // only its own jobs.
    EXPECT_EQ(CodeOf([&] { services_->GetInstance("Tessaro_VerifyJob.Name=\"Nightly\""); }), WBEM_E_NOT_FOUND);
}

TEST_F(JobMethods, PasswordsAreStoredOnlyEncryptedUnderAnOwnerOnlyKey) {
    CreateBackup(BackupIn("Nightly"));
    // The -wal file is read too, because recent writes may sit there rather than in the main file.
    // A missing file reads as empty and passes.
    for (const char* file : {"provider.db", "provider.db-wal"}) {
        std::ifstream in(root_ / file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find(kPassword), std::string::npos) << file;
        EXPECT_EQ(bytes.find(kSharePassword), std::string::npos) << file;
    }
    struct stat key{};
    ASSERT_EQ(::stat(provider::jobs::SecretBox::KeyFile(root_).c_str(), &key), 0);
    // Only the permission bits are compared: 0600 on the key file and 0700 on its folder give
    // access to the owner alone.
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(provider::jobs::SecretBox::KeyFile(root_).parent_path().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0700u);

    const provider::jobs::SecretBox box(root_);
    // A sealed password must open back to the same text.
    auto sealed = box.Seal(kPassword);
    EXPECT_EQ(box.Open(sealed), kPassword);
    // Flipping the lowest bit of one middle byte must make Open throw rather than return altered
    // text.
    sealed[sealed.size() / 2] ^= 1;
    EXPECT_THROW(box.Open(sealed), provider::ProviderError);
}

TEST_F(JobMethods, UpdateChangesOnlyWhatIsSentAndReturnsTheJob) {
    CreateBackup(BackupIn("Nightly"));
    // Only JobDescription is sent. Fields not sent, such as the repository names and the
    // encryption method, keep their stored values.
    Object updated = UpdateBackup("Nightly", [](Object& in) { in.Put("JobDescription", Value::String("Changed")); });
    EXPECT_EQ(updated.ClassName(), "Tessaro_BackupJob");
    EXPECT_EQ(updated.Get("Description").GetString(), "Changed");
    EXPECT_EQ(updated.Get("RepositoryNames").GetStringArray(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(updated.Get("BackupEncryptionMethod").GetUInt32(), 2u);

    // Another method keeps the stored password; a full policy replaces the incremental one.
    updated = UpdateBackup("Nightly", [&](Object& in) {
        in.Put("BackupEncryptionMethod", Value::UInt32(1));
        in.Put("BackupPolicy", Value::EmbeddedObject(Spawn("Tessaro_FullBackupPolicy")));
        // Choosing all repositories clears the stored names, so RepositoryNames comes back empty.
        in.Put("BackupAllRepositories", Value::Boolean(true));
    });
    EXPECT_EQ(updated.Get("BackupEncryptionMethod").GetUInt32(), 1u);
    EXPECT_EQ(updated.Get("BackupPolicy").GetObject().ClassName(), "Tessaro_FullBackupPolicy");
    EXPECT_TRUE(updated.Get("RepositoryNames").GetStringArray().empty());

    // Without encryption the password goes; turning it on again needs a new one.
    UpdateBackup("Nightly", [](Object& in) { in.Put("BackupEncryptionMethod", Value::UInt32(0)); });
    // Method 2 without a password is refused, because the switch to 0 just before dropped the
    // stored one.
    EXPECT_EQ(CodeOf([&] {
                  UpdateBackup("Nightly", [](Object& in) { in.Put("BackupEncryptionMethod", Value::UInt32(2)); });
              }),
              WBEM_E_INVALID_PARAMETER);
    // A refused update stores nothing.
    EXPECT_EQ(services_->GetInstance(JobPath("Nightly")).Get("BackupEncryptionMethod").GetUInt32(), 0u);

    // Verify jobs update the same way. The days {3, 0} come back in the order sent, so they are
    // not sorted.
    CreateVerify(VerifyIn("Check"));
    Object in = In("Tessaro_VerifyJob", "Update");
    in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {3, 0}, 23, 30)));
    const Object verify = services_->ExecMethod("Tessaro_VerifyJob.Name=\"Check\"", "Update", in, {}).Get("ReturnValue").GetObject();
    EXPECT_EQ(verify.Get("Schedule").GetObject().Get("DaysOfWeek").GetSInt32Array(), (std::vector<std::int32_t>{3, 0}));
}

TEST_F(JobMethods, RenameEnableDisableStopAndRemove) {
    CreateBackup(BackupIn("Nightly"));
    CreateVerify(VerifyIn("Check"));
    // Rename is a class method that takes the old and the new name. The lambda returns only the
    // call's code.
    const auto rename = [&](const char* from, const char* to) {
        Object in = In("Tessaro_Job", "Rename");
        in.Put("OldName", Value::String(from));
        in.Put("NewName", Value::String(to));
        return CodeOf([&] { services_->ExecMethod("Tessaro_Job", "Rename", in, {}); });
    };
    EXPECT_EQ(rename("Nightly", "nightly"), S_OK);  // letter case only
    // Names clash without regard to case: CHECK collides with Check.
    EXPECT_EQ(rename("nightly", "CHECK"), WBEM_E_ALREADY_EXISTS);
    // A slash is refused in a new name, as it is in a created one.
    EXPECT_EQ(rename("nightly", "a/b"), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(rename("missing", "other"), WBEM_E_NOT_FOUND);
    EXPECT_EQ(rename("nightly", "Daily"), S_OK);
    EXPECT_EQ(JobNames(), (std::vector<std::string>{"Daily", "Check"}));

    Call("Daily", "Disable");
    EXPECT_FALSE(services_->GetInstance(JobPath("Daily")).Get("Enabled").GetBoolean());
    Call("Daily", "Enable");
    EXPECT_TRUE(services_->GetInstance(JobPath("Daily")).Get("Enabled").GetBoolean());

    // The job service is not running here: a run cannot be asked for, an idle job stops at once.
    EXPECT_EQ(CodeOf([&] { Call("Daily", "Start"); }), HResultFromWin32(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(CodeOf([&] { Call("Daily", "Stop"); }), S_OK);

    // After Remove the name is unknown to every method, as Enable then shows.
    Call("Daily", "Remove");
    EXPECT_EQ(JobNames(), (std::vector<std::string>{"Check"}));
    EXPECT_EQ(CodeOf([&] { Call("Daily", "Enable"); }), WBEM_E_NOT_FOUND);
}

TEST_F(JobMethods, BadValuesAreRefusedAndNothingIsStored) {
    CreateBackup(BackupIn("Taken"));
    // code defaults to WBEM_E_INVALID_PARAMETER, and only the name-clash case sets another.
    struct Case {
        const char* what;
        std::function<void(Object&)> change;
        HRESULT code = WBEM_E_INVALID_PARAMETER;
    };
    const auto schedule = [this](std::vector<std::int32_t> days, std::uint32_t hour, std::uint32_t minute) {
        return Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", std::move(days), hour, minute));
    };
    // Days must lie between 0 and 6, with at least one and none repeated; hours up to 23, minutes
    // up to 59, retention at least 1 and encryption methods up to 2. Directories must be absolute
    // or name a share, and must not use .. to leave it.
    const Case cases[] = {
        {"day 7", [&](Object& in) { in.Put("Schedule", schedule({1, 7}, 18, 0)); }},
        {"day -1", [&](Object& in) { in.Put("Schedule", schedule({-1}, 18, 0)); }},
        {"no day", [&](Object& in) { in.Put("Schedule", schedule({}, 18, 0)); }},
        {"a day twice", [&](Object& in) { in.Put("Schedule", schedule({2, 2}, 18, 0)); }},
        {"hour 24", [&](Object& in) { in.Put("Schedule", schedule({1}, 24, 0)); }},
        {"minute 60", [&](Object& in) { in.Put("Schedule", schedule({1}, 0, 60)); }},
        {"full backup hour 24", [&](Object& in) { in.Put("BackupPolicy", Value::EmbeddedObject(Incremental(6, 24, 0))); }},
        {"full backup day 7", [&](Object& in) { in.Put("BackupPolicy", Value::EmbeddedObject(Incremental(7, 1, 0))); }},
        {"a policy of another class",
         [&](Object& in) { in.Put("BackupPolicy", Value::EmbeddedObject(Spawn("Tessaro_Credential"))); }},
        {"retention 0", [](Object& in) { in.Put("BackupRetentionDays", Value::UInt32(0)); }},
        {"encryption method 3", [](Object& in) { in.Put("BackupEncryptionMethod", Value::UInt32(3)); }},
        {"encryption without a password", [](Object& in) { in.Put("BackupEncryptionPassword", Value::Null()); }},
        {"a repository name with ..", [](Object& in) { in.Put("RepositoryNames", Value::StringArray({"../etc"})); }},
        {"chosen repositories, none named", [](Object& in) { in.Put("RepositoryNames", Value::StringArray({})); }},
        {"a relative directory", [](Object& in) { in.Put("BackupDirectory", Value::String("backups\\nightly")); }},
        {"a share without a share name", [](Object& in) { in.Put("BackupDirectory", Value::String("\\\\nas")); }},
        {"a directory climbing out", [](Object& in) { in.Put("BackupDirectory", Value::String("C:\\a\\..\\..\\etc")); }},
        {"a share path climbing out",
         [](Object& in) { in.Put("BackupDirectory", Value::String("\\\\nas\\backups\\..\\other")); }},
        {"a credential without a user name",
         [](Object& in) { in.Put("BackupDirectoryCredentialUserName", Value::String("")); }},
        {"a name with a slash", [](Object& in) { in.Put("JobName", Value::String("nightly/backup")); }},
        {"a name starting with a period", [](Object& in) { in.Put("JobName", Value::String(".daily")); }},
        {"a name ending with a period", [](Object& in) { in.Put("JobName", Value::String("backup.")); }},
        {"an empty name", [](Object& in) { in.Put("JobName", Value::String("")); }},
        {"a name in use", [](Object& in) { in.Put("JobName", Value::String("TAKEN")); }, WBEM_E_ALREADY_EXISTS},
    };
    for (const auto& c : cases) {
        // Every case uses the name New job, so TAKEN is the only clash, matching Taken without
        // regard to case. A case that was wrongly accepted would store New job and make the later
        // cases fail as already existing.
        Object in = BackupIn("New job");
        c.change(in);
        EXPECT_EQ(CodeOf([&] { CreateBackup(in); }), c.code) << c.what;
    }
    Object verify = VerifyIn("Check");
    // Hour 25 on a verify schedule is refused by the same hour check.
    verify.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {0}, 25, 0)));
    EXPECT_EQ(CodeOf([&] { CreateVerify(verify); }), WBEM_E_INVALID_PARAMETER);
    // Only Taken remains, so none of the refused calls stored a job.
    EXPECT_EQ(JobNames(), (std::vector<std::string>{"Taken"}));
}

} // namespace
} // namespace provider_test
