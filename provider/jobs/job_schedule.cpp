/*
 * Converts wall-clock times into local minutes and finds a weekly timetable's slots around a given
 * minute. DueAt combines these to tell the scheduler whether a job's regular or full-backup slot
 * has come since its handled minute. Day and weekday arithmetic uses floor division, so minutes
 * before 1970 still land on the right day.
 */
#include "provider/jobs/job_schedule.h"

#include <algorithm>
#include <ctime>

namespace provider::jobs {

namespace {

// Rounds toward negative infinity instead of toward zero: FloorDiv(-1, 1440) is 0 - 1 = -1, so the
// minute before 1970 falls on day -1.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool HasDay(const WeeklySchedule& schedule, std::uint32_t day) {
    return std::find(schedule.days.begin(), schedule.days.end(), static_cast<std::int32_t>(day)) != schedule.days.end();
}

} // namespace

LocalMinute LocalMinuteOf(std::int64_t day, std::uint32_t hour, std::uint32_t minute) {
    return day * kMinutesPerDay + hour * 60 + minute;
}

// Minute 0 is day 0, giving (0 + 7 + 4) % 7 = 4, Thursday; minute -1 is day -1, giving (-1 % 7 + 7
// + 4) % 7 = 3, Wednesday.
std::uint32_t DayOfWeek(LocalMinute minute) {
    // 1970-01-01 was a Thursday.
    return static_cast<std::uint32_t>((FloorDiv(minute, kMinutesPerDay) % 7 + 7 + 4) % 7);
}

LocalMinute ToLocalMinute(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // The minute is rebuilt from the local calendar fields, not from the seconds, which is what
    // keeps every day at 1440 local minutes across clock changes.
    localtime_r(&seconds, &local);
    const std::int64_t day = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                           static_cast<unsigned>(local.tm_mday));
    return LocalMinuteOf(day, static_cast<std::uint32_t>(local.tm_hour), static_cast<std::uint32_t>(local.tm_min));
}

std::optional<LocalMinute> LatestSlot(const WeeklySchedule& schedule, LocalMinute now) {
    const std::int64_t today = FloorDiv(now, kMinutesPerDay);
    // Tries today and the seven days before it: when today's slot is still after now, the same
    // weekday one week back is the latest. Weekday values outside 0 to 6 never match.
    for (std::int64_t day = today; day > today - 8; --day) {
        const LocalMinute slot = LocalMinuteOf(day, schedule.hour, schedule.minute);
        if (slot <= now && HasDay(schedule, DayOfWeek(slot))) return slot;
    }
    return std::nullopt;
}

std::optional<LocalMinute> NextSlot(const WeeklySchedule& schedule, LocalMinute now) {
    const std::int64_t today = FloorDiv(now, kMinutesPerDay);
    for (std::int64_t day = today; day < today + 8; ++day) {
        const LocalMinute slot = LocalMinuteOf(day, schedule.hour, schedule.minute);
        if (slot > now && HasDay(schedule, DayOfWeek(slot))) return slot;
    }
    return std::nullopt;
}

// The full-backup slot is checked first, so a window holding both slots yields a full backup run.
DueRun DueAt(const Job& job, LocalMinute handled, LocalMinute now) {
    if (job.kind == JobKind::Backup && job.incremental) {
        const WeeklySchedule full{{static_cast<std::int32_t>(job.incremental->day)}, job.incremental->hour,
                                  job.incremental->minute};
        if (const auto slot = LatestSlot(full, now); slot && *slot > handled) return DueRun::FullBackup;
    }
    if (const auto slot = LatestSlot(job.schedule, now); slot && *slot > handled) return DueRun::Run;
    return DueRun::None;
}

} // namespace provider::jobs
