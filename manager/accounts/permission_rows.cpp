/*
 * Builds the Security page's rows by walking from a location up through each enclosing location to
 * the global one, asking the rulesAt callback for the explicit rules at every level.
 * ParentLocation defines that chain. The text helpers turn a finished row into the level and
 * source strings shown in the list and its tips.
 */
#include "manager/accounts/permission_rows.h"

#include "platform/base/text_format.h"

#include <map>
#include <utility>

// Example chain: {"repo", "/a/b"} gives {"repo", "/a"}, then {"repo", "/"}, then the global {}. A
// path with no slash also yields the global location.
RemotePermissionLocation ParentLocation(const RemotePermissionLocation& location) {
    // Tested before rfind: the root "/" has its slash at 0 and would otherwise map back to itself.
    if (!location.repository.empty() && location.path == "/") return {};
    const std::size_t slash = location.path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return {location.repository, "/"};
    return {location.repository, location.path.substr(0, slash)};
}

std::vector<PermissionRow> CollectPermissionRows(
    const RemotePermissionLocation& location,
    const std::function<std::vector<RemoteAccessRule>(const RemotePermissionLocation&)>& rulesAt) {
    std::vector<PermissionRow> rows;
    // Where each account's row is: locations may name thousands of accounts.
    std::map<std::pair<RemoteAccountKind, std::string>, std::size_t> index;
    RemotePermissionLocation level = location;
    // first is true only for the starting location. Its rules become explicit; every later level
    // supplies only inherited levels.
    for (bool first = true;; first = false) {
        for (const RemoteAccessRule& rule : rulesAt(level)) {
            // On first sight the key is stored with the index the new row is about to get.
            const auto [found, added] = index.try_emplace({rule.account.kind, rule.account.name}, rows.size());
            if (added) {
                PermissionRow row;
                row.account = rule.account;
                if (first) {
                    row.flags = PermissionRow::kExplicit;
                    row.explicitLevel = rule.accessLevel;
                } else {
                    row.flags = PermissionRow::kInherited;
                    row.inheritedLevel = rule.accessLevel;
                    row.inheritedFrom = level;
                }
                rows.push_back(row);
            } else if (PermissionRow& row = rows[found->second]; !first && !row.IsInherited()) {
                row.flags |= PermissionRow::kInherited;
                row.inheritedLevel = rule.accessLevel;
                row.inheritedFrom = level;
            }
        }
        // The global level is read last, then the walk ends.
        if (level.IsGlobal()) return rows;
        level = ParentLocation(level);
    }
}

std::string AccessLevelText(RemoteAccessLevel level) {
    switch (level) {
    case RemoteAccessLevel::NoAccess: return "No Access";
    case RemoteAccessLevel::ReadOnly: return "Read Only";
    case RemoteAccessLevel::ReadWrite: return "Read / Write";
    }
    // Reached for values outside the three enumerators.
    return {};
}

std::string EffectiveLevelText(const PermissionRow& row) {
    if (row.IsExplicit()) return AccessLevelText(row.explicitLevel);
    if (row.IsInherited()) return AccessLevelText(row.inheritedLevel);
    return {};
}

// Explicit wins over inherited, as in EffectiveLevelText.
std::string LevelSourceText(const PermissionRow& row) {
    if (row.IsExplicit()) return "Explicitly configured for this path";
    if (!row.IsInherited()) return {};
    if (row.inheritedFrom.IsGlobal()) return "Inherited global access rule";
    if (row.inheritedFrom.path == "/") return "Inherited from the repository root";
    return platform::Format("Inherited from '%s'", row.inheritedFrom.path.c_str());
}
