/*
 * Keeps users, groups, group memberships and per-repository access rules in the database. It turns
 * them into a password file of name:hash lines and an authorization file with a [groups] section
 * and one section per repository path. Every changing method runs through Change, which holds a
 * process-wide recursive mutex and a database transaction and calls Regenerate inside it, so a
 * failure to write the files throws out of the transaction. Names are checked before use and then
 * looked up to their stored spelling, which later writes use. Windows account rules are resolved
 * against this computer's accounts each time the authorization file is built.
 */
#include "provider/auth/account_store.h"

#include "provider/web/kerberos_auth.h"

#include "platform/accounts/accounts.h"
#include "platform/accounts/sid.h"
#include "platform/base/win32_error.h"
#include "provider/auth/authz_section.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace provider::auth {

namespace {

constexpr std::size_t kMaxPathLength = 4096;
// The bcrypt cost factor: 2^10 rounds of key setup per hash.
constexpr int kBcryptCost = 10;
// Refused in account names; several of these, such as '@', '=', ',', '[' and ']', carry meaning in
// the authorization file that AuthzFileText writes.
constexpr std::string_view kForbiddenNameCharacters = "/\\:=[],@$*&#;\"'<>|?~";

// Changes and the file writes that follow them, across every store of the process; recursive
// because Update runs the store's own operations inside one change.
std::recursive_mutex& ChangeMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Accepts only well-formed UTF-8: sequences of 1 to 4 bytes with proper continuation bytes, no
// overlong forms, nothing above U+10FFFF, no surrogates and no C1 controls. Example: "\xC0\x80"
// decodes to 0, which is below kMinimum[1] = 0x80, so it is refused.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Refuses a sequence cut off at the end: its last byte sits at index i + extra, which must
        // lie inside the text.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // C1 control characters.
        if (code >= 0x80 && code < 0xA0) return false;
        i += extra + 1;
    }
    return true;
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// NULL and numeric values read as ""; Integer likewise reads non-integers as 0. An empty result
// from FindUser or FindGroup therefore means no row.
std::string Text(const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return {};
}

std::int64_t Integer(const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return 0;
}

// The case folding SQLite's NOCASE applies (ASCII only).
std::string Fold(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Access level as the authorization file spells it: 1 is "r" and 2 is "rw"; 0 and any other value
// give an empty right.
const char* LevelText(std::uint32_t level) {
    switch (level) {
    case 1: return "r";
    case 2: return "rw";
    default: return "";
    }
}

// Writes `text` to a temporary file beside `target`; the caller renames it into place.
std::filesystem::path WriteTemporary(const std::filesystem::path& target, const std::string& text) {
    // A hidden name beside the target with six unique characters, so the later rename stays within
    // one directory.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw ProviderError(WBEM_E_FAILED, "The account files of the server cannot be written.",
                            target.string() + ": " + std::strerror(errno));
    }
    // mkstemp creates the file as 0600; the mode is widened to 0640 on the descriptor before any
    // content is written.
    bool ok = ::fchmod(fd, 0640) == 0;
    std::size_t done = 0;
    // Loops over short writes and retries on EINTR; a zero count or any other error stops the
    // loop.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The file is synced before it is renamed, so its content is on disk before it appears under
    // the real name; errno is kept because close may change it.
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(pattern.c_str());
        throw ProviderError(WBEM_E_FAILED, "The account files of the server cannot be written.",
                            target.string() + ": " + std::strerror(error));
    }
    return pattern;
}

std::string KindName(AccountKind kind) {
    switch (kind) {
    case AccountKind::Everyone: return "Everyone";
    case AccountKind::User: return "user";
    case AccountKind::Group: return "group";
    case AccountKind::WindowsAccount: return "Windows account";
    }
    return "account";
}

} // namespace

