/*
 * Keeps the delegation and supervisor settings in three database tables and checks account lists
 * before any write. Lists go through CanonicalSids first. Each write then replaces the stored rows
 * inside one database transaction, with a position column recording the given order so reads can
 * restore it. Rename, delete and copy keep the per-repository rows in step with the repository
 * handlers, always clearing the target first.
 */
#include "provider/auth/delegation_store.h"

#include "platform/accounts/sid.h"
#include "provider/core/provider_error.h"

#include <algorithm>

namespace provider::auth {

namespace {

// Any value that is not text, such as an SQL NULL, reads as an empty string.
std::string Text(const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return {};
}

} // namespace

std::vector<std::string> CanonicalSids(const std::string& parameter, const std::vector<std::string>& sids) {
    // The count is checked on the raw list, before duplicates are dropped, so 1001 entries fail
    // even if they would collapse to one.
    if (sids.size() > kMaxAccountList) {
        throw ProviderError::InvalidParameter(parameter, "more than " + std::to_string(kMaxAccountList) +
                                                             " accounts were given.");
    }
    std::vector<std::string> list;
    for (const std::string& text : sids) {
        const auto sid = platform::ParseSid(text);
        if (!sid) {
            // Long input is cut to its first 80 characters plus "..." in the message.
            const std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
            throw ProviderError(WBEM_E_INVALID_PARAMETER,
                                "The parameter '" + parameter + "' is invalid: '" + shown +
                                    "' is not a security identifier.",
                                "Accounts are given by security identifiers such as S-1-22-1-1000 (a user) or "
                                "S-1-22-2-1000 (a group).");
        }
        std::string canonical = sid->ToString();
        // Duplicates are judged by canonical form, so two texts with the same canonical form keep
        // only the first. The linear search makes this quadratic, bounded by kMaxAccountList.
        if (std::find(list.begin(), list.end(), canonical) == list.end()) list.push_back(std::move(canonical));
    }
    return list;
}

DelegationStore::DelegationStore(Database& db) : db_(db) {
    // Repository is the primary key, so each repository has at most one on/off row.
    db_.Execute("CREATE TABLE IF NOT EXISTS repository_delegation (repository TEXT PRIMARY KEY NOT NULL, "
                "enabled INTEGER NOT NULL)");
    // The (repository, sid) key forbids a manager appearing twice for one repository;
    // CanonicalSids has already removed duplicates, so Set's inserts do not hit it.
    db_.Execute("CREATE TABLE IF NOT EXISTS repository_delegation_managers (repository TEXT NOT NULL, "
                "position INTEGER NOT NULL, sid TEXT NOT NULL, PRIMARY KEY (repository, sid))");
    db_.Execute("CREATE TABLE IF NOT EXISTS repository_supervisors (position INTEGER NOT NULL, "
                "sid TEXT PRIMARY KEY NOT NULL)");
}

DelegationSettings DelegationStore::Get(const std::string& repository) {
    DelegationSettings settings;
    if (const auto enabled = db_.QueryValue("SELECT enabled FROM repository_delegation WHERE repository = ?",
                                            {repository})) {
        const auto* number = std::get_if<std::int64_t>(&*enabled);
        // A stored value that is not an integer reads as off.
        settings.enabled = number && *number != 0;
    }
    for (const auto& row : db_.Query("SELECT sid FROM repository_delegation_managers WHERE repository = ? "
                                     "ORDER BY position",
                                     {repository})) {
        settings.managers.push_back(Text(row[0]));
    }
    return settings;
}

void DelegationStore::Set(const std::string& repository, bool enabled, const std::vector<std::string>& managers) {
    // Checked before the transaction, so an invalid list throws with the stored settings
    // untouched.
    const std::vector<std::string> list = CanonicalSids("Managers", managers);
    db_.Transaction([&] {
        // Clearing first makes Set a full replacement, and the fresh positions 0, 1, 2 and on
        // follow the checked list's order.
        DeleteRepository(repository);
        db_.Execute("INSERT INTO repository_delegation (repository, enabled) VALUES (?, ?)",
                    {repository, std::int64_t{enabled ? 1 : 0}});
        std::int64_t position = 0;
        for (const auto& sid : list) {
            db_.Execute("INSERT INTO repository_delegation_managers (repository, position, sid) VALUES (?, ?, ?)",
                        {repository, position++, sid});
        }
    });
}

std::vector<std::pair<std::string, std::string>> DelegationStore::EnabledManagers() {
    std::vector<std::pair<std::string, std::string>> managers;
    // The join drops repositories whose delegation is off, and also managers of repositories that
    // have no on/off row.
    for (const auto& row : db_.Query("SELECT m.repository, m.sid FROM repository_delegation_managers m "
                                     "JOIN repository_delegation d ON d.repository = m.repository "
                                     "WHERE d.enabled != 0 ORDER BY m.repository, m.position")) {
        managers.emplace_back(Text(row[0]), Text(row[1]));
    }
    return managers;
}

std::vector<std::string> DelegationStore::Supervisors() {
    std::vector<std::string> sids;
    for (const auto& row : db_.Query("SELECT sid FROM repository_supervisors ORDER BY position")) {
        sids.push_back(Text(row[0]));
    }
    return sids;
}

void DelegationStore::SetSupervisors(const std::vector<std::string>& sids) {
    const std::vector<std::string> list = CanonicalSids("Supervisors", sids);
    db_.Transaction([&] {
        // Clears the whole table, so an empty list leaves no supervisors.
        db_.Execute("DELETE FROM repository_supervisors");
        std::int64_t position = 0;
        for (const auto& sid : list) {
            db_.Execute("INSERT INTO repository_supervisors (position, sid) VALUES (?, ?)", {position++, sid});
        }
    });
}

void DelegationStore::RenameRepository(const std::string& from, const std::string& to) {
    db_.Transaction([&] {
        // Removing `to` first keeps its old rows from sharing the repository key with the renamed
        // ones; when `from` has no settings, `to` ends with none.
        DeleteRepository(to);
        db_.Execute("UPDATE repository_delegation SET repository = ? WHERE repository = ?", {to, from});
        db_.Execute("UPDATE repository_delegation_managers SET repository = ? WHERE repository = ?", {to, from});
    });
}

void DelegationStore::DeleteRepository(const std::string& name) {
    db_.Transaction([&] {
        db_.Execute("DELETE FROM repository_delegation WHERE repository = ?", {name});
        db_.Execute("DELETE FROM repository_delegation_managers WHERE repository = ?", {name});
    });
}

void DelegationStore::CopyRepository(const std::string& from, const std::string& to) {
    db_.Transaction([&] {
        DeleteRepository(to);
        // When `from` has no row, nothing is inserted and `to` is left without settings, which Get
        // reads as off with no managers.
        db_.Execute("INSERT INTO repository_delegation (repository, enabled) SELECT ?, enabled FROM "
                    "repository_delegation WHERE repository = ?",
                    {to, from});
        db_.Execute("INSERT INTO repository_delegation_managers (repository, position, sid) SELECT ?, position, sid "
                    "FROM repository_delegation_managers WHERE repository = ?",
                    {to, from});
    });
}

} // namespace provider::auth
