#pragma once

// Who may administer the server through the provider: root, the user who installed the server
// root (recorded at installation), the members of the system group kAdminGroup (made by the
// server package; supplementary members included) and the members of the accounts in the
// server admins list (security identifiers: S-1-22-1-<uid> for a user, S-1-22-2-<gid> for a
// group, or a well-known group such as BUILTIN\Administrators). Everyone else is refused with
// WBEM_E_ACCESS_DENIED.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace provider {

class Database;

/// The system group whose members administer every server root on this computer.
inline constexpr char kAdminGroup[] = "tessaro-admins";

/// The security identifier of kAdminGroup in this computer's group database, or nothing when
/// the group does not exist (it is looked up afresh on every call).
std::optional<std::string> AdminGroupSid();

/// Whether the user `uid` is, or belongs to, the account with that identifier.
using MembershipTest = std::function<bool(uid_t uid, const std::string& sid)>;

/// The decision itself, free of any state.
bool MayAdminister(uid_t caller, std::optional<uid_t> installingUser, const std::vector<std::string>& adminSids,
                   const MembershipTest& isMember);

/// Membership by the user and group database of this computer (platform/accounts); false for
/// a text that is not a security identifier.
bool IsMemberOfAccount(uid_t uid, const std::string& sid);

class AccessControl {
public:
    /// Reads the installing user and the admins list from the database.
    explicit AccessControl(Database& database, MembershipTest isMember = IsMemberOfAccount);

    /// Root, the installing user, kAdminGroup's members and the admins list's members.
    bool Allows(uid_t caller);
    std::optional<uid_t> InstallingUser() const { return installingUser_; }
    /// How membership of an account is decided.
    const MembershipTest& Membership() const { return isMember_; }

    /// The server admins list in stored order.
    std::vector<std::string> Admins();
    /// Replaces the list (duplicates dropped, order kept). Every entry must be a security
    /// identifier, else ProviderError(WBEM_E_INVALID_PARAMETER) and nothing changes.
    void SetAdmins(const std::vector<std::string>& sids);

private:
    Database& database_;
    MembershipTest isMember_;
    std::optional<uid_t> installingUser_;
    std::mutex mutex_;
    std::vector<std::string> admins_;
};

} // namespace provider
