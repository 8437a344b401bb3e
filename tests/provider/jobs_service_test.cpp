// The job service process runs jobs by their timetable and on request. The service reads
// TESSARO_JOB_CLOCK_OFFSET_MS (test mode only) so that a slot two minutes ahead comes within
// seconds and days can pass between two runs, and TESSARO_JOB_STEP_DELAY_MS so that a run
// lasts long enough to be ended.

#include "platform/base/win32_error.h"
#include "tests/provider/jobs_fixture.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/scoped_env.h"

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

// The object path of the job service's instance, keyed by its Name.
constexpr char kJobService[] = "Tessaro_JobService.Name=\"tsrojobsvc\"";

class JobService : public JobsProvider {
protected:
    // Creates one repository, so verify and backup jobs have something to work on.
    JobService() {
        Object repository = In("Tessaro_Repository", "Create");
        repository.Put("Name", Value::String("alpha"));
        services_->ExecMethod("Tessaro_Repository", "Create", repository, {});
    }
    // Stops the service so that the next test starts from a stopped service.
    ~JobService() override { services_->ExecMethod(kJobService, "StopService", std::nullopt, {}); }

    // (Re)starts the service with its clock `offset` ahead of the real one.
    void StartService(milliseconds offset, milliseconds stepDelay = {}) {
        testing_support::ScopedEnv clockOffset("TESSARO_JOB_CLOCK_OFFSET_MS", std::to_string(offset.count()));
        testing_support::ScopedEnv delay("TESSARO_JOB_STEP_DELAY_MS", std::to_string(stepDelay.count()));
        // Stopping first means each call ends with a service started under the current offset and
        // delay, even if one was already running.
        services_->ExecMethod(kJobService, "StopService", std::nullopt, {});
        services_->ExecMethod(kJobService, "StartService", std::nullopt, {});
    }
    static bool WaitFor(const std::function<bool()>& done) {
        // Polls every 100 ms, at most 300 times (about 30 seconds). The last check after the loop
        // also counts a condition that turns true at the deadline.
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(milliseconds(100));
        return done();
    }
    std::size_t RunLines(const std::string& job) const {
        std::ifstream in(root_ / "logs" / "jobs.log");
        std::size_t count = 0;
        // Counts the log lines that name the job. A missing log reads as zero lines.
        for (std::string line; std::getline(in, line);) count += line.find("Job '" + job + "'") != std::string::npos;
        return count;
    }
    // Waits until the job has `runs` lines in the job log and is idle again.
    bool WaitForRuns(const std::string& job, std::size_t runs) {
        return WaitFor([&] {
            // State 0 is what the tests treat as idle; a run under way shows 1.
            return RunLines(job) == runs && services_->GetInstance(JobPath(job)).Get("State").GetUInt32() == 0;
        });
    }
    void ExpectSuccess(const std::string& job) {
        const Object object = services_->GetInstance(JobPath(job));
        ASSERT_FALSE(object.IsNull("LastRunStatus"));
        const Object& status = object.Get("LastRunStatus").GetObject();
        // Status code 2 is taken as success. On any other code, the details are printed to explain
        // the failure.
        EXPECT_EQ(status.Get("StatusCode").GetUInt32(), 2u) << status.Get("StatusDetails").GetString();
        EXPECT_EQ(object.Get("State").GetUInt32(), 0u);
    }
    std::vector<fs::path> BackupFiles() const {
        std::vector<fs::path> files;
        // Scans the whole temporary tree, so the backups are found wherever the job's directory is
        // placed under it.
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
            if (entry.path().extension() == ".tsrobak") files.push_back(entry.path());
        }
        return files;
    }

    testing_support::ScopedEnv testMode_{"TESSARO_PROVIDER_TEST", "1"};
};

TEST_F(JobService, RunsAJobAtItsTimeAndOnRequest) {
    // The next minute but one, on the server's clock; the service's clock runs three seconds short of it.
    const auto now = system_clock::now();
    // Truncating to the minute and adding two puts the slot between one and two minutes ahead. For
    // example, at 10:00:40 the slot is 10:02:00.
    const auto slot = time_point_cast<minutes>(now) + minutes(2);
    const std::time_t slotTime = system_clock::to_time_t(slot);
    std::tm local{};
    localtime_r(&slotTime, &local);
    Object in = In("Tessaro_VerifyJob", "CreateVerifyJob");
    in.Put("JobName", Value::String("Nightly check"));
    in.Put("JobDescription", Value::String(""));
    in.Put("VerifyAllRepositories", Value::Boolean(true));
    in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {local.tm_wday}, static_cast<std::uint32_t>(local.tm_hour),
                                                 static_cast<std::uint32_t>(local.tm_min))));
    services_->ExecMethod("Tessaro_VerifyJob", "CreateVerifyJob", in, {});

    // The offset is the time to the slot minus three seconds. In the example, 80 s - 3 s = 77 s,
    // so the service starts at 10:01:57 on its own clock and reaches the slot about three seconds
    // later.
    StartService(duration_cast<milliseconds>(slot - now) - seconds(3));
    EXPECT_TRUE(WaitForRuns("Nightly check", 1)) << "the scheduled run did not happen";
    ExpectSuccess("Nightly check");

    services_->ExecMethod(JobPath("Nightly check"), "Start", std::nullopt, {});
    EXPECT_TRUE(WaitForRuns("Nightly check", 2)) << "the requested run did not happen";
    // Waiting a little longer shows that the slot which has already run is not repeated.
    std::this_thread::sleep_for(seconds(2));
    EXPECT_EQ(RunLines("Nightly check"), 2u) << "the slot ran once";
}

