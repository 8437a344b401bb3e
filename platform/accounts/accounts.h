#pragma once

// Account lookup over the Unix user and group database, in the shape the console needs:
// a security identifier resolves to (name, domain, use) and back.
//
// Domains: local users and groups are in the domain named after this computer (its short host
// name); Everyone has no domain; the other well-known identifiers are in "NT AUTHORITY" or
// "BUILTIN". Membership of the well-known groups on this computer:
//   Everyone               every uid;
//   Authenticated Users    every uid that has a user entry;
//   Users (BUILTIN)        every uid that has a user entry;
//   SYSTEM (NT AUTHORITY)  root only;
//   Administrators         root and the members of the groups that grant administration
//   (BUILTIN)              through sudo on common systems: "sudo", "wheel" and "admin".
//
// All functions are thread-safe; they return a Win32 error code (ERROR_SUCCESS on success).

#include "platform/accounts/sid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

/// The kind of account an identifier names (the usual numbering).
enum SidNameUse : std::uint32_t {
    SidTypeUser = 1,
    SidTypeGroup = 2,
    SidTypeDomain = 3,
    SidTypeAlias = 4,
    SidTypeWellKnownGroup = 5,
    SidTypeDeletedAccount = 6,
    SidTypeInvalid = 7,
    SidTypeUnknown = 8,
};

struct AccountInfo {
    std::string name;
    std::string domain;
    SidNameUse use = SidTypeUnknown;
};

/// A user's entry in the user database.
struct UserEntry {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
};

/// This computer's name as account domains show it: the host name up to its first period
/// ("localhost" when the host name cannot be read).
std::string LocalComputerName();

/// True for the names that stand for this computer: empty, ".", "localhost", the loopback
/// addresses 127.0.0.1 and ::1, the full host name and its short form (without regard to case).
bool IsLocalComputerName(std::string_view computer);

/// Resolves an identifier on `computer` (empty for this one). Unix users are SidTypeUser, Unix
/// groups SidTypeGroup, BUILTIN groups SidTypeAlias, the others SidTypeWellKnownGroup.
/// ERROR_NONE_MAPPED when nothing is known under that identifier.
std::uint32_t LookupAccountSid(std::string_view computer, const Sid& sid, AccountInfo& out);

/// Resolves "name" or "domain\name" on `computer`: the well-known names first, then users, then
/// groups; a domain, when given, must match the account's domain (without regard to case).
/// ERROR_NONE_MAPPED when nothing is known under that name.
std::uint32_t LookupAccountName(std::string_view computer, std::string_view name, Sid& sid, AccountInfo& out);

/// Resolves identifiers on another computer. Without a resolver, lookups on another computer
/// answer ERROR_NONE_MAPPED. The resolver answers a Win32 error code like LookupAccountSid.
using RemoteAccountResolver =
    std::function<std::uint32_t(std::string_view computer, const Sid& sid, AccountInfo& out)>;
/// Installs (or, with an empty function, removes) the resolver; returns the previous one.
RemoteAccountResolver SetRemoteAccountResolver(RemoteAccountResolver resolver);

/// The user entry of a uid; ERROR_NONE_MAPPED when there is none.
std::uint32_t FindUser(uid_t uid, UserEntry& out);

/// Whether the user `uid` of this computer belongs to the account `group` (for a user identifier:
/// is that user), by the membership rules above.
std::uint32_t IsAccountMember(uid_t uid, const Sid& group, bool& member);

/// Every local user and group, users first, each in the database's order.
struct LocalAccount {
    Sid sid;
    AccountInfo info;
};
std::uint32_t EnumerateLocalAccounts(std::vector<LocalAccount>& out);

/// The kinds of account FindAccounts looks at (flags).
enum AccountKinds : std::uint32_t {
    kAccountUsers = 1,      ///< the users of the user database
    kAccountGroups = 2,     ///< its groups
    kAccountWellKnown = 4,  ///< Everyone, Authenticated Users, SYSTEM, Administrators, Users
};

/// The accounts of this computer of the `kinds` asked whose name starts with `prefix` (ASCII
/// letters without regard to case; empty: every account), sorted by name the same way (then
/// by identifier), at most `limit` of them; `more` tells whether further accounts matched.
std::uint32_t FindAccounts(std::string_view prefix, std::uint32_t kinds, std::size_t limit,
                           std::vector<LocalAccount>& out, bool& more);

} // namespace platform
