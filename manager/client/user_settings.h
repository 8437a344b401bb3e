#pragma once

// The console's own per-user settings, kept under HKEY_CURRENT_USER\Software\Tessaro\Tessaro Server:
//   DisableUpdateCheck   REG_DWORD, non-zero turns the update check off (absent: 0)
//   RecentlyUsedServers  subkey, one REG_QWORD value per server: its last-use time as a FILETIME
//   RecentHalyxServers   REG_MULTI_SZ, master server names, oldest first
//
// Every operation opens and closes the key itself. Reading a key or value that does not exist
// gives the default; the failures carry the texts of registry_accessor.h.

#include "manager/client/datetime.h"

#include <string>
#include <string_view>
#include <vector>

/// The per-user key, below HKEY_CURRENT_USER.
inline constexpr const char* kUserSettingsKeyPath = "Software\\Tessaro\\Tessaro Server";

struct RecentServer {
    std::string name;
    FILETIME lastUse;

    friend bool operator==(const RecentServer&, const RecentServer&) = default;
};

/// The servers of `RecentlyUsedServers`, newest first (equal times keep the key's order). Values
/// of another type than REG_QWORD, or not 8 bytes long, are skipped. A missing key gives an
/// empty list.
/// Throws Win32Exception "Cannot open registry key HKEY_CURRENT_USER\..." when the key cannot be
/// opened for another reason, "Cannot get registry max value's name and data length" when its
/// values cannot be enumerated.
std::vector<RecentServer> ListRecentServers();

/// Sets the value named `name` under `RecentlyUsedServers` (created with its parents when
/// missing) to `time`, replacing any entry of that name in any case; the entry keeps the case it
/// was first stored with.
/// Throws Win32Exception "Cannot open registry key HKEY_CURRENT_USER\...\RecentlyUsedServers"
/// when the key cannot be created, "Cannot write registry value" when the value cannot be set
/// (ERROR_INVALID_NAME for an empty name or one the registry refuses).
void RecordRecentServer(std::string_view name, FILETIME time);

/// `RecentHalyxServers` in stored order; empty on any failure.
std::vector<std::string> ListRecentHalyxServers();

/// Moves `name` to the end of `RecentHalyxServers`: every entry equal to it ignoring case (in the
/// invariant collation) is removed and `name` appended. The key is created when missing. Nothing
/// is written when the stored list cannot be read (a value of another type stays as it is). Never
/// throws; an empty name is ignored.
void AddRecentHalyxServer(std::string_view name) noexcept;

/// Whether `DisableUpdateCheck` is non-zero; false when the key or value is missing.
/// Throws Win32Exception "Cannot open registry key HKEY_CURRENT_USER\Software\Tessaro\Tessaro
/// Server" or "Cannot read configuration parameter 'DisableUpdateCheck' from registry"
/// (ERROR_INVALID_DATA for a value of another type).
bool IsUpdateCheckDisabled();
