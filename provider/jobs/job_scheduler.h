#pragma once

// The job service's timetable: which jobs to run now, asked by the service's loop about once a
// second. Jobs run one after another on the calling thread.

#include "provider/jobs/job_runner.h"

#include <atomic>

namespace provider::jobs {

class JobScheduler {
public:
    JobScheduler(JobStore& store, JobActions& actions, Log& log, Clock clock);

    /// For a service that has just started: runs the last service left unfinished are marked
    /// Interrupted, and slots that passed while no service ran are not made up for.
    void Start();
    /// Runs the jobs asked to run now, then the enabled jobs whose slot has come. Returns how
    /// many runs it made. `shuttingDown` ends a run early (Interrupted) and skips the rest.
    int Tick(const std::atomic<bool>& shuttingDown);

private:
    JobStore& store_;
    JobActions& actions_;
    Log& log_;
    Clock clock_;
};

} // namespace provider::jobs
