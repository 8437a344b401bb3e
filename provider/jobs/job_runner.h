#pragma once

// One run of a job: every repository of it in turn (a failure on one does not stop the
// others), the backup files recorded and aged out, and the result stored as the job's last run
// status, with one line in the job log.

#include "provider/core/log.h"
#include "provider/jobs/job_actions.h"
#include "provider/jobs/job_schedule.h"
#include "provider/jobs/job_store.h"

#include <atomic>

namespace provider::jobs {

struct RunContext {
    JobStore& store;
    JobActions& actions;
    Log& log;
    Clock clock;
    /// Set when the service itself is stopping.
    const std::atomic<bool>& shuttingDown;
};

enum class RunKind { Scheduled, FullBackup, Manual };

/// Runs the job now and returns its status. The job is Running meanwhile and Idle after.
RunStatus RunJob(RunContext& context, const Job& job, RunKind kind);

} // namespace provider::jobs
