/*
 * Drives job runs from the store. Start is meant to be called once before the first Tick, to clear
 * runs a stopped service left and to skip slots missed while it was down. Each Tick then runs
 * manual requests before due scheduled jobs, all through one RunContext.
 */
#include "provider/jobs/job_scheduler.h"

#include <algorithm>

namespace provider::jobs {

JobScheduler::JobScheduler(JobStore& store, JobActions& actions, Log& log, Clock clock)
    : store_(store), actions_(actions), log_(log), clock_(std::move(clock)) {}

void JobScheduler::Start() {
    store_.RecoverAfterRestart();
    const LocalMinute now = ToLocalMinute(clock_());
    // std::max never moves a handled minute back.
    for (const Job& job : store_.List()) store_.SetHandled(job.id, std::max(store_.Handled(job.id), now));
}

int JobScheduler::Tick(const std::atomic<bool>& shuttingDown) {
    RunContext context{store_, actions_, log_, clock_, shuttingDown};
    int runs = 0;
    std::vector<std::int64_t> requested = store_.TakeStartRequests();
    for (std::size_t i = 0; i < requested.size(); ++i) {
        if (shuttingDown.load()) return runs;
        // Only a job's first request in the batch runs; repeats, and requests for jobs since
        // removed, are skipped and not counted. Manual runs ignore the enabled flag.
        if (std::find(requested.begin(), requested.begin() + static_cast<std::ptrdiff_t>(i), requested[i]) !=
            requested.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        if (const auto job = store_.FindById(requested[i])) {
            RunJob(context, *job, RunKind::Manual);
            ++runs;
        }
    }
    for (const Job& job : store_.List()) {
        if (shuttingDown.load()) return runs;
        // Read again for each job, because earlier runs in this tick can take a long time.
        const LocalMinute now = ToLocalMinute(clock_());
        const DueRun due = DueAt(job, store_.Handled(job.id), now);
        if (due == DueRun::None) continue;
        // Marked first: a run that takes past the next slot, or a service that dies during it,
        // does not make the job run again for the same slot.
        store_.SetHandled(job.id, now);
        // A disabled job still has its slot marked, so enabling it later does not run a past slot.
        if (!job.enabled) continue;
        RunJob(context, job, due == DueRun::FullBackup ? RunKind::FullBackup : RunKind::Scheduled);
        ++runs;
    }
    return runs;
}

} // namespace provider::jobs
