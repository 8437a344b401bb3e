// The job timetable and runs with an injected clock and stand-in repository actions.

#include "provider/core/database.h"
#include "provider/core/log.h"
#include "provider/jobs/job_retention.h"
#include "provider/jobs/job_scheduler.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

namespace provider_test {
namespace {

using namespace provider::jobs;
using Time = std::chrono::system_clock::time_point;

// A wall-clock time of the server's zone. 2026-12-13 is a Sunday.
Time Local(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A value of -1 lets mktime work out whether daylight saving applies on that date, so the
    // result keeps the wall-clock hour given in any server zone.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}
// Builds a minute in December 2026. With the 13th a Sunday, the 14th is a Monday and the 19th a
// Saturday, which is how the cases below read their weekdays.
LocalMinute Dec(int day, int hour, int minute) { return ToLocalMinute(Local(2026, 12, day, hour, minute)); }

TEST(JobSchedule, SlotsAcrossDaysAndTheWeeksEnd) {
    struct Case {
        const char* what;
        WeeklySchedule schedule;
        LocalMinute now;
        LocalMinute next;
        LocalMinute latest;
    };
    // Days count from Sunday as 0, as the DayOfWeek checks below confirm, so {1, 3} at 18:00 is
    // Monday and Wednesday. At Monday Dec 14 17:59 the next slot is 18:00 that day and the latest
    // is Wednesday Dec 9 at 18:00. At exactly 18:00 the slot moves to "latest" and the next
    // becomes Wednesday Dec 16.
    const Case cases[] = {
        {"later the same day", {{1, 3}, 18, 0}, Dec(14, 17, 59), Dec(14, 18, 0), Dec(9, 18, 0)},
        {"a slot that is now is the latest, not the next", {{1, 3}, 18, 0}, Dec(14, 18, 0), Dec(16, 18, 0), Dec(14, 18, 0)},
        {"Saturday to the next Saturday", {{6}, 1, 0}, Dec(19, 2, 0), Dec(26, 1, 0), Dec(19, 1, 0)},
        {"Saturday night to Sunday midnight", {{0}, 0, 0}, Dec(19, 23, 59), Dec(20, 0, 0), Dec(13, 0, 0)},
        {"Sunday evening back to Friday", {{5}, 18, 30}, Dec(13, 20, 0), Dec(18, 18, 30), Dec(11, 18, 30)},
    };
    // Each case checks both directions from the same instant, so a slot can't count as both past
    // and future.
    for (const auto& c : cases) {
        EXPECT_EQ(NextSlot(c.schedule, c.now), c.next) << c.what;
        EXPECT_EQ(LatestSlot(c.schedule, c.now), c.latest) << c.what;
    }
    EXPECT_EQ(DayOfWeek(Dec(13, 12, 0)), 0u);
    EXPECT_EQ(DayOfWeek(Dec(19, 12, 0)), 6u);
    // A schedule with no days yields an empty result rather than a slot.
    EXPECT_FALSE(NextSlot(WeeklySchedule{{}, 1, 0}, Dec(13, 0, 0)));
}

// DueAt looks at the slots after its first time and up to and including its second. In the range
// from Friday 18:00 to Saturday 01:00, the Friday slot is excluded and the Saturday full-backup
// slot is included.
TEST(JobSchedule, IncrementalJobsTakeTheirFullBackupAtTheWeeklySlot) {
    Job job;
    job.schedule = {{1, 2, 3, 4, 5}, 18, 0};
    job.incremental = FullBackupSlot{6, 1, 0};
    EXPECT_EQ(DueAt(job, Dec(18, 18, 0), Dec(19, 1, 0)), DueRun::FullBackup);
    // The Saturday 01:00 start is excluded, and Monday Dec 21 at 18:00 is a weekday slot, so an
    // ordinary run is due.
    EXPECT_EQ(DueAt(job, Dec(19, 1, 0), Dec(21, 18, 0)), DueRun::Run);
    EXPECT_EQ(DueAt(job, Dec(21, 18, 0), Dec(21, 23, 0)), DueRun::None);
    // Without the full-backup slot, Saturday 01:00 is not in the weekday timetable, so the same
    // range yields nothing.
    job.incremental.reset();
    EXPECT_EQ(DueAt(job, Dec(18, 18, 0), Dec(19, 1, 0)), DueRun::None);
}

TEST(JobRetention, WholeChainsGoOnlyOnceANewerOneExists) {
    const std::int64_t day = 24 * 60 * 60;
    const std::int64_t now = 100 * day;
    const auto at = [&](int daysAgo) { return now - daysAgo * day; };
    // Each record lists its repository, path, time and whether it is a full backup. An incremental
    // belongs to the full backup before it, giving the chains F1-I1-I2, F2-I3 and F3.
    const std::vector<BackupRecord> records = {
        {"r", "F1", at(20), true}, {"r", "I1", at(19), false}, {"r", "I2", at(18), false},
        {"r", "F2", at(10), true}, {"r", "I3", at(2), false},   {"r", "F3", at(1), true},
    };
    std::vector<std::string> paths;
    // Retention is 5 days. F1's chain is 18 to 20 days old and newer chains exist, so the whole
    // chain goes.
    for (const auto& record : ExpiredBackups(records, now, 5)) paths.push_back(record.path);
    // F2's chain ends with I3, two days old: it stays with its full backup.
    EXPECT_EQ(paths, (std::vector<std::string>{"F1", "I1", "I2"}));
    // The newest backup stays however old it is.
    EXPECT_TRUE(ExpiredBackups({{"r", "old", at(50), true}}, now, 5).empty());
    // With 55 days' retention, neither backup (50 and 40 days old) is old enough to go.
    EXPECT_TRUE(ExpiredBackups({{"r", "A", at(50), true}, {"r", "B", at(40), true}}, now, 55).empty());
}

// Records what the runs asked for; fails the repositories named in `failing`.
class FakeActions : public JobActions {
public:
    std::vector<std::string> repositories{"alpha", "beta", "gamma"};
    std::set<std::string> failing;
    std::vector<BackupRequest> backups;
    std::vector<std::string> verified;
    std::vector<std::string> removed;
    std::function<void()> duringRun;

    std::vector<std::string> Repositories() override { return repositories; }
    // The duringRun hook fires before the failure check, so it runs even for a repository set to
    // fail.
    WrittenBackup Backup(const BackupRequest& request, const CancelCheck&) override {
        if (duringRun) duringRun();
        if (failing.count(request.repository)) throw std::runtime_error("disk full");
        backups.push_back(request);
        // The path counts successful backups only. A failed attempt adds no number, so the next
        // success after a failure still gets the next index, e.g. alpha-1 followed by alpha-2.
        return {request.repository + "-" + std::to_string(backups.size()), request.full};
    }
    void Verify(const std::string& repository, const CancelCheck&) override {
        if (failing.count(repository)) throw std::runtime_error("checksum mismatch in r7");
        verified.push_back(repository);
    }
    // Removal is only recorded; nothing is deleted, and the store's own records are what the tests
    // check.
    void RemoveBackup(const std::string& path, const std::optional<DirectoryCredential>&) override {
        removed.push_back(path);
    }
};

class JobScheduling : public testing::Test {
protected:
    // Members are built in declaration order, so the scheduler starts after the store, the
    // actions, the log and now_ that it uses. Its clock lambda reads now_ on every call, which is
    // how TickAt moves time.
    JobScheduling()
        : database_(provider::Database::Open(temp_.path() / "state.db", true)), store_(*database_, temp_.path()),
          scheduler_(store_, actions_, log_, [this] { return now_; }) {}

    std::int64_t AddJob(JobKind kind, WeeklySchedule schedule, Time created) {
        Job job;
        job.name = "job" + std::to_string(++count_);
        job.kind = kind;
        job.schedule = std::move(schedule);
        job.directory = "C:\\Backups";
        job.retentionDays = 1;
        // The creation minute matters because slots at or before it are not owed. A job made
        // Monday at 10:00 has no run due until 18:00.
        store_.Create(job, {}, ToLocalMinute(created));
        return store_.Find(job.name)->id;
    }
    int TickAt(Time time) {
        now_ = time;
        // The tests read the return value as the number of runs that this tick began.
        return scheduler_.Tick(stop_);
    }
    Job Get(std::int64_t id) { return *store_.FindById(id); }

    testing_support::TempDir temp_;
    std::unique_ptr<provider::Database> database_;
    JobStore store_;
    FakeActions actions_;
    provider::Log log_;
    Time now_ = Local(2026, 12, 14, 10, 0);
    JobScheduler scheduler_;
    std::atomic<bool> stop_{false};
    int count_ = 0;
};

const WeeklySchedule kDaily{{0, 1, 2, 3, 4, 5, 6}, 18, 0};

TEST_F(JobScheduling, ManyMissedSlotsMakeOneRun) {
    const auto id = AddJob(JobKind::Verify, kDaily, Local(2026, 12, 14, 10, 0));
    EXPECT_EQ(TickAt(Local(2026, 12, 14, 17, 59)), 0);
    // The four daily slots from Monday to Thursday collapse into a single run.
    EXPECT_EQ(TickAt(Local(2026, 12, 17, 19, 0)), 1);  // Monday's to Thursday's slots passed
    EXPECT_EQ(TickAt(Local(2026, 12, 17, 19, 1)), 0);
    // The single run verified each of the three repositories once.
    EXPECT_EQ(actions_.verified.size(), 3u);  // one run over the three repositories
    EXPECT_EQ(Get(id).lastStatus, RunStatus::Success);
    EXPECT_EQ(Get(id).state, JobState::Idle);
}

TEST_F(JobScheduling, AStartedServiceDoesNotMakeUpForSlotsItMissed) {
    AddJob(JobKind::Verify, kDaily, Local(2026, 12, 14, 10, 0));
    now_ = Local(2026, 12, 17, 19, 0);
    // Starting with the clock at Thursday 19:00 puts the slots missed before start-up behind the
    // scheduler. The first run is therefore Friday's.
    scheduler_.Start();
    EXPECT_EQ(TickAt(Local(2026, 12, 17, 19, 0)), 0);
    EXPECT_EQ(TickAt(Local(2026, 12, 18, 18, 0)), 1);
}

TEST_F(JobScheduling, DisabledJobsSkipTheirSlotsForGood) {
    const auto id = AddJob(JobKind::Verify, kDaily, Local(2026, 12, 14, 10, 0));
    store_.SetEnabled(id, false);
    EXPECT_EQ(TickAt(Local(2026, 12, 14, 18, 0)), 0);
    store_.SetEnabled(id, true);
    // The 18:00 slot passed while the job was disabled, so enabling it again at 18:05 does not
    // bring that slot back.
    EXPECT_EQ(TickAt(Local(2026, 12, 14, 18, 5)), 0);
    EXPECT_EQ(TickAt(Local(2026, 12, 15, 18, 0)), 1);
}

TEST_F(JobScheduling, RunRequestsRunOnceEachUnlessTheJobIsEnded) {
    const auto id = AddJob(JobKind::Verify, kDaily, now_);
    store_.RequestStart(id);
    store_.RequestStart(id);
    // Two requests made before a tick merge into one run.
    EXPECT_EQ(TickAt(now_), 1);
    EXPECT_EQ(TickAt(now_), 0);
    // Ending a job also takes back a run asked for and not yet begun.
    store_.RequestStart(id);
    store_.RequestStop(id);
    EXPECT_EQ(TickAt(now_), 0);
}

TEST_F(JobScheduling, IncrementalJobsStartWithAFullBackupAndTakeOneAtTheWeeklySlot) {
    const auto id = AddJob(JobKind::Backup, {{1, 2, 3, 4, 5}, 18, 0}, Local(2026, 12, 14, 10, 0));
    Job job = Get(id);
    job.incremental = FullBackupSlot{6, 1, 0};
    store_.Update(job, {}, ToLocalMinute(Local(2026, 12, 14, 10, 0)));
    actions_.repositories = {"alpha"};
    // There is one repository, so each tick here makes one request. The first backup is full
    // because no chain exists yet, Tuesday's is incremental, Saturday 01:00 is full and Monday the
    // 21st is incremental.
    TickAt(Local(2026, 12, 14, 18, 0));
    TickAt(Local(2026, 12, 15, 18, 0));
    TickAt(Local(2026, 12, 19, 1, 0));
    TickAt(Local(2026, 12, 21, 18, 0));
    std::vector<bool> full;
    for (const auto& request : actions_.backups) full.push_back(request.full);
    EXPECT_EQ(full, (std::vector<bool>{true, false, true, false}));
}

TEST_F(JobScheduling, AFailingRepositoryDoesNotStopTheOthers) {
    const auto id = AddJob(JobKind::Verify, kDaily, now_);
    actions_.failing = {"beta"};
    // One failure among three repositories gives a Warning. The details name only the failing
    // repository with its message.
    TickAt(Local(2026, 12, 14, 18, 0));
    EXPECT_EQ(actions_.verified, (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(Get(id).lastStatus, RunStatus::Warning);
    EXPECT_NE(Get(id).lastDetails.find("beta: checksum mismatch in r7"), std::string::npos) << Get(id).lastDetails;
    EXPECT_EQ(Get(id).lastDetails.find("alpha"), std::string::npos);

    actions_.failing = {"alpha", "beta", "gamma"};
    TickAt(Local(2026, 12, 15, 18, 0));
    EXPECT_EQ(Get(id).lastStatus, RunStatus::Error);
}

TEST_F(JobScheduling, StoppingARunEndsItBeforeTheNextRepository) {
    const auto id = AddJob(JobKind::Backup, kDaily, now_);
    // The stop request comes during alpha's backup. That backup still completes, and the run ends
    // before beta.
    actions_.duringRun = [&] { store_.RequestStop(id); };
    TickAt(Local(2026, 12, 14, 18, 0));
    EXPECT_EQ(actions_.backups.size(), 1u);
    EXPECT_EQ(Get(id).lastStatus, RunStatus::Interrupted);
    EXPECT_EQ(Get(id).state, JobState::Idle);
}

TEST_F(JobScheduling, RetentionRemovesTheOldestOnlyAfterANewerCompleteBackup) {
    const auto id = AddJob(JobKind::Backup, kDaily, now_);
    actions_.repositories = {"alpha"};
    TickAt(Local(2026, 12, 14, 18, 0));
    actions_.failing = {"alpha"};
    // With one day's retention, alpha-1 is already old by the 16th, but no newer backup has
    // completed.
    TickAt(Local(2026, 12, 16, 18, 0));  // two days on, but the new backup failed
    EXPECT_TRUE(actions_.removed.empty());
    actions_.failing.clear();
    TickAt(Local(2026, 12, 17, 18, 0));
    // Once alpha-2 exists, alpha-1 leaves both the removal list and the store's records.
    EXPECT_EQ(actions_.removed, (std::vector<std::string>{"alpha-1"}));
    ASSERT_EQ(store_.Backups(id).size(), 1u);
    EXPECT_EQ(store_.Backups(id)[0].path, "alpha-2");
}

} // namespace
} // namespace provider_test