// The checks run in order and the first failure throws, naming parameter. The length limit counts
// bytes. Example: "a@b" passes every earlier check and is refused for '@'.
void CheckAccountName(const std::string& parameter, const std::string& name) {
    auto refuse = [&](const std::string& why) { throw ProviderError::InvalidParameter(parameter, why); };
    if (name.empty()) refuse("the name is empty.");
    if (name.size() > kMaxNameLength) refuse("the name is longer than " + std::to_string(kMaxNameLength) + " bytes.");
    if (HasControlCharacter(name) || !IsValidUtf8(name)) refuse("the name contains control characters or invalid text.");
    if (name == "." || name == "..") refuse("the name may not be '.' or '..'.");
    if (name.front() == ' ' || name.back() == ' ') refuse("the name may not begin or end with a blank.");
    const auto bad = name.find_first_of(kForbiddenNameCharacters);
    if (bad != std::string::npos) {
        refuse(std::string("the name may not contain the character '") + name[bad] + "'.");
    }
}

// Produces "/" followed by the segments joined with single slashes, without a trailing slash. The
// leading slash is optional, and one trailing slash is dropped; doubled slashes, "." and ".." are
// refused. Example: "trunk/src/" becomes "/trunk/src", both "" and "/" become "/", and "a//b"
// throws.
std::string NormalizeRepositoryPath(const std::string& parameter, const std::string& path) {
    auto refuse = [&](const std::string& why) { throw ProviderError::InvalidParameter(parameter, why); };
    if (path.size() > kMaxPathLength) refuse("the path is longer than " + std::to_string(kMaxPathLength) + " bytes.");
    if (HasControlCharacter(path) || !IsValidUtf8(path)) refuse("the path contains control characters or invalid text.");
    if (path.find('\\') != std::string::npos) refuse("the path may not contain '\\'; separate folders with '/'.");
    if (path.find(']') != std::string::npos) refuse("the path may not contain ']'.");
    std::string out;
    std::size_t start = path.starts_with('/') ? 1 : 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment.empty() && end != path.size()) refuse("the path contains an empty folder name.");
        if (segment == "." || segment == "..") refuse("the path may not contain '.' or '..'.");
        if (!segment.empty()) out += "/" + segment;
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

// Builds a "$2b$" setting at kBcryptCost with a fresh salt; the null entropy argument lets
// crypt_gensalt_rn draw its own random bytes. The crypt_data block is zeroed before use and again
// after the hash is copied out.
std::string HashPassword(const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting)) {
        throw ProviderError(WBEM_E_FAILED, "The password cannot be protected.",
                            std::string("crypt_gensalt: ") + std::strerror(errno));
    }
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* hash = ::crypt_r(password.c_str(), setting, data.get());
    // A result beginning with '*' is crypt's failure token.
    if (!hash || hash[0] == '*') {
        throw ProviderError(WBEM_E_FAILED, "The password cannot be protected.", "crypt_r failed");
    }
    std::string result = hash;
    std::memset(data.get(), 0, sizeof(crypt_data));
    return result;
}

// Re-hashes the password with the stored hash as the setting and compares the whole strings; a
// null or '*' result never matches.
bool VerifyPassword(const std::string& password, const std::string& hash) {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* result = ::crypt_r(password.c_str(), hash.c_str(), data.get());
    const bool match = result && result[0] != '*' && hash == result;
    std::memset(data.get(), 0, sizeof(crypt_data));
    return match;
}

namespace {

// The NUL check matters because crypt_r reads a C string, which would silently ignore anything
// after a NUL.
void CheckPassword(const std::string& password) {
    if (password.empty()) throw ProviderError::InvalidParameter("Password", "the password is empty.");
    if (password.size() > kMaxPasswordLength) {
        throw ProviderError::InvalidParameter("Password", "the password is longer than " +
                                                              std::to_string(kMaxPasswordLength) + " bytes.");
    }
    if (password.find('\0') != std::string::npos) {
        throw ProviderError::InvalidParameter("Password", "the password contains a NUL character.");
    }
}

} // namespace

AccountStore::AccountStore(Database& db, std::filesystem::path conf) : db_(db), conf_(std::move(conf)) {}

// Runs work and then Regenerate in one transaction under the mutex, so Regenerate reads the rows
// that work has just written.
void AccountStore::Change(const std::function<void()>& work) {
    std::lock_guard lock(ChangeMutex());
    db_.Transaction([&] {
        work();
        Regenerate();
    });
}

std::vector<std::string> AccountStore::Users() {
    std::vector<std::string> names;
    for (const auto& row : db_.Query("SELECT name FROM auth_users ORDER BY name")) names.push_back(Text(row[0]));
    return names;
}

