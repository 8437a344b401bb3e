#pragma once

// Checks of the values callers send for jobs. Each returns an empty string when the value is
// acceptable, else a sentence saying what is wrong with it.

#include "provider/jobs/job_definition.h"

#include <string>
#include <string_view>
#include <vector>

namespace provider::jobs {

/// Job names follow the rule of repository folder names (no \ / : * ? " < > |, no control
/// characters, no "." or "-" first, no "." or space last, no device names).
std::string CheckJobName(std::string_view name);
/// At least one day, each 0 to 6 and listed once; hour 0 to 23; minute 0 to 59.
std::string CheckSchedule(const WeeklySchedule& schedule);
std::string CheckFullBackupSlot(const FullBackupSlot& slot);
std::string CheckRetentionDays(std::uint32_t days);
std::string CheckEncryptionMethod(std::uint32_t method);
/// Names of repositories (they need not exist yet); none twice.
std::string CheckRepositoryNames(const std::vector<std::string>& names);
/// A drive path ("D:\Backups") or a network path ("\\host\share\folder"); no "." or ".." in
/// it, so that what the job writes stays where the caller said.
std::string CheckBackupDirectory(std::string_view directory);

} // namespace provider::jobs
