#pragma once

// Per repository: whether its slaves may replicate it, and the slave servers allowed to, as
// system accounts (security identifiers in canonical text, see delegation_store.h) and as common
// names of their replication certificates. Lists keep their order and hold each entry once
// (certificate names compared without regard to case). Kept in the provider's database, in the
// tables of migration 4.
//
// Every operation checks its values first and fails with ProviderError without any effect.
// Safe from any thread (the database serialises).

#include "provider/core/database.h"

#include <cstddef>
#include <string>
#include <vector>

namespace provider::auth {

/// Longest certificate common name (the X.509 upper bound for a common name).
constexpr std::size_t kMaxReplicatorNameLength = 64;

struct ReplicationSettings {
    bool enabled = false;
    std::vector<std::string> accounts;
    std::vector<std::string> certificateNames;
    bool operator==(const ReplicationSettings&) const = default;
};

/// `names` with duplicates (ignoring case) dropped, order kept. Throws
/// ProviderError(WBEM_E_INVALID_PARAMETER) naming `parameter` for an empty name, one longer than
/// kMaxReplicatorNameLength, one with a character other than ASCII letters, digits, '-', '.' and
/// '_', or more than kMaxAccountList names.
std::vector<std::string> CheckedReplicatorNames(const std::string& parameter, const std::vector<std::string>& names);

class ReplicationStore {
public:
    explicit ReplicationStore(Database& db) : db_(db) {}

    /// Off with empty lists when never set.
    ReplicationSettings Get(const std::string& repository);
    /// Replaces the settings; the lists are checked (CanonicalSids for the accounts as
    /// "WinNTReplicators", CheckedReplicatorNames as "SchannelReplicators").
    void Set(const std::string& repository, const ReplicationSettings& settings);

    /// For the repository handlers: the settings follow the repository.
    void RenameRepository(const std::string& from, const std::string& to);
    void DeleteRepository(const std::string& name);

private:
    Database& db_;
};

} // namespace provider::auth
