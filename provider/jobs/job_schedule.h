#pragma once

// The weekly timetable in the server's local wall-clock time. Times are counted in local
// minutes: minutes since 1970-01-01 00:00 of the local calendar, so a day always has 1440 of
// them whatever the clock changes do (a slot skipped by a change forward runs at the first
// minute after it; a slot repeated by a change back runs once).

#include "provider/jobs/job_definition.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace provider::jobs {

using LocalMinute = std::int64_t;

inline constexpr LocalMinute kMinutesPerDay = 24 * 60;

/// The local minute of `day` (days since 1970-01-01) at hour:minute.
LocalMinute LocalMinuteOf(std::int64_t day, std::uint32_t hour, std::uint32_t minute);
/// 0 Sunday ... 6 Saturday.
std::uint32_t DayOfWeek(LocalMinute minute);
/// The server's local time of `time`.
LocalMinute ToLocalMinute(std::chrono::system_clock::time_point time);

/// The latest minute at or before `now` on the timetable; nothing for an empty one.
std::optional<LocalMinute> LatestSlot(const WeeklySchedule& schedule, LocalMinute now);
/// The first minute after `now` on the timetable; nothing for an empty one.
std::optional<LocalMinute> NextSlot(const WeeklySchedule& schedule, LocalMinute now);

/// What a scheduled run of a job writes, when it is due.
enum class DueRun { None, Run, FullBackup };

/// Whether a slot of the job falls in (handled, now]: its timetable, and for incremental
/// backup jobs the weekly full-backup slot too (which makes it a full backup run). Slots before
/// `handled` are never made up for, so however long the service was away a job runs once.
DueRun DueAt(const Job& job, LocalMinute handled, LocalMinute now);

/// The time the scheduler reads; tests give it another.
using Clock = std::function<std::chrono::system_clock::time_point()>;

} // namespace provider::jobs