// Returns the name as stored, or "" when no row matches; callers write the stored spelling from
// then on.
std::string AccountStore::FindUser(const std::string& name) {
    const auto value = db_.QueryValue("SELECT name FROM auth_users WHERE name = ?", {name});
    return value ? Text(*value) : std::string();
}

void AccountStore::CreateUser(const std::string& name, const std::string& password) {
    CheckAccountName("Name", name);
    CheckPassword(password);
    // The password is hashed before Change, so the slow bcrypt work does not hold the mutex.
    const std::string hash = HashPassword(password);
    Change([&] {
        if (!FindUser(name).empty()) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A user named '" + name + "' already exists.");
        }
        db_.Execute("INSERT INTO auth_users (name, password_hash) VALUES (?, ?)", {name, hash});
    });
}

void AccountStore::SetPassword(const std::string& name, const std::string& password) {
    // The name is not checked here; an unknown name fails inside the change with NotFound.
    CheckPassword(password);
    const std::string hash = HashPassword(password);
    Change([&] {
        if (FindUser(name).empty()) throw ProviderError::NotFound("There is no user named '" + name + "'.");
        db_.Execute("UPDATE auth_users SET password_hash = ? WHERE name = ?", {hash, name});
    });
}

void AccountStore::DeleteUser(const std::string& name) {
    CheckAccountName("Name", name);
    Change([&] {
        const std::string stored = FindUser(name);
        if (stored.empty()) throw ProviderError::NotFound("There is no user named '" + name + "'.");
        // Also removes the user from every group (member_kind 0) and drops its rules (account_kind
        // 1).
        db_.Execute("DELETE FROM auth_users WHERE name = ?", {stored});
        db_.Execute("DELETE FROM auth_group_members WHERE member_kind = 0 AND member_name = ?", {stored});
        db_.Execute("DELETE FROM auth_rules WHERE account_kind = 1 AND account_name = ?", {stored});
    });
}

std::vector<std::string> AccountStore::Groups() {
    std::vector<std::string> names;
    for (const auto& row : db_.Query("SELECT name FROM auth_groups ORDER BY name")) names.push_back(Text(row[0]));
    return names;
}

std::string AccountStore::FindGroup(const std::string& name) {
    const auto value = db_.QueryValue("SELECT name FROM auth_groups WHERE name = ?", {name});
    return value ? Text(*value) : std::string();
}

// Members come back in stored position order; member_kind 1 is a group, and any other value reads
// as a user.
std::vector<Member> AccountStore::GetMembers(const std::string& group) {
    std::vector<Member> members;
    for (const auto& row : db_.Query("SELECT member_kind, member_name FROM auth_group_members WHERE group_name = ? "
                                     "ORDER BY position",
                                     {group})) {
        members.push_back({Integer(row[0]) == 1 ? MemberKind::Group : MemberKind::User, Text(row[1])});
    }
    return members;
}

// Each member must exist and appear only once, compared by kind and folded stored name, so users
// "Bob" and "bob" clash. A group member must also not lead back to group.
void AccountStore::CheckMembers(const std::string& group, const std::vector<Member>& members) {
    std::set<std::pair<MemberKind, std::string>> seen;
    for (const auto& member : members) {
        const bool isGroup = member.kind == MemberKind::Group;
        CheckAccountName("Members", member.name);
        const std::string stored = isGroup ? FindGroup(member.name) : FindUser(member.name);
        if (stored.empty()) {
            throw ProviderError::NotFound(std::string("There is no ") + (isGroup ? "group" : "user") + " named '" +
                                          member.name + "'.");
        }
        if (!seen.insert({member.kind, Fold(stored)}).second) {
            throw ProviderError::InvalidParameter("Members", "'" + member.name + "' is listed twice.");
        }
        if (!isGroup) continue;
        // A cycle exists when the new member is the group or contains it through its members.
        std::vector<std::string> pending{stored};
        // A depth-first walk over the group rows; visited holds folded names so a group reached
        // twice is expanded once. Example: giving A the member B, where B already contains A,
        // reaches A and throws.
        std::set<std::string> visited;
        while (!pending.empty()) {
            const std::string current = pending.back();
            pending.pop_back();
            if (Fold(current) == Fold(group)) {
                throw ProviderError(WBEM_E_INVALID_PARAMETER,
                                    "The group '" + member.name + "' cannot be a member of '" + group +
                                        "' because the group would then contain itself.",
                                    "Group memberships may not form a cycle.");
            }
            if (!visited.insert(Fold(current)).second) continue;
            for (const auto& row : db_.Query("SELECT member_name FROM auth_group_members WHERE group_name = ? AND "
                                             "member_kind = 1",
                                             {current})) {
                pending.push_back(Text(row[0]));
            }
        }
    }
}

