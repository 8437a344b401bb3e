#pragma once

// The server's own accounts and access rules: users (passwords kept only as bcrypt hashes),
// groups whose members are users and groups, and access rules per location for Everyone,
// users, groups and Unix accounts by security identifier. Everything lives in the provider's
// database; after every change the web server's files are written again from it:
//
//   $ROOT/conf/htpasswd  one "name:bcrypt-hash" line per user (Apache password file)
//   $ROOT/conf/authz     the access rules in the path-based authorization format
//
// Unix accounts by security identifier: a user (S-1-22-1-uid) is written as its login name; a
// group (S-1-22-2-gid) or a well-known group becomes an authorization group named "<SID>"
// ("<" cannot start a server group name) whose members are the login names of the local users
// that belong to it; an identifier this computer cannot resolve is left out with a comment.
//
// Both are replaced atomically (temporary file, fsync, rename) with mode 0640, so the web
// server reads them through the group of the conf folder. A change whose files cannot be
// written is rolled back.
//
// Every operation checks its names and values first and fails with ProviderError without any
// effect. Operations are serialised; all of them are safe from any thread.

#include "provider/core/database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace provider::auth {

enum class AccountKind : std::uint32_t { Everyone = 0, User = 1, Group = 2, WindowsAccount = 3 };
enum class MemberKind : std::uint32_t { User = 0, Group = 1 };

struct Account {
    AccountKind kind = AccountKind::Everyone;
    /// Empty for Everyone; the user or group name; the canonical SID text.
    std::string name;
    bool operator==(const Account&) const = default;
};

struct AccessRule {
    Account account;
    /// 0 no access, 1 read, 2 read and write.
    std::uint32_t level = 0;
    bool operator==(const AccessRule&) const = default;
};

struct Member {
    MemberKind kind = MemberKind::User;
    std::string name;
    bool operator==(const Member&) const = default;
};

/// Where rules apply: an empty repository means server-wide (then the path is "/").
struct Location {
    std::string repository;
    std::string path = "/";
};

constexpr std::size_t kMaxNameLength = 256;
constexpr std::size_t kMaxPasswordLength = 72;  // bcrypt ignores what follows
constexpr std::uint32_t kMaxAccessLevel = 2;
/// The authorization set used when the caller names none, and the one the files are made from.
constexpr std::uint32_t kDefaultAuthorizationSet = 1;

/// Throws ProviderError(WBEM_E_INVALID_PARAMETER) naming `parameter` when `name` cannot be a
/// user or group name: empty, longer than kMaxNameLength bytes, not UTF-8, "." or "..",
/// control characters, blanks at either end, or one of / \ : = [ ] , @ $ * & # ; " ' < > | ? ~.
void CheckAccountName(const std::string& parameter, const std::string& name);

/// The canonical form of a path inside a repository ("" and "/" are the root): "/a/b".
/// Refuses empty segments, "." and "..", backslashes, control characters, "]" and overlong paths.
std::string NormalizeRepositoryPath(const std::string& parameter, const std::string& path);

/// A bcrypt hash ("$2b$...") of the password; the password itself is never kept or logged.
std::string HashPassword(const std::string& password);
/// Whether `password` matches the bcrypt hash.
bool VerifyPassword(const std::string& password, const std::string& hash);

class AccountStore {
public:
    /// `conf` is the folder of the generated files (created when missing).
    AccountStore(Database& db, std::filesystem::path conf);

    std::filesystem::path PasswordFile() const { return conf_ / "htpasswd"; }
    std::filesystem::path AuthzFile() const { return conf_ / "authz"; }

    // Users (names compare case-insensitively; the stored spelling is returned).
    std::vector<std::string> Users();
    /// The stored spelling, or empty when there is no such user.
    std::string FindUser(const std::string& name);
    void CreateUser(const std::string& name, const std::string& password);
    void SetPassword(const std::string& name, const std::string& password);
    /// Also drops the user from every group and every access rule.
    void DeleteUser(const std::string& name);

    // Groups.
    std::vector<std::string> Groups();
    std::string FindGroup(const std::string& name);
    /// Members must exist; a group may not contain itself, directly or through other groups.
    void CreateGroup(const std::string& name, const std::vector<Member>& members);
    void SetMembers(const std::string& group, const std::vector<Member>& members);
    std::vector<Member> GetMembers(const std::string& group);
    /// Also drops the group from every group and every access rule.
    void DeleteGroup(const std::string& name);

    // Access rules: the rules set explicitly at a location, in the order they were set.
    std::vector<AccessRule> GetRules(const Location& location, std::uint32_t authorizationSet);
    /// Replaces the rules at the location; an empty list clears them. Accounts must exist
    /// (users, groups) or be well formed (SIDs) and appear once; levels are 0..2. Rules for a
    /// location the authorization file cannot name (see UnwritableSectionReason) are refused:
    /// they could never be served.
    void SetRules(const Location& location, std::uint32_t authorizationSet, const std::vector<AccessRule>& rules);

    /// The authorization set whose rules are served for the repository: 1 or 2 as last set,
    /// otherwise (3, or never set) set 1.
    std::uint32_t ServedAuthorizationSet(const std::string& repository);
    /// The set served for a repository whose active set is `active` (0 when none was chosen).
    static std::uint32_t ServedSetOf(std::uint32_t active);
    /// The paths of `repository` with rules of their own in `authorizationSet`.
    std::set<std::string> PathsWithRules(const std::string& repository, std::uint32_t authorizationSet);
    /// The repositories whose root has rules of its own, with the sets that hold them.
    std::set<std::pair<std::string, std::uint32_t>> RootsWithRules();
    /// The value last set for the repository (1..3), or 0 when none was set.
    std::uint32_t ActiveAuthorizationSet(const std::string& repository);
    /// ActiveAuthorizationSet of every repository that has one set, in one query.
    std::map<std::string, std::uint32_t> ActiveAuthorizationSets();
    /// Refuses values outside 1..3.
    void SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet);

    /// For the repository handlers: moves or drops the rules and settings of a repository with it.
    void RenameRepository(const std::string& from, const std::string& to);
    void DeleteRepository(const std::string& name);
    /// Gives `to` the rules of every set and the active set of `from` (replacing what `to` had).
    void CopyRepository(const std::string& from, const std::string& to);

    /// Writes both files from the database (normally done by every change).
    void Regenerate();

    /// Runs `work` and then writes the files, in one database transaction serialised with every
    /// other change of the accounts: for changes that must go together with the store's own
    /// (work may call this store's operations and change other tables). Throws what `work` or
    /// the writing throws; nothing of it is then kept.
    void Update(const std::function<void()>& work) { Change(work); }

    /// The texts of the two files as they would be written now.
    std::string PasswordFileText();
    std::string AuthzFileText();

private:
    void CheckMembers(const std::string& group, const std::vector<Member>& members);
    void WriteMembers(const std::string& group, const std::vector<Member>& members);
    void Change(const std::function<void()>& work);

    Database& db_;
    std::filesystem::path conf_;
};

/// The conf folder of a system root.
inline std::filesystem::path ConfFolder(const std::filesystem::path& root) { return root / "conf"; }

} // namespace provider::auth
