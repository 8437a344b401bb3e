/*
 * Keeps a repository's rules of authorization set auth::kDefaultAuthorizationSet as a versioned
 * JSON text in a property of revision 0, and makes a slave's copy of that set match the text.
 * Publishing gathers the current rules per path with CurrentRules, encodes them and writes the
 * property. Adopting reads the property, decodes it, maps each account to this server's spelling
 * through LocalAccount, then compares with CurrentRules and writes only the paths that differ, all
 * inside one store.Update call. A text that fails any decoding check is rejected whole, so
 * adopting then changes nothing.
 */
#include "provider/replication/shared_rules.h"

#include "provider/core/provider_error.h"
#include "provider/svn/revision_properties.h"
#include "provider/web/web_access.h"

#include <nlohmann/json.hpp>

namespace provider::replication {

namespace {

using Json = nlohmann::json;

// Counts rule entries across all paths, not paths: the 100,001st entry anywhere makes the whole
// text undecodable.
constexpr std::size_t kMaxRules = 100000;
// Decoding needs exactly this value; a missing "version" reads as 0 and is rejected like any other
// number.
constexpr int kFormatVersion = 1;

// Must stay the inverse of KindOf so that a decoded encoding keeps each account's kind; a value
// outside the four listed kinds is written as "everyone".
std::string KindText(auth::AccountKind kind) {
    switch (kind) {
    case auth::AccountKind::Everyone: return "everyone";
    case auth::AccountKind::User: return "user";
    case auth::AccountKind::Group: return "group";
    case auth::AccountKind::WindowsAccount: return "account";
    }
    return "everyone";
}

// Any spelling not written by KindText yields nothing, which rejects the whole text.
std::optional<auth::AccountKind> KindOf(const std::string& text) {
    if (text == "everyone") return auth::AccountKind::Everyone;
    if (text == "user") return auth::AccountKind::User;
    if (text == "group") return auth::AccountKind::Group;
    if (text == "account") return auth::AccountKind::WindowsAccount;
    return std::nullopt;
}

// The account as this server knows it (its spelling), or nothing when it has no such account.
std::optional<auth::Account> LocalAccount(auth::AccountStore& store, const auth::Account& account) {
    // Users and groups are looked up in the store, and an empty name from the lookup means this
    // server lacks the account; every other kind passes through unchanged.
    switch (account.kind) {
    case auth::AccountKind::User: {
        std::string name = store.FindUser(account.name);
        if (name.empty()) return std::nullopt;
        return auth::Account{account.kind, std::move(name)};
    }
    case auth::AccountKind::Group: {
        std::string name = store.FindGroup(account.name);
        if (name.empty()) return std::nullopt;
        return auth::Account{account.kind, std::move(name)};
    }
    default: return account;
    }
}

// Only paths the store reports as having rules appear, so a path without rules is absent rather
// than mapped to an empty list; AdoptSharedRules relies on this when it compares maps.
SharedRules CurrentRules(auth::AccountStore& store, const std::string& repository) {
    SharedRules rules;
    for (const std::string& path : store.PathsWithRules(repository, auth::kDefaultAuthorizationSet)) {
        rules[path] = store.GetRules({repository, path}, auth::kDefaultAuthorizationSet);
    }
    return rules;
}

} // namespace

// The JSON object orders its keys, so paths come out sorted, and each rule becomes {"kind",
// "name", "level"}.
std::string EncodeSharedRules(const SharedRules& rules) {
    Json paths = Json::object();
    for (const auto& [path, list] : rules) {
        Json entries = Json::array();
        for (const auth::AccessRule& rule : list) {
            entries.push_back({{"kind", KindText(rule.account.kind)}, {"name", rule.account.name}, {"level", rule.level}});
        }
        paths[path] = std::move(entries);
    }
    return Json{{"version", kFormatVersion}, {"paths", std::move(paths)}}.dump();
}

std::optional<SharedRules> DecodeSharedRules(std::string_view text) {
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
    // is_object check below.
    const Json object = Json::parse(text, nullptr, false);
    if (!object.is_object() || object.value("version", 0) != kFormatVersion) return std::nullopt;
    const auto paths = object.find("paths");
    if (paths == object.end() || !paths->is_object()) return std::nullopt;
    SharedRules rules;
    std::size_t count = 0;
    for (const auto& [path, entries] : paths->items()) {
        // Each path must start with '/', and its rules must be an array; an empty array still adds
        // the path with no rules.
        if (path.empty() || path[0] != '/' || !entries.is_array()) return std::nullopt;
        auto& list = rules[path];
        for (const Json& entry : entries) {
            if (++count > kMaxRules || !entry.is_object()) return std::nullopt;
            const auto kind = KindOf(entry.value("kind", std::string()));
            const Json& name = entry.value("name", Json());
            const Json& level = entry.value("level", Json());
            // Negative or fractional levels fail is_number_unsigned; a level above
            // auth::kMaxAccessLevel is rejected before it is narrowed.
            if (!kind || !name.is_string() || !level.is_number_unsigned() || level.get<std::uint64_t>() > auth::kMaxAccessLevel) {
                return std::nullopt;
            }
            list.push_back({{*kind, name.get<std::string>()}, level.get<std::uint32_t>()});
        }
    }
    return rules;
}

void PublishSharedRules(auth::AccountStore& store, const std::string& repository, const std::filesystem::path& folder,
                        const std::optional<AccountIdentity>& identity) {
    SetRevisionPropertyAs(identity, folder, 0, kSharedRulesProperty, EncodeSharedRules(CurrentRules(store, repository)));
}

void PublishSharedRulesOfServer(auth::AccountStore& store, const std::string& repository,
                                const std::filesystem::path& folder) {
    std::optional<AccountIdentity> identity;
    // With a worker account the property is written under its uid and gid; otherwise the identity
    // stays empty.
    if (const auto account = WorkerAccount()) identity = AccountIdentity{account->uid, account->gid};
    try {
        PublishSharedRules(store, repository, folder, identity);
    } catch (const svn::Failure& failure) {
        throw ProviderError(WBEM_E_FAILED,
                            "The shared permissions of '" + repository + "' cannot be passed on to its slaves: " +
                                failure.what(),
                            failure.Details());
    }
}

std::vector<std::string> AdoptSharedRules(auth::AccountStore& store, const std::string& repository,
                                          const std::filesystem::path& folder) {
    // No property, or a text that does not decode, returns an empty list and leaves the store as
    // it is.
    const std::optional<std::string> text = svn::GetRevisionProperty(folder, 0, kSharedRulesProperty);
    if (!text) return {};
    const std::optional<SharedRules> published = DecodeSharedRules(*text);
    if (!published) return {};

    std::vector<std::string> missing;
    SharedRules wanted;
    for (const auto& [path, list] : *published) {
        auto& rules = wanted[path];
        for (const auth::AccessRule& rule : list) {
            if (const auto account = LocalAccount(store, rule.account)) {
                rules.push_back({*account, rule.level});
            } else {
                missing.push_back(KindText(rule.account.kind) + " '" + rule.account.name + "' at " + path);
            }
        }
        // A path whose accounts are all missing here is dropped, so it compares like a path
        // without rules.
        if (rules.empty()) wanted.erase(path);
    }
    const SharedRules current = CurrentRules(store, repository);
    // Equal maps skip store.Update entirely; the missing accounts are still reported.
    if (current == wanted) return missing;
    store.Update([&] {
        // Paths no longer published are cleared with an empty rule list first; then new or changed
        // paths are set, and unchanged ones are not written.
        for (const auto& [path, rules] : current) {
            if (!wanted.count(path)) store.SetRules({repository, path}, auth::kDefaultAuthorizationSet, {});
        }
        for (const auto& [path, rules] : wanted) {
            const auto existing = current.find(path);
            if (existing == current.end() || existing->second != rules) {
                store.SetRules({repository, path}, auth::kDefaultAuthorizationSet, rules);
            }
        }
    });
    return missing;
}

} // namespace provider::replication