void AccountStore::WriteMembers(const std::string& group, const std::vector<Member>& members) {
    // Replaces all of the group's rows, with positions counted from 0 in the given order. Names
    // are looked up again to store their stored spelling, so CheckMembers must run first for each
    // lookup to find its row.
    db_.Execute("DELETE FROM auth_group_members WHERE group_name = ?", {group});
    std::int64_t position = 0;
    for (const auto& member : members) {
        const bool isGroup = member.kind == MemberKind::Group;
        db_.Execute("INSERT INTO auth_group_members (group_name, position, member_kind, member_name) VALUES (?, ?, ?, ?)",
                    {group, position++, std::int64_t{isGroup ? 1 : 0},
                     isGroup ? FindGroup(member.name) : FindUser(member.name)});
    }
}

void AccountStore::CreateGroup(const std::string& name, const std::vector<Member>& members) {
    CheckAccountName("Name", name);
    Change([&] {
        // The existence check and the member checks run inside the transaction, before the group's
        // row is inserted.
        if (!FindGroup(name).empty()) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A group named '" + name + "' already exists.");
        }
        CheckMembers(name, members);
        db_.Execute("INSERT INTO auth_groups (name) VALUES (?)", {name});
        WriteMembers(name, members);
    });
}

void AccountStore::SetMembers(const std::string& group, const std::vector<Member>& members) {
    Change([&] {
        const std::string stored = FindGroup(group);
        if (stored.empty()) throw ProviderError::NotFound("There is no group named '" + group + "'.");
        // The stored spelling of the group is passed on, so rows are keyed by it and not by the
        // caller's spelling.
        CheckMembers(stored, members);
        WriteMembers(stored, members);
    });
}

void AccountStore::DeleteGroup(const std::string& name) {
    CheckAccountName("Name", name);
    Change([&] {
        const std::string stored = FindGroup(name);
        if (stored.empty()) throw ProviderError::NotFound("There is no group named '" + name + "'.");
        // Removes the group, its own member rows, its membership in other groups and its rules.
        db_.Execute("DELETE FROM auth_groups WHERE name = ?", {stored});
        db_.Execute("DELETE FROM auth_group_members WHERE group_name = ?", {stored});
        db_.Execute("DELETE FROM auth_group_members WHERE member_kind = 1 AND member_name = ?", {stored});
        db_.Execute("DELETE FROM auth_rules WHERE account_kind = 2 AND account_name = ?", {stored});
    });
}

std::vector<AccessRule> AccountStore::GetRules(const Location& location, std::uint32_t authorizationSet) {
    // Normalised the same way as in SetRules, so "trunk/" and "/trunk" read the same rules.
    const std::string path = NormalizeRepositoryPath("Path", location.path);
    std::vector<AccessRule> rules;
    for (const auto& row : db_.Query("SELECT account_kind, account_name, access_level FROM auth_rules WHERE "
                                     "auth_set = ? AND repository = ? AND path = ? ORDER BY position",
                                     {std::int64_t{authorizationSet}, location.repository, path})) {
        rules.push_back({{static_cast<AccountKind>(Integer(row[0])), Text(row[1])},
                         static_cast<std::uint32_t>(Integer(row[2]))});
    }
    return rules;
}

