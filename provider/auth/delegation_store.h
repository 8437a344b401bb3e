#pragma once

// Who may look after repositories besides the server admins: per repository the delegation
// setting (on or off) and its managers, and server-wide the repository supervisors. Accounts
// are security identifiers in canonical text (S-1-22-1-<uid> for a Unix user, S-1-22-2-<gid>
// for a Unix group, or a well-known identifier); lists keep their order and hold each account
// once. Everything lives in the provider's database, in tables this store creates when missing.
//
// Every operation checks its values first and fails with ProviderError without any effect.
// Safe from any thread (the database serialises).

#include "provider/core/database.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace provider::auth {

/// Longest list of managers or supervisors.
constexpr std::size_t kMaxAccountList = 1000;

struct DelegationSettings {
    bool enabled = false;
    std::vector<std::string> managers;
    bool operator==(const DelegationSettings&) const = default;
};

/// The canonical forms of `sids`, duplicates dropped, order kept. Throws
/// ProviderError(WBEM_E_INVALID_PARAMETER) naming `parameter` for a text that is not a security
/// identifier or a list longer than kMaxAccountList.
std::vector<std::string> CanonicalSids(const std::string& parameter, const std::vector<std::string>& sids);

class DelegationStore {
public:
    explicit DelegationStore(Database& db);

    /// The settings of the repository; off with no managers when never set.
    DelegationSettings Get(const std::string& repository);
    void Set(const std::string& repository, bool enabled, const std::vector<std::string>& managers);

    /// (repository, manager) for every manager of every repository whose delegation is on.
    std::vector<std::pair<std::string, std::string>> EnabledManagers();

    std::vector<std::string> Supervisors();
    void SetSupervisors(const std::vector<std::string>& sids);

    /// For the repository handlers: the settings follow the repository.
    void RenameRepository(const std::string& from, const std::string& to);
    void DeleteRepository(const std::string& name);
    /// Gives `to` the settings of `from` (replacing what `to` had).
    void CopyRepository(const std::string& from, const std::string& to);

private:
    Database& db_;
};

} // namespace provider::auth
