// The job service process runs jobs by their timetable and on request. The service reads
// TESSARO_JOB_CLOCK_OFFSET_MS (test mode only) so that a slot two minutes ahead comes within
// seconds.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <thread>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;
using namespace std::chrono;

constexpr char kJobService[] = "Tessaro_JobService.Name=\"tsrojobsvc\"";
constexpr char kJob[] = "Tessaro_Job.Name=\"Nightly check\"";

std::size_t RunLines(const fs::path& log) {
    std::ifstream in(log);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find("Job 'Nightly check'") != std::string::npos;
    return count;
}

TEST(JobService, RunsAJobAtItsTimeAndOnRequest) {
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    options.testMode = true;
    provider::Provider server(options);
    auto services = provider::InProcessLocator(server).ConnectServer("\\\\.\\root\\Tessaro", {});
    Object repository = services->GetClass("Tessaro_Repository")->GetMethod("Create").SpawnInParameters();
    repository.Put("Name", Value::String("alpha"));
    services->ExecMethod("Tessaro_Repository", "Create", repository, {});

    // The next minute but one, on the server's clock; the service's clock runs three seconds short of it.
    const auto now = system_clock::now();
    const auto slot = time_point_cast<minutes>(now) + minutes(2);
    const std::time_t slotTime = system_clock::to_time_t(slot);
    std::tm local{};
    localtime_r(&slotTime, &local);
    const auto offset = duration_cast<milliseconds>(slot - now) - seconds(3);
    testing_support::ScopedEnv testMode("TESSARO_PROVIDER_TEST", "1");
    testing_support::ScopedEnv clockOffset("TESSARO_JOB_CLOCK_OFFSET_MS", std::to_string(offset.count()));

    Object in = services->GetClass("Tessaro_VerifyJob")->GetMethod("CreateVerifyJob").SpawnInParameters();
    Object schedule = services->GetClass("Tessaro_VerifyJobSchedule")->SpawnInstance();
    schedule.Put("DaysOfWeek", Value::SInt32Array({local.tm_wday}));
    schedule.Put("Hour", Value::UInt32(static_cast<std::uint32_t>(local.tm_hour)));
    schedule.Put("Minute", Value::UInt32(static_cast<std::uint32_t>(local.tm_min)));
    in.Put("JobName", Value::String("Nightly check"));
    in.Put("JobDescription", Value::String(""));
    in.Put("VerifyAllRepositories", Value::Boolean(true));
    in.Put("Schedule", Value::EmbeddedObject(schedule));
    services->ExecMethod("Tessaro_VerifyJob", "CreateVerifyJob", in, {});

    services->ExecMethod(kJobService, "StartService", std::nullopt, {});
    const auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(milliseconds(100));
        return done();
    };
    const fs::path log = options.root / "logs" / "jobs.log";
    EXPECT_TRUE(waitFor([&] { return RunLines(log) == 1; })) << "the scheduled run did not happen";
    Object job = services->GetInstance(kJob);
    ASSERT_FALSE(job.IsNull("LastRunStatus"));
    EXPECT_EQ(job.Get("LastRunStatus").GetObject().Get("StatusCode").GetUInt32(), 2u)
        << job.Get("LastRunStatus").GetObject().Get("StatusDetails").GetString();
    EXPECT_EQ(job.Get("State").GetUInt32(), 0u);

    services->ExecMethod(kJob, "Start", std::nullopt, {});
    EXPECT_TRUE(waitFor([&] { return RunLines(log) == 2; })) << "the requested run did not happen";

    // A backup job started by hand writes its file through the backup engine.
    Object backup = services->GetClass("Tessaro_BackupJob")->GetMethod("CreateBackupJob").SpawnInParameters();
    Object backupSchedule = services->GetClass("Tessaro_BackupJobSchedule")->SpawnInstance();
    backupSchedule.Put("DaysOfWeek", Value::SInt32Array({(local.tm_wday + 3) % 7}));
    backupSchedule.Put("Hour", Value::UInt32(1));
    backupSchedule.Put("Minute", Value::UInt32(0));
    backup.Put("JobName", Value::String("Backup"));
    backup.Put("JobDescription", Value::String(""));
    backup.Put("BackupAllRepositories", Value::Boolean(true));
    backup.Put("BackupDirectory", Value::String("C:\\Backups\\nightly"));
    backup.Put("BackupRetentionDays", Value::UInt32(7));
    backup.Put("BackupPolicy", Value::EmbeddedObject(services->GetClass("Tessaro_FullBackupPolicy")->SpawnInstance()));
    backup.Put("Schedule", Value::EmbeddedObject(backupSchedule));
    backup.Put("BackupEncryptionMethod", Value::UInt32(1));
    backup.Put("BackupEncryptionPassword", Value::String("job password"));
    services->ExecMethod("Tessaro_BackupJob", "CreateBackupJob", backup, {});
    services->ExecMethod("Tessaro_Job.Name=\"Backup\"", "Start", std::nullopt, {});
    EXPECT_TRUE(waitFor([&] { return !services->GetInstance("Tessaro_Job.Name=\"Backup\"").IsNull("LastRunStatus"); }));
    const Object status = services->GetInstance("Tessaro_Job.Name=\"Backup\"").Get("LastRunStatus").GetObject();
    EXPECT_EQ(status.Get("StatusCode").GetUInt32(), 2u) << status.Get("StatusDetails").GetString();
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
        if (entry.path().extension() == ".tsrobak") files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path().filename(), "nightly");

    services->ExecMethod(kJobService, "StopService", std::nullopt, {});
    EXPECT_EQ(RunLines(log), 2u) << "the slot ran once";
}

} // namespace
} // namespace provider_test