void AccountStore::SetRules(const Location& location, std::uint32_t authorizationSet,
                            const std::vector<AccessRule>& rules) {
    const std::string path = NormalizeRepositoryPath("Path", location.path);
    // Refuses only when there are rules to store; an empty list may still clear the rules of such
    // a location.
    if (const std::string why = UnwritableSectionReason(location.repository, path); !why.empty() && !rules.empty()) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER,
                            "The web server cannot apply permissions to '" + location.repository + "': " + why + ".",
                            "Rename the repository to a name without ']' or ':' to give it its own permissions.");
    }
    Change([&] {
        // Every rule is checked and normalised before anything is deleted, so a bad rule leaves
        // the stored rules untouched.
        std::vector<AccessRule> stored;
        std::set<std::pair<AccountKind, std::string>> seen;
        for (const auto& rule : rules) {
            if (rule.level > kMaxAccessLevel) {
                throw ProviderError::InvalidParameter("Permissions", "the access level " + std::to_string(rule.level) +
                                                                         " is not 0, 1 or 2.");
            }
            Account account = rule.account;
            switch (account.kind) {
            // Everyone has no name; any name given is dropped, so a second Everyone rule counts as
            // a duplicate.
            case AccountKind::Everyone: account.name.clear(); break;
            case AccountKind::User:
            case AccountKind::Group: {
                CheckAccountName("Permissions", account.name);
                const bool isGroup = account.kind == AccountKind::Group;
                account.name = isGroup ? FindGroup(account.name) : FindUser(account.name);
                if (account.name.empty()) {
                    throw ProviderError::NotFound(std::string("There is no ") + (isGroup ? "group" : "user") +
                                                  " named '" + rule.account.name + "'.");
                }
                break;
            }
            case AccountKind::WindowsAccount: {
                const auto sid = platform::ParseSid(account.name);
                if (!sid) {
                    throw ProviderError::InvalidParameter("Permissions", "'" + account.name +
                                                                             "' is not a security identifier.");
                }
                // SIDs are stored in the form ToString renders, so two spellings of one SID count
                // as a duplicate.
                account.name = sid->ToString();
                break;
            }
            default: throw ProviderError::InvalidParameter("Permissions", "unknown account kind.");
            }
            // Duplicates compare kind and name exactly; user and group names are their stored
            // spellings at this point.
            if (!seen.insert({account.kind, account.name}).second) {
                throw ProviderError::InvalidParameter("Permissions", "the " + KindName(account.kind) + " '" +
                                                                         account.name + "' is listed twice.");
            }
            stored.push_back({account, rule.level});
        }
        db_.Execute("DELETE FROM auth_rules WHERE auth_set = ? AND repository = ? AND path = ?",
                    {std::int64_t{authorizationSet}, location.repository, path});
        std::int64_t position = 0;
        for (const auto& rule : stored) {
            db_.Execute("INSERT INTO auth_rules (auth_set, repository, path, position, account_kind, account_name, "
                        "access_level) VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {std::int64_t{authorizationSet}, location.repository, path, position++,
                         static_cast<std::int64_t>(rule.account.kind), rule.account.name, std::int64_t{rule.level}});
        }
    });
}

std::uint32_t AccountStore::ActiveAuthorizationSet(const std::string& repository) {
    const auto value = db_.QueryValue("SELECT active_set FROM auth_repository_sets WHERE repository = ?", {repository});
    // 0 when the repository has no row.
    return value ? static_cast<std::uint32_t>(Integer(*value)) : 0;
}

std::map<std::string, std::uint32_t> AccountStore::ActiveAuthorizationSets() {
    std::map<std::string, std::uint32_t> sets;
    for (const auto& row : db_.Query("SELECT repository, active_set FROM auth_repository_sets")) {
        sets[Text(row[0])] = static_cast<std::uint32_t>(Integer(row[1]));
    }
    return sets;
}

std::set<std::string> AccountStore::PathsWithRules(const std::string& repository, std::uint32_t authorizationSet) {
    std::set<std::string> paths;
    for (const auto& row : db_.Query("SELECT DISTINCT path FROM auth_rules WHERE auth_set = ? AND repository = ?",
                                     {std::int64_t{authorizationSet}, repository})) {
        paths.insert(Text(row[0]));
    }
    return paths;
}

