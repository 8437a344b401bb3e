/*
 * Validates job settings sent by callers. Each check reports only the first problem it finds. Job
 * and repository names reuse the repository folder-name rule. The backup directory is split on
 * either kind of slash, and its parts decide whether it is an acceptable network share or must
 * parse as a drive path.
 */
#include "provider/jobs/job_checks.h"

#include "platform/fs/drive_path.h"
#include "provider/svn/names.h"

#include <algorithm>
#include <set>

namespace provider::jobs {

namespace {

std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last part is pushed. An empty path yields
    // one empty part.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

std::string CheckJobName(std::string_view name) {
    // An empty name is caught here with a message of its own.
    if (name.empty()) return "The job name is empty.";
    const std::string why = svn::CheckRepositoryName(name);
    if (why.empty()) return {};
    return "Invalid job name '" + std::string(name) + "': " + why;
}

std::string CheckSchedule(const WeeklySchedule& schedule) {
    if (schedule.days.empty()) return "The schedule names no day of the week.";
    // Days are signed, so negative values are tested for. Hour and minute are unsigned, so only
    // their upper bounds need testing.
    std::set<std::int32_t> seen;
    for (const std::int32_t day : schedule.days) {
        if (day < 0 || day > 6) return "Day of week " + std::to_string(day) + " is not between 0 and 6.";
        // insert reports false when the day was already seen.
        if (!seen.insert(day).second) return "Day of week " + std::to_string(day) + " is listed twice.";
    }
    if (schedule.hour > 23) return "Hour " + std::to_string(schedule.hour) + " is not between 0 and 23.";
    if (schedule.minute > 59) return "Minute " + std::to_string(schedule.minute) + " is not between 0 and 59.";
    return {};
}

std::string CheckFullBackupSlot(const FullBackupSlot& slot) {
    // The slot's day is unsigned, so only the upper bound is tested.
    if (slot.day > 6) return "Day of week " + std::to_string(slot.day) + " is not between 0 and 6.";
    if (slot.hour > 23) return "Hour " + std::to_string(slot.hour) + " is not between 0 and 23.";
    if (slot.minute > 59) return "Minute " + std::to_string(slot.minute) + " is not between 0 and 59.";
    return {};
}

std::string CheckRetentionDays(std::uint32_t days) {
    if (days < 1 || days > 9999) return "The retention period must be 1 to 9999 days.";
    return {};
}

std::string CheckEncryptionMethod(std::uint32_t method) {
    // This relies on the methods being numbered 0 to kEncryptionAes256 with no gaps.
    if (method > kEncryptionAes256) return "Encryption method " + std::to_string(method) + " is not 0, 1 or 2.";
    return {};
}

std::string CheckRepositoryNames(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const auto& name : names) {
        // Only the first bad or repeated name is reported. A name's own sentence is returned as
        // the rule gives it.
        if (std::string why = svn::CheckRepositoryName(name); !why.empty()) return why;
        if (!seen.insert(name).second) return "The repository '" + name + "' is listed twice.";
    }
    return {};
}

std::string CheckBackupDirectory(std::string_view directory) {
    const std::string quoted = "'" + std::string(directory) + "'";
    if (directory.empty()) return "The backup directory is empty.";
    // Invalid UTF-8 and any byte below 0x20 are rejected before the path is split.
    if (!svn::IsValidUtf8(directory) ||
        std::any_of(directory.begin(), directory.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return "The backup directory " + quoted + " holds characters a path cannot carry.";
    }
    const auto parts = Components(directory);
    // A '.' or '..' part is refused anywhere, in network paths as well as drive paths.
    const bool dots = std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p == "." || p == ".."; });
    if (dots) return "The backup directory " + quoted + " must not contain '.' or '..'.";
    if (platform::IsNetworkPath(directory)) {
        // "\\host\share[\folder...]": parts are "", "", host, share, ...
        if (parts.size() < 4 || parts[2].empty() || parts[3].empty()) {
            return "The backup directory " + quoted + " names no share (\\\\server\\share\\folder).";
        }
        // A bare share with no folder, such as \\host\share, is accepted.
        return {};
    }
    // Whether anything else is accepted rests on ParseDrivePath alone.
    if (!platform::ParseDrivePath(directory)) {
        return "The backup directory " + quoted + " is neither a drive path (D:\\Backups) nor a network path "
               "(\\\\server\\share\\folder).";
    }
    return {};
}

} // namespace provider::jobs
