#pragma once

// The rows of the Security page as data: who has which level at a location, explicitly or
// inherited from the nearest enclosing location that names the account.

#include "manager/client/remote_records.h"

#include <functional>
#include <string>
#include <vector>

struct PermissionRow {
    enum Flags : unsigned { kExplicit = 0x1, kInherited = 0x2 };

    RemoteAccount account;
    RemoteAccessLevel explicitLevel = RemoteAccessLevel::NoAccess;
    RemoteAccessLevel inheritedLevel = RemoteAccessLevel::NoAccess;
    RemotePermissionLocation inheritedFrom;
    unsigned flags = 0;

    bool IsExplicit() const { return flags & kExplicit; }
    bool IsInherited() const { return flags & kInherited; }
};

/// The enclosing location of `location`; the global location for a repository root.
RemotePermissionLocation ParentLocation(const RemotePermissionLocation& location);

/// The rows of `location`: its explicit rules, then what each enclosing location up to the
/// global one adds, every account once. `rulesAt` reads the explicit rules of one location.
std::vector<PermissionRow> CollectPermissionRows(
    const RemotePermissionLocation& location,
    const std::function<std::vector<RemoteAccessRule>(const RemotePermissionLocation&)>& rulesAt);

/// "No Access", "Read Only" or "Read / Write".
std::string AccessLevelText(RemoteAccessLevel level);
/// The level the row grants: its explicit one, else its inherited one, else empty.
std::string EffectiveLevelText(const PermissionRow& row);
/// Where the effective level comes from, as one line of the row's tip; empty for none.
std::string LevelSourceText(const PermissionRow& row);
