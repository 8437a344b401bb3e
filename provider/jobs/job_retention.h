#pragma once

// Which backup files of a job have outlived the retention period. Files form chains (a full
// backup and the incremental ones after it); a chain goes only as a whole, only when its
// newest file is older than the period, and never the newest chain, so that a newer complete
// backup always remains.

#include "provider/jobs/job_store.h"

#include <cstdint>
#include <vector>

namespace provider::jobs {

/// `records`: the files of one repository, oldest first. `now` in seconds since the epoch.
std::vector<BackupRecord> ExpiredBackups(const std::vector<BackupRecord>& records, std::int64_t now,
                                         std::uint32_t retentionDays);

} // namespace provider::jobs
