/*
 * Stores per-repository replication settings in two tables. One table holds a single on/off row
 * per repository. The other holds both replicator lists, told apart by a kind column and ordered
 * by a position column. Set validates both lists before opening a transaction, then clears and
 * rewrites the repository's rows. Get reads the rows back ordered by kind and position and splits
 * them into the two lists.
 */
#include "provider/auth/replication_store.h"

#include "provider/auth/delegation_store.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <cctype>

namespace provider::auth {

namespace {

// The kinds of rows in repository_replicators.
constexpr std::int64_t kAccountRow = 1;
// Accounts come before certificate names because Get orders rows by this kind.
constexpr std::int64_t kCertificateRow = 2;

bool IsReplicatorCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The range check comes first, so bytes above 0x7F are refused whatever the locale's isalnum
    // says.
    return u < 0x80 && (std::isalnum(u) || c == '-' || c == '.' || c == '_');
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Shown(const std::string& text) { return text.size() > 80 ? text.substr(0, 80) + "..." : text; }

} // namespace

std::vector<std::string> CheckedReplicatorNames(const std::string& parameter, const std::vector<std::string>& names) {
    if (names.size() > kMaxAccountList) {
        throw ProviderError::InvalidParameter(parameter, "more than " + std::to_string(kMaxAccountList) +
                                                             " names were given.");
    }
    std::vector<std::string> list;
    for (const std::string& name : names) {
        // Checks run in the order empty, length, characters, so a name failing several reports
        // only the first.
        if (name.empty()) throw ProviderError::InvalidParameter(parameter, "a common name is empty.");
        if (name.size() > kMaxReplicatorNameLength) {
            throw ProviderError::InvalidParameter(parameter, "the common name '" + Shown(name) + "' is longer than " +
                                                                 std::to_string(kMaxReplicatorNameLength) +
                                                                 " characters.");
        }
        if (!std::all_of(name.begin(), name.end(), IsReplicatorCharacter)) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER,
                                "The parameter '" + parameter + "' is invalid: '" + Shown(name) +
                                    "' is not a valid common name.",
                                "A common name may contain only ASCII letters, digits, '-', '.' and '_'.");
        }
        const bool seen = std::any_of(list.begin(), list.end(), [&](const std::string& kept) {
            return EqualsNoCase(kept, name);
        });
        // Duplicates compare without case and the first spelling wins: "Slave-1" then "slave-1"
        // keeps "Slave-1".
        if (!seen) list.push_back(name);
    }
    return list;
}

ReplicationSettings ReplicationStore::Get(const std::string& repository) {
    ReplicationSettings settings;
    if (const auto enabled =
            db_.QueryValue("SELECT enabled FROM repository_replication WHERE repository = ?", {repository})) {
        const auto* number = std::get_if<std::int64_t>(&*enabled);
        // A missing row or a non-integer value reads as off.
        settings.enabled = number && *number != 0;
    }
    for (const auto& row : db_.Query("SELECT kind, value FROM repository_replicators WHERE repository = ? "
                                     "ORDER BY kind, position",
                                     {repository})) {
        const auto* kind = std::get_if<std::int64_t>(&row[0]);
        const auto* value = std::get_if<std::string>(&row[1]);
        // Rows whose kind is not an integer or whose value is not text are skipped; any integer
        // kind other than kAccountRow goes to certificateNames.
        if (!kind || !value) continue;
        (*kind == kAccountRow ? settings.accounts : settings.certificateNames).push_back(*value);
    }
    return settings;
}

void ReplicationStore::Set(const std::string& repository, const ReplicationSettings& settings) {
    // Both lists are checked before the transaction, so either invalid list throws with nothing
    // written. The accounts are checked first, so their error is the one reported when both lists
    // are bad.
    const std::vector<std::string> accounts = CanonicalSids("WinNTReplicators", settings.accounts);
    const std::vector<std::string> names = CheckedReplicatorNames("SchannelReplicators", settings.certificateNames);
    db_.Transaction([&] {
        // Clearing first makes Set replace both lists, and each list's positions restart at 0.
        DeleteRepository(repository);
        db_.Execute("INSERT INTO repository_replication (repository, enabled) VALUES (?, ?)",
                    {repository, std::int64_t{settings.enabled ? 1 : 0}});
        const auto insert = [&](std::int64_t kind, const std::vector<std::string>& values) {
            std::int64_t position = 0;
            for (const auto& value : values) {
                db_.Execute("INSERT INTO repository_replicators (repository, kind, position, value) VALUES (?, ?, ?, ?)",
                            {repository, kind, position++, value});
            }
        };
        insert(kAccountRow, accounts);
        insert(kCertificateRow, names);
    });
}

void ReplicationStore::RenameRepository(const std::string& from, const std::string& to) {
    db_.Transaction([&] {
        // Removing `to` first keeps its old rows from mixing with the renamed ones, so `to` ends
        // with exactly what `from` had, or nothing.
        DeleteRepository(to);
        db_.Execute("UPDATE repository_replication SET repository = ? WHERE repository = ?", {to, from});
        db_.Execute("UPDATE repository_replicators SET repository = ? WHERE repository = ?", {to, from});
    });
}

void ReplicationStore::DeleteRepository(const std::string& name) {
    db_.Transaction([&] {
        db_.Execute("DELETE FROM repository_replication WHERE repository = ?", {name});
        db_.Execute("DELETE FROM repository_replicators WHERE repository = ?", {name});
    });
}

} // namespace provider::auth
