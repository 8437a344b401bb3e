/*
 * Reads and writes the console's per-user registry settings through SettingsKey, which opens the
 * key afresh on every call. Recent servers are separate REG_QWORD values, one per name, ordered by
 * the tick count they hold. The master-server list is a single multi-string kept in stored order.
 * The update-check switch is one DWORD read with a default of 0.
 */
#include "manager/client/user_settings.h"

#include "manager/client/compare.h"
#include "manager/client/exception.h"
#include "manager/client/settings_key.h"
#include "platform/registry/value_data.h"

#include <algorithm>

using platform::registry::Hive;

namespace {

constexpr const char* kRecentServersKeyPath = "Software\\Tessaro\\Tessaro Server\\RecentlyUsedServers";
constexpr const char* kRecentHalyxServers = "RecentHalyxServers";

} // namespace

std::vector<RecentServer> ListRecentServers() {
    const auto settings = SettingsKey::OpenForRead(Hive::CurrentUser, kRecentServersKeyPath);
    std::vector<RecentServer> servers;
    // A missing key is not an error, so the empty list is returned before any enumeration is
    // tried.
    if (!settings.Exists()) return servers;
    std::vector<platform::registry::Value> values;
    if (const auto error = settings.key().Values(values))
        throw Win32Exception(error, "Cannot get registry max value's name and data length");
    for (auto& value : values) {
        std::uint64_t ticks = 0;
        // A value of another type, or one that DecodeQword rejects, is skipped, so one bad entry
        // does not fail the whole list.
        if (value.type != REG_QWORD || platform::registry::DecodeQword(value.data, ticks) != ERROR_SUCCESS) continue;
        servers.push_back({std::move(value.name), FILETIME{ticks}});
    }
    // A stable sort with a greater-than comparison puts the newest first, and equal ticks keep the
    // enumeration order: ticks 5, 9, 5 for A, B, C give B, A, C.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const RecentServer& a, const RecentServer& b) { return a.lastUse > b.lastUse; });
    return servers;
}

void RecordRecentServer(std::string_view name, FILETIME time) {
    // An empty name would address the key's default value, which is no server.
    if (name.empty()) SettingsKey::FailWrite(ERROR_INVALID_NAME);
    SettingsKey::CreateForWrite(Hive::CurrentUser, kRecentServersKeyPath).WriteQword(name, time.ticks);
}

std::vector<std::string> ListRecentHalyxServers() {
    try {
        // A missing value gives an empty list through value_or, and any Exception, such as an
        // unreadable key, also gives an empty list.
        return SettingsKey::OpenForRead(Hive::CurrentUser, kUserSettingsKeyPath)
            .ReadMultiString(kRecentHalyxServers)
            .value_or(std::vector<std::string>{});
    } catch (const Exception&) {
        return {};
    }
}

void AddRecentHalyxServer(std::string_view name) noexcept {
    if (name.empty()) return;
    try {
        auto list = SettingsKey::OpenForRead(Hive::CurrentUser, kUserSettingsKeyPath)
                        .ReadMultiString(kRecentHalyxServers)
                        .value_or(std::vector<std::string>{});
        // Every entry matching ignoring case is removed before the append, so each name appears
        // once, at the end: [alpha, Beta] plus "beta" becomes [alpha, beta].
        std::erase_if(list, [name](const std::string& entry) { return CompareText(entry, name, true) == 0; });
        list.emplace_back(name);
        // Created when missing: a user who has never connected to a named server has no key yet,
        // and the list would otherwise never be kept.
        SettingsKey::CreateForWrite(Hive::CurrentUser, kUserSettingsKeyPath).WriteMultiString(kRecentHalyxServers, list);
    } catch (...) {
    }
}

bool IsUpdateCheckDisabled() {
    // A missing key or value reads as 0, which leaves the update check enabled.
    return SettingsKey::OpenForRead(Hive::CurrentUser, kUserSettingsKeyPath).ReadDword("DisableUpdateCheck").value_or(0) != 0;
}
