#pragma once

// How schedules, policies and encryption methods of backups and jobs are written out in the
// summaries and editors.

#include "manager/client/remote_jobs.h"

#include <cstdint>
#include <string>
#include <vector>

/// "Sunday" for 0 to "Saturday" for 6 (English, not localised); empty for any other value.
std::string DayName(std::uint32_t day);

/// hour:minute in the console user's locale time format without seconds ("6:00 PM", "18:00").
/// Raises an Exception "Cannot format time" (with the system error) for an hour above 23 or a
/// minute above 59, or when the locale cannot format times.
std::string TimeText(std::uint32_t hour, std::uint32_t minute);

/// The day names of `days` in their order, joined naturally ("Monday, Wednesday and Friday").
/// Values above 6 give empty names.
std::string DayListText(const std::vector<std::uint32_t>& days);

/// "None" for 0, "AES-128" for 1, "AES-256" for 2, "Unknown" otherwise.
std::string EncryptionMethodName(std::uint32_t method);

/// The summary line of a backup job's timetable, ending in "\r\n": the incremental form names the
/// weekly full-backup slot of `policy`, the full form only the schedule.
std::string BackupScheduleLine(const RemoteJobSchedule& schedule, const RemoteBackupPolicy& policy);

/// The whole summary text of a new backup job, as its wizard's last step shows it.
std::string BackupJobSummary(const RemoteNewBackupJob& job);

/// The whole summary text of a new verification job; `repositoryNames` is used only when not `all`.
std::string VerifyJobSummary(const std::string& name, const RemoteJobSchedule& schedule, bool all,
                             const std::vector<std::string>& repositoryNames);
