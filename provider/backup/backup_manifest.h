#pragma once

// The JSON entries at the start of a backup archive: "manifest.json" (what the file holds and
// which file comes before it in its chain) and "settings.json" (the server's settings of the
// repository: access rules of every authorization set, active set, delegation).

#include "provider/auth/account_store.h"
#include "provider/auth/delegation_store.h"
#include "provider/backup/backup_engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace provider::backup {

inline constexpr char kManifestEntry[] = "manifest.json";
inline constexpr char kSettingsEntry[] = "settings.json";
/// The hot copy of a full backup, and the hooks and configuration of an incremental one.
inline constexpr char kRepositoryEntry[] = "repository";
/// The revisions of an incremental backup.
inline constexpr char kDumpEntry[] = "revisions.dump";

struct Manifest {
    BackupDescription description;
    /// Random, names this file in the chain.
    std::string id;
    /// The full backup that starts the chain (its own name for a full backup).
    std::string chainStart;
    /// Of the previous file (incremental backups only).
    std::string previousId;
    std::string previousSha256;
};

std::string ManifestText(const Manifest& manifest);
/// Throws ProviderError calling the file `name` damaged when the text is no manifest; a newer
/// format is refused as such.
Manifest ParseManifest(const std::string& text, const std::string& name);

struct RuleLocation {
    std::uint32_t authorizationSet = 1;
    std::string path;
    std::vector<auth::AccessRule> rules;
};

struct RepositorySettings {
    std::uint32_t activeSet = 0;
    std::vector<RuleLocation> locations;
    auth::DelegationSettings delegation;
};

RepositorySettings ReadSettings(Database& db, const std::filesystem::path& conf, const std::string& repository);
/// Gives `repository` the settings inside `accounts.Update`. Rules for users or groups this
/// server does not have are left out; their names are returned.
std::vector<std::string> ApplySettings(Database& db, auth::AccountStore& accounts, const std::string& repository,
                                       const RepositorySettings& settings);

std::string SettingsText(const RepositorySettings& settings);
RepositorySettings ParseSettings(const std::string& text, const std::string& name);

} // namespace provider::backup