std::set<std::pair<std::string, std::uint32_t>> AccountStore::RootsWithRules() {
    std::set<std::pair<std::string, std::uint32_t>> roots;
    for (const auto& row : db_.Query("SELECT DISTINCT repository, auth_set FROM auth_rules WHERE path = '/'")) {
        roots.emplace(Text(row[0]), static_cast<std::uint32_t>(Integer(row[1])));
    }
    return roots;
}

std::uint32_t AccountStore::ServedAuthorizationSet(const std::string& repository) {
    return ServedSetOf(ActiveAuthorizationSet(repository));
}

std::uint32_t AccountStore::ServedSetOf(std::uint32_t active) {
    // Only sets 1 and 2 are served as chosen; 0 (no row), 3 or any other value falls back to
    // kDefaultAuthorizationSet.
    return active == 1 || active == 2 ? active : kDefaultAuthorizationSet;
}

void AccountStore::SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet) {
    // Accepts sets 1 to 3; the upsert keeps one row per repository.
    if (authorizationSet < 1 || authorizationSet > 3) {
        throw ProviderError::InvalidParameter("AuthorizationSet", "the authorization set " +
                                                                      std::to_string(authorizationSet) +
                                                                      " does not exist.");
    }
    Change([&] {
        db_.Execute("INSERT INTO auth_repository_sets (repository, active_set) VALUES (?, ?) "
                    "ON CONFLICT (repository) DO UPDATE SET active_set = excluded.active_set",
                    {repository, std::int64_t{authorizationSet}});
    });
}

void AccountStore::RenameRepository(const std::string& from, const std::string& to) {
    Change([&] {
        db_.Execute("UPDATE auth_rules SET repository = ? WHERE repository = ?", {to, from});
        // Any set choice already stored under the new name is dropped first so the update cannot
        // clash with it. Rules already under that name are kept and join the moved ones.
        db_.Execute("DELETE FROM auth_repository_sets WHERE repository = ?", {to});
        db_.Execute("UPDATE auth_repository_sets SET repository = ? WHERE repository = ?", {to, from});
    });
}

void AccountStore::CopyRepository(const std::string& from, const std::string& to) {
    Change([&] {
        // Replaces everything under the new name with the source's rules and set choice; when the
        // source has none, the new name ends up with none.
        db_.Execute("DELETE FROM auth_rules WHERE repository = ?", {to});
        db_.Execute("DELETE FROM auth_repository_sets WHERE repository = ?", {to});
        db_.Execute("INSERT INTO auth_rules (auth_set, repository, path, position, account_kind, account_name, "
                    "access_level) SELECT auth_set, ?, path, position, account_kind, account_name, access_level "
                    "FROM auth_rules WHERE repository = ?",
                    {to, from});
        db_.Execute("INSERT INTO auth_repository_sets (repository, active_set) SELECT ?, active_set FROM "
                    "auth_repository_sets WHERE repository = ?",
                    {to, from});
    });
}

void AccountStore::DeleteRepository(const std::string& name) {
    Change([&] {
        db_.Execute("DELETE FROM auth_rules WHERE repository = ?", {name});
        db_.Execute("DELETE FROM auth_repository_sets WHERE repository = ?", {name});
    });
}

std::string AccountStore::PasswordFileText() {
    std::string text;
    // One "name:hash" line per user, in name order.
    for (const auto& row : db_.Query("SELECT name, password_hash FROM auth_users ORDER BY name")) {
        text += Text(row[0]) + ":" + Text(row[1]) + "\n";
    }
    return text;
}

