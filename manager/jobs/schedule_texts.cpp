/*
 * Turns job schedules, backup policies and encryption method numbers into the texts of the job
 * summaries, with "\r\n" line ends. DayName and TimeText produce the single pieces. DayListText
 * and BackupScheduleLine combine them, and BackupJobSummary and VerifyJobSummary build the whole
 * multi-line texts from those. TimeText raises through FormatTime, so any summary that contains a
 * time fails as a whole instead of returning a partial text.
 */
#include "manager/jobs/schedule_texts.h"

#include "manager/client/datetime.h"
#include "manager/client/display_format.h"
#include "manager/client/text_lists.h"
#include "platform/base/text_format.h"

#include <array>
#include <limits>

namespace {

// With `all` set the names are ignored and one line stands for every repository. Otherwise each
// name gets its own "- name" line, so an empty list gives an empty string.
std::string RepositoryListText(bool all, const std::vector<std::string>& names) {
    if (all) return "- All repositories\r\n";
    std::string text;
    for (const std::string& name : names) text += platform::Format("- %s\r\n", name.c_str());
    return text;
}

} // namespace

std::string DayName(std::uint32_t day) {
    static const std::array<const char*, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
    // Any value of 7 or more gives an empty string rather than failing, and DayListText passes
    // that on as an empty name.
    return day < names.size() ? names[day] : std::string();
}

std::string TimeText(std::uint32_t hour, std::uint32_t minute) {
    // Out-of-range values become an invalid time of day, which FormatTime refuses.
    constexpr std::uint32_t kInvalid = std::numeric_limits<std::uint16_t>::max();
    // Only hour and minute are filled in; the date and seconds fields stay zero, and
    // TIME_NOSECONDS keeps seconds out of the text.
    SYSTEMTIME time{};
    // Example: hour 24 is not below 24, so wHour becomes 65535 and FormatTime refuses it, while
    // hour 18 and minute 5 pass through unchanged. kInvalid fits 16 bits, so the cast loses
    // nothing.
    time.wHour = static_cast<std::uint16_t>(hour < 24 ? hour : kInvalid);
    time.wMinute = static_cast<std::uint16_t>(minute < 60 ? minute : kInvalid);
    return FormatTime(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr);
}

std::string DayListText(const std::vector<std::uint32_t>& days) {
    std::vector<std::string> names;
    names.reserve(days.size());
    for (std::uint32_t day : days) names.push_back(DayName(day));
    // The names follow the order of `days` as given; this function neither sorts nor drops
    // duplicates.
    return JoinNatural(names);
}

std::string EncryptionMethodName(std::uint32_t method) {
    switch (method) {
    case 0: return "None";
    case 1: return "AES-128";
    case 2: return "AES-256";
    default: return "Unknown";
    }
}

std::string BackupScheduleLine(const RemoteJobSchedule& schedule, const RemoteBackupPolicy& policy) {
    const std::string time = TimeText(schedule.hour, schedule.minute);
    const std::string days = DayListText(schedule.daysOfWeek);
    // Only the incremental kind reads the policy's full-backup day and time. Any other kind gets
    // the plain weekly line, so its slot fields are never formatted and cannot raise.
    if (policy.kind == RemoteBackupPolicy::kIncremental) {
        return platform::Format("Backup schedule: Incremental backup at %s on every %s, full backup every %s at %s\r\n",
                                time.c_str(), days.c_str(), DayName(policy.fullBackupDayOfWeek).c_str(),
                                TimeText(policy.fullBackupHour, policy.fullBackupMinute).c_str());
    }
    return platform::Format("Backup schedule: Weekly at %s on %s\r\n", time.c_str(), days.c_str());
}

// The parts are appended in order, so a TimeText failure inside BackupScheduleLine raises out of
// this function before any text is returned.
std::string BackupJobSummary(const RemoteNewBackupJob& job) {
    const bool incremental = job.policy.kind == RemoteBackupPolicy::kIncremental;
    std::string text = "Job type: Backup\r\n\r\n";
    text += platform::Format("Job name: %s\r\n\r\n", job.name.c_str());
    text += "Backup settings:\r\n";
    text += platform::Format("  Destination:\t%s\r\n", job.backupDirectory.c_str());
    text += incremental ? "  Backup type:\tIncremental\r\n" : "  Backup type:\tFull\r\n";
    text += platform::Format("  Retention policy:\tKeep backups for %u days\r\n", job.retentionDays);
    text += platform::Format("  Encryption:\t%s\r\n", EncryptionMethodName(job.encryptionMethod).c_str());
    text += "\r\n";
    text += BackupScheduleLine(job.schedule, job.policy);
    text += "\r\n";
    text += "Repositories to backup:\r\n";
    text += RepositoryListText(job.backupAllRepositories, job.repositoryNames);
    return text;
}

std::string VerifyJobSummary(const std::string& name, const RemoteJobSchedule& schedule, bool all,
                             const std::vector<std::string>& repositoryNames) {
    // Unlike the backup summary, the schedule is written inline, and the repository lines close
    // the text with no blank line after them.
    return platform::Format("Job type: Verify\r\n\r\nJob name: %s\r\n\r\nSchedule: Weekly at %s on %s\r\n\r\n"
                            "Repositories to verify:\r\n%s",
                            name.c_str(), TimeText(schedule.hour, schedule.minute).c_str(),
                            DayListText(schedule.daysOfWeek).c_str(),
                            RepositoryListText(all, repositoryNames).c_str());
}
