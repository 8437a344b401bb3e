/*
 * Serialises and parses the two JSON entries of a backup archive, and moves repository settings
 * between the account store and their text form. ManifestText and ParseManifest are inverses, as
 * are SettingsText and ParseSettings. Every json exception, including the range checks of Whole,
 * becomes a DamagedBackup naming the file. ReadSettings gathers the rules of authorization sets 1
 * to 3 at backup time, and ApplySettings writes them back on restore, dropping rules for accounts
 * this server lacks.
 */
#include "provider/backup/backup_manifest.h"

#include "provider/backup/sealed_stream.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace provider::backup {

namespace {

using nlohmann::json;

// The format number written. A file with a higher number is refused; an equal or lower one is
// read.
constexpr int kFormat = 1;
constexpr std::uint32_t kAuthorizationSets = 3;

// A whole number that fits T. json::get<T> would silently truncate a fraction or wrap a value
// out of range (a float out of range is even undefined), so a damaged file could pass as another.
template <typename T> T Whole(const json& value) {
    // Example: for T = uint32_t, 4294967296 fails in_range, and 2.5 or a string reaches the throw.
    // A damaged field therefore fails the parse instead of becoming a different number.
    if (value.is_number_unsigned()) {
        if (const auto n = value.get<std::uint64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
        if (const auto n = value.get<std::int64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
    }
    // Thrown as a json exception so the callers' catch reports it as DamagedBackup, like any other
    // malformed field.
    throw json::other_error::create(501, std::string("a whole number in range was expected, found ") + value.type_name(), nullptr);
}

} // namespace

std::string ManifestText(const Manifest& m) {
    const BackupDescription& d = m.description;
    json text{{"format", kFormat},
              {"kind", d.incremental ? "incremental" : "full"},
              {"repository", d.repositoryName},
              {"uuid", d.uuid},
              {"type", d.type},
              {"firstRevision", d.firstRevision},
              {"youngestRevision", d.youngest},
              {"created", d.created},
              {"id", m.id},
              {"chainStart", m.chainStart}};
    // Only incremental manifests carry "previous"; restore uses it to find and check the file
    // before this one.
    if (d.incremental) text["previous"] = {{"file", d.previous}, {"id", m.previousId}, {"sha256", m.previousSha256}};
    return text.dump(2);
}

Manifest ParseManifest(const std::string& text, const std::string& name) {
    Manifest m;
    try {
        const json value = json::parse(text);
        // Format is checked before any other field, so a newer file is reported as newer rather
        // than damaged. Its ProviderError is no json exception and passes through the catch.
        if (Whole<std::int64_t>(value.at("format")) > kFormat) {
            throw ProviderError(WBEM_E_FAILED,
                                "The backup file '" + name + "' was written by a newer version of the server.");
        }
        BackupDescription& d = m.description;
        const std::string kind = value.at("kind").get<std::string>();
        // Any other kind is rejected instead of being read as full.
        if (kind != "full" && kind != "incremental") throw json::other_error::create(501, "unknown kind", nullptr);
        d.incremental = kind == "incremental";
        d.repositoryName = value.at("repository").get<std::string>();
        d.uuid = value.at("uuid").get<std::string>();
        d.type = Whole<std::uint32_t>(value.at("type"));
        d.firstRevision = Whole<std::uint64_t>(value.at("firstRevision"));
        d.youngest = Whole<std::uint64_t>(value.at("youngestRevision"));
        d.created = Whole<std::int64_t>(value.at("created"));
        m.id = value.at("id").get<std::string>();
        m.chainStart = value.at("chainStart").get<std::string>();
        // A full manifest's "previous" is ignored, leaving the three fields empty.
        if (d.incremental) {
            const json& previous = value.at("previous");
            d.previous = previous.at("file").get<std::string>();
            m.previousId = previous.at("id").get<std::string>();
            m.previousSha256 = previous.at("sha256").get<std::string>();
        }
    } catch (const json::exception& error) {
        throw DamagedBackup(name, std::string("The manifest cannot be read: ") + error.what());
    }
    return m;
}

RepositorySettings ReadSettings(Database& db, const std::filesystem::path& conf, const std::string& repository) {
    RepositorySettings settings;
    auth::AccountStore accounts(db, conf);
    settings.activeSet = accounts.ActiveAuthorizationSet(repository);
    for (std::uint32_t set = 1; set <= kAuthorizationSets; ++set) {
        for (const auto& path : accounts.PathsWithRules(repository, set)) {
            // Each path with rules becomes one location tagged with its set, so a path appears
            // once for each set that has rules for it.
            settings.locations.push_back({set, path, accounts.GetRules({repository, path}, set)});
        }
    }
    settings.delegation = auth::DelegationStore(db).Get(repository);
    return settings;
}

std::vector<std::string> ApplySettings(Database& db, auth::AccountStore& accounts, const std::string& repository,
                                       const RepositorySettings& settings) {
    std::vector<std::string> missing;
    for (const auto& location : settings.locations) {
        std::vector<auth::AccessRule> rules;
        for (const auto& rule : location.rules) {
            const bool user = rule.account.kind == auth::AccountKind::User;
            const bool group = rule.account.kind == auth::AccountKind::Group;
            // Only user and group rules are looked up; rules of any other account kind are kept as
            // they are.
            if ((user && accounts.FindUser(rule.account.name).empty()) ||
                (group && accounts.FindGroup(rule.account.name).empty())) {
                // A name is pushed once per dropped rule, so it can appear several times in the
                // result.
                missing.push_back(rule.account.name);
                continue;
            }
            rules.push_back(rule);
        }
        // Rules are set even when every rule was dropped, leaving the location an empty list.
        accounts.SetRules({repository, location.path}, location.authorizationSet, rules);
    }
    // Active set 0 means none was recorded, and the server's current active set is left as it is.
    if (settings.activeSet != 0) accounts.SetActiveAuthorizationSet(repository, settings.activeSet);
    // Delegation is written only when it is enabled or has managers, so an empty setting leaves
    // the server's current delegation unchanged.
    if (settings.delegation.enabled || !settings.delegation.managers.empty()) {
        auth::DelegationStore(db).Set(repository, settings.delegation.enabled, settings.delegation.managers);
    }
    return missing;
}

std::string SettingsText(const RepositorySettings& settings) {
    json locations = json::array();
    for (const auto& location : settings.locations) {
        json rules = json::array();
        for (const auto& rule : location.rules) {
            rules.push_back({{"kind", static_cast<std::uint32_t>(rule.account.kind)},
                             {"name", rule.account.name},
                             {"level", rule.level}});
        }
        locations.push_back({{"set", location.authorizationSet}, {"path", location.path}, {"rules", rules}});
    }
    return json{{"activeAuthorizationSet", settings.activeSet},
                {"accessRules", locations},
                {"delegation", {{"enabled", settings.delegation.enabled}, {"managers", settings.delegation.managers}}}}
        .dump(2);
}

RepositorySettings ParseSettings(const std::string& text, const std::string& name) {
    RepositorySettings settings;
    try {
        const json value = json::parse(text);
        settings.activeSet = Whole<std::uint32_t>(value.at("activeAuthorizationSet"));
        for (const auto& location : value.at("accessRules")) {
            RuleLocation parsed{Whole<std::uint32_t>(location.at("set")), location.at("path").get<std::string>(), {}};
            for (const auto& rule : location.at("rules")) {
                const auto kind = Whole<std::uint32_t>(rule.at("kind"));
                // Kinds above WindowsAccount are rejected before the cast, so no out-of-range enum
                // value is produced.
                if (kind > static_cast<std::uint32_t>(auth::AccountKind::WindowsAccount)) {
                    throw json::other_error::create(501, "unknown account kind", nullptr);
                }
                parsed.rules.push_back({{static_cast<auth::AccountKind>(kind), rule.at("name").get<std::string>()},
                                        Whole<std::uint32_t>(rule.at("level"))});
            }
            settings.locations.push_back(std::move(parsed));
        }
        const json& delegation = value.at("delegation");
        settings.delegation.enabled = delegation.at("enabled").get<bool>();
        // A non-boolean "enabled" or a managers value that is not a list of strings throws a json
        // type error, which the catch reports as damage.
        settings.delegation.managers = delegation.at("managers").get<std::vector<std::string>>();
    } catch (const json::exception& error) {
        throw DamagedBackup(name, std::string("The repository settings cannot be read: ") + error.what());
    }
    return settings;
}

} // namespace provider::backup