namespace {

bool UsableLogin(const std::string& name) {
    // Refuses empty names, control characters, the forbidden characters and blanks at either end,
    // as CheckAccountName does, but without its length, UTF-8 and "." or ".." checks.
    return !name.empty() && !HasControlCharacter(name) && name.find_first_of(kForbiddenNameCharacters) == std::string::npos &&
           name.front() != ' ' && name.back() != ' ';
}

// What a Windows account rule becomes in the authorization file.
struct UnixAccount {
    enum class Kind { None, User, Group } kind = Kind::None;
    std::string login;                 // for a user
    std::vector<std::string> members;  // for a group: login names of its local users
};

// Resolves security identifiers against this computer's accounts; the local user list is read
// once per file written.
class UnixAccounts {
public:
    // A SID with a user id becomes a user when its login is found and usable, and stays None
    // otherwise. A SID without one that looks up as anything but a user becomes a group, whose
    // members are the local users reported as members. An unparsable or unknown SID gives None.
    UnixAccount Resolve(const std::string& text) {
        UnixAccount account;
        const auto sid = platform::ParseSid(text);
        if (!sid) return account;
        if (const auto uid = platform::UserIdFromSid(*sid)) {
            platform::UserEntry entry;
            if (platform::FindUser(*uid, entry) == ERROR_SUCCESS && UsableLogin(entry.name)) {
                account.kind = UnixAccount::Kind::User;
                account.login = entry.name;
            }
            return account;
        }
        platform::AccountInfo info;
        if (platform::LookupAccountSid("", *sid, info) != ERROR_SUCCESS || info.use == platform::SidTypeUser) {
            return account;
        }
        account.kind = UnixAccount::Kind::Group;
        for (const auto& [uid, login] : Users()) {
            bool member = false;
            if (platform::IsAccountMember(uid, *sid, member) == ERROR_SUCCESS && member) account.members.push_back(login);
        }
        return account;
    }

private:
    const std::vector<std::pair<uid_t, std::string>>& Users() {
        // The local accounts are enumerated once per object. Accounts without a user id, with an
        // unusable name or with a repeated name are skipped. If enumeration fails the list stays
        // empty, so every group resolves without members.
        if (!users_) {
            users_.emplace();
            std::vector<platform::LocalAccount> accounts;
            if (platform::EnumerateLocalAccounts(accounts) == ERROR_SUCCESS) {
                std::set<std::string> seen;
                for (const auto& account : accounts) {
                    const auto uid = platform::UserIdFromSid(account.sid);
                    if (!uid || !UsableLogin(account.info.name) || !seen.insert(account.info.name).second) continue;
                    users_->emplace_back(*uid, account.info.name);
                }
            }
        }
        return *users_;
    }

    std::optional<std::vector<std::pair<uid_t, std::string>>> users_;
};

} // namespace