TEST_F(JobService, StopReturnsOnceTheRunHasEnded) {
    Object in = In("Tessaro_VerifyJob", "CreateVerifyJob");
    in.Put("JobName", Value::String("Slow check"));
    in.Put("JobDescription", Value::String(""));
    in.Put("VerifyAllRepositories", Value::Boolean(true));
    in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_VerifyJobSchedule", {0}, 1, 0)));
    services_->ExecMethod("Tessaro_VerifyJob", "CreateVerifyJob", in, {});
    // A 60-second step delay keeps the run going long enough to be refused a second start and a
    // removal.
    StartService(milliseconds(0), seconds(60));

    services_->ExecMethod(JobPath("Slow check"), "Start", std::nullopt, {});
    EXPECT_TRUE(WaitFor([&] { return services_->GetInstance(JobPath("Slow check")).Get("State").GetUInt32() == 1; }));
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(JobPath("Slow check"), "Start", std::nullopt, {}); }),
              HResultFromWin32(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(JobPath("Slow check"), "Remove", std::nullopt, {}); }),
              HResultFromWin32(ERROR_BUSY));

    const auto started = steady_clock::now();
    services_->ExecMethod(JobPath("Slow check"), "Stop", std::nullopt, {});
    // The stop returns well within the 60-second step, so it ends the run instead of waiting for
    // it to finish.
    EXPECT_LT(steady_clock::now() - started, seconds(10));
    const Object job = services_->GetInstance(JobPath("Slow check"));
    EXPECT_EQ(job.Get("State").GetUInt32(), 0u);
    ASSERT_FALSE(job.IsNull("LastRunStatus"));
    // This is the code a stopped run leaves, not the success code 2.
    EXPECT_EQ(job.Get("LastRunStatus").GetObject().Get("StatusCode").GetUInt32(), 5u);
}

TEST_F(JobService, BackupRunsWriteFilesAndAgeOutTheOldOnes) {
    Object in = In("Tessaro_BackupJob", "CreateBackupJob");
    in.Put("JobName", Value::String("Backup"));
    in.Put("JobDescription", Value::String(""));
    in.Put("BackupAllRepositories", Value::Boolean(true));
    in.Put("BackupDirectory", Value::String("C:\\Backups\\nightly"));
    in.Put("BackupRetentionDays", Value::UInt32(1));
    in.Put("BackupPolicy", Value::EmbeddedObject(services_->GetClass("Tessaro_FullBackupPolicy")->SpawnInstance()));
    in.Put("Schedule", Value::EmbeddedObject(Schedule("Tessaro_BackupJobSchedule", {0}, 1, 0)));
    in.Put("BackupEncryptionMethod", Value::UInt32(1));
    in.Put("BackupEncryptionPassword", Value::String("job password"));
    services_->ExecMethod("Tessaro_BackupJob", "CreateBackupJob", in, {});

    StartService(milliseconds(0));
    services_->ExecMethod(JobPath("Backup"), "Start", std::nullopt, {});
    EXPECT_TRUE(WaitForRuns("Backup", 1));
    ExpectSuccess("Backup");
    const auto first = BackupFiles();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].parent_path().filename(), "nightly");

    // Three days on, the next backup makes the first one obsolete.
    std::this_thread::sleep_for(milliseconds(1100));  // file names carry the second
    // Three days on is past the one-day retention. The first file goes only because this new
    // backup succeeds.
    StartService(hours(72));
    services_->ExecMethod(JobPath("Backup"), "Start", std::nullopt, {});
    EXPECT_TRUE(WaitForRuns("Backup", 2));
    ExpectSuccess("Backup");
    const auto second = BackupFiles();
    // Exactly one file remains and it is the new one, so the old file was removed.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

} // namespace
} // namespace provider_test
