/*
 * Decides whether a calling user may administer the server, and keeps the server admins list.
 * AccessControl reads the installing user and the list from the database once, at construction,
 * and keeps the list in memory under a mutex. Each Allows call adds the admin group's identifier,
 * looked up afresh, then passes everything to the stateless MayAdminister. SetAdmins writes the
 * database before the in-memory copy.
 */
#include "provider/core/access.h"

#include "platform/accounts/accounts.h"
#include "platform/base/win32_error.h"
#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <vector>

namespace provider {

bool MayAdminister(uid_t caller, std::optional<uid_t> installingUser, const std::vector<std::string>& adminSids,
                   const MembershipTest& isMember) {
    if (caller == 0) return true;
    if (installingUser && *installingUser == caller) return true;
    // A missing membership test counts as no membership, so only root and the installing user can
    // pass.
    return std::any_of(adminSids.begin(), adminSids.end(),
                       [&](const std::string& sid) { return isMember && isMember(caller, sid); });
}

bool IsMemberOfAccount(uid_t uid, const std::string& sid) {
    const auto parsed = platform::ParseSid(sid);
    if (!parsed) return false;
    bool member = false;
    return platform::IsAccountMember(uid, *parsed, member) == ERROR_SUCCESS && member;
}

std::optional<std::string> AdminGroupSid() {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    int error = 0;
    // getgrnam_r reports ERANGE while the buffer is too small. The buffer doubles from 4096 bytes
    // up to 1 MiB; a further ERANGE after that ends the loop and returns nothing.
    while ((error = ::getgrnam_r(kAdminGroup, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || !found) return std::nullopt;
    // A group id of 1001 gives "S-1-22-2-1001".
    return "S-1-22-2-" + std::to_string(found->gr_gid);
}

AccessControl::AccessControl(Database& database, MembershipTest isMember)
    : database_(database), isMember_(std::move(isMember)) {
    if (const auto text = database_.Info(kInfoInstallingUser)) {
        try {
            // A stored value that stoul cannot parse, such as "abc", leaves no installing user
            // instead of failing construction.
            installingUser_ = static_cast<uid_t>(std::stoul(*text));
        } catch (const std::exception&) {
            installingUser_.reset();
        }
    }
    for (const auto& row : database_.Query("SELECT sid FROM server_admins ORDER BY rowid;")) {
        if (!row.empty() && std::holds_alternative<std::string>(row[0])) admins_.push_back(std::get<std::string>(row[0]));
    }
}

bool AccessControl::Allows(uid_t caller) {
    // The list is copied under the lock, so membership tests run without holding it.
    std::vector<std::string> admins;
    {
        std::lock_guard lock(mutex_);
        admins = admins_;
    }
    if (const auto group = AdminGroupSid()) admins.push_back(*group);
    return MayAdminister(caller, installingUser_, admins, isMember_);
}

std::vector<std::string> AccessControl::Admins() {
    std::lock_guard lock(mutex_);
    return admins_;
}

void AccessControl::SetAdmins(const std::vector<std::string>& sids) {
    std::vector<std::string> list;
    // Every entry is parsed before the lock or the database is touched, so one bad entry throws
    // with nothing changed. Duplicates are found after canonicalising, so two spellings of one
    // identifier keep only the first.
    for (const std::string& sid : sids) {
        const auto parsed = platform::ParseSid(sid);
        if (!parsed) throw ProviderError::InvalidParameter("Admins", "'" + sid + "' is not a security identifier.");
        const std::string canonical = parsed->ToString();
        if (std::find(list.begin(), list.end(), canonical) == list.end()) list.push_back(canonical);
    }
    std::lock_guard lock(mutex_);
    database_.Transaction([&] {
        database_.Execute("DELETE FROM server_admins;");
        for (const std::string& sid : list) database_.Execute("INSERT INTO server_admins (sid) VALUES (?);", {sid});
    });
    // The cached list changes only after the transaction succeeds, so a database failure leaves
    // the old list in both places.
    admins_ = std::move(list);
}

} // namespace provider