std::string AccountStore::AuthzFileText() {
    // Builds three parts in order: the database groups, then one group line per Windows group SID
    // written as "<SID>", then one section per repository and path from the rules of the set that
    // repository serves.
    std::string text = "# Written by the server from its account database; changes here are lost.\n\n[groups]\n";
    for (const auto& group : Groups()) {
        std::string line = group + " =";
        bool first = true;
        for (const auto& member : GetMembers(group)) {
            line += first ? " " : ", ";
            first = false;
            // Group members carry '@'; a group without members gives "name =" with nothing after
            // it.
            line += (member.kind == MemberKind::Group ? "@" : "") + member.name;
        }
        text += line + "\n";
    }

    // Each repository is served from its chosen set; the server-wide rules from the default set.
    std::map<std::string, std::uint32_t> served;
    for (const auto& [repository, active] : ActiveAuthorizationSets()) {
        // The same mapping as ServedSetOf.
        served[repository] = active == 1 || active == 2 ? active : kDefaultAuthorizationSet;
    }
    struct ServedRule {
        std::string repository, path, name;
        AccountKind kind;
        std::uint32_t level;
    };
    std::vector<ServedRule> rules;
    // Sorted by repository, path and position, so all rules of one section arrive together and
    // keep their stored order.
    for (const auto& row : db_.Query("SELECT repository, path, account_kind, account_name, access_level, auth_set "
                                     "FROM auth_rules ORDER BY repository, path, position")) {
        const std::string repository = Text(row[0]);
        const auto chosen = served.find(repository);
        // Repositories without a row are served from the default set.
        const std::uint32_t set = chosen == served.end() ? kDefaultAuthorizationSet : chosen->second;
        if (static_cast<std::uint32_t>(Integer(row[5])) != set) continue;
        rules.push_back({repository, Text(row[1]), Text(row[3]), static_cast<AccountKind>(Integer(row[2])),
                         static_cast<std::uint32_t>(Integer(row[4]))});
    }

    // Windows accounts first, so that the groups they become are declared with the others.
    UnixAccounts unix;
    std::map<std::string, UnixAccount> windowsAccounts;
    for (const auto& rule : rules) {
        // Each SID is resolved once, however many rules name it.
        if (rule.kind == AccountKind::WindowsAccount && !windowsAccounts.contains(rule.name)) {
            windowsAccounts.emplace(rule.name, unix.Resolve(rule.name));
        }
    }
    // A system user is named as each kind of request the web server takes names it.
    const AccountNaming naming = CurrentAccountNaming();
    // Only group SIDs get a line here; a user SID's names go straight into the rules.
    for (const auto& [sid, account] : windowsAccounts) {
        if (account.kind != UnixAccount::Kind::Group) continue;
        std::string line = "<" + sid + "> =";
        bool first = true;
        for (const auto& member : account.members) {
            // A member login can yield several names, one per form of request the web server
            // takes, and all of them join the group.
            for (const auto& name : ServedUserNames(naming, member)) {
                line += (first ? " " : ", ") + name;
                first = false;
            }
        }
        text += line + "\n";
    }

    std::string section;
    bool open = false, leftOut = false;
    std::set<std::string> keys;
    for (const auto& rule : rules) {
        const std::string header = SectionHeader(rule.repository, rule.path);
        // A new header opens a section and clears the keys seen, so duplicate detection works per
        // section.
        if (!open || header != section) {
            section = header;
            open = true;
            keys.clear();
            const std::string why = UnwritableSectionReason(rule.repository, rule.path);
            // A section the web server cannot take is written as a comment with the reason, and
            // its rules are skipped.
            leftOut = !why.empty();
            text += leftOut ? "\n# The rules of " + Log::Escape(header) + " are left out: " + why + ".\n"
                            : "\n" + header + "\n";
        }
        if (leftOut) continue;
        std::vector<std::string> ruleKeys;
        switch (rule.kind) {
        case AccountKind::Everyone: ruleKeys = {"*"}; break;
        case AccountKind::User: ruleKeys = {rule.name}; break;
        case AccountKind::Group: ruleKeys = {"@" + rule.name}; break;
        case AccountKind::WindowsAccount: {
            const UnixAccount& account = windowsAccounts.at(rule.name);
            if (account.kind == UnixAccount::Kind::User) ruleKeys = ServedUserNames(naming, account.login);
            else if (account.kind == UnixAccount::Kind::Group) ruleKeys = {"@<" + rule.name + ">"};
            // A SID that resolved to None gets a comment line instead of a rule.
            if (ruleKeys.empty()) {
                text += "# " + rule.name + " is no account of this computer and is left out.\n";
                continue;
            }
            break;
        }
        }
        for (const auto& key : ruleKeys) {
            // Only the first rule for a key in a section is written. For example, a user rule and
            // a Windows account rule that map to the same login keep whichever comes first by
            // position.
            if (!keys.insert(key).second) {
                text += "# a second rule for " + key + " is left out.\n";
                continue;
            }
            text += key + " = " + LevelText(rule.level) + "\n";
        }
    }
    return text;
}

void AccountStore::Regenerate() {
    std::error_code error;
    // The temporaries are made beside their targets, so the folder must exist first.
    std::filesystem::create_directories(conf_, error);
    if (error) {
        throw ProviderError(WBEM_E_FAILED, "The account files of the server cannot be written.",
                            conf_.string() + ": " + error.message());
    }
    const auto passwords = WriteTemporary(PasswordFile(), PasswordFileText());
    std::filesystem::path authz;
    // Building the authorization text queries the database and may throw, so the password
    // temporary is unlinked before the error is rethrown.
    try {
        authz = WriteTemporary(AuthzFile(), AuthzFileText());
    } catch (...) {
        ::unlink(passwords.c_str());
        throw;
    }
    // The password file is renamed first; if either rename fails, both temporaries are unlinked
    // and the change throws.
    if (::rename(passwords.c_str(), PasswordFile().c_str()) != 0 || ::rename(authz.c_str(), AuthzFile().c_str()) != 0) {
        const int code = errno;
        ::unlink(passwords.c_str());
        ::unlink(authz.c_str());
        throw ProviderError(WBEM_E_FAILED, "The account files of the server cannot be written.",
                            conf_.string() + ": " + std::strerror(code));
    }
}

} // namespace provider::auth
