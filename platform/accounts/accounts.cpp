/*
 * Maps security identifiers to and from the Unix user and group databases. Each lookup first
 * checks a fixed table of well-known identifiers. For another computer it hands off to an optional
 * resolver, which is held behind a mutex. Otherwise it queries the local passwd and group
 * databases through the reentrant *_r calls wrapped by QueryRecord, which grows its buffer on
 * ERANGE. Membership combines the well-known rules with getgrouplist. Enumeration and searching
 * read the whole databases under one lock, then filter and sort by name. Errors become Win32
 * codes, and a missing record becomes ERROR_NONE_MAPPED.
 */
#include "platform/accounts/accounts.h"

#include "platform/base/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// This caps buffer growth at 1 MiB. Once the buffer has reached that size, another ERANGE is no
// longer retried.
constexpr std::size_t kMaxRecordBuffer = 1 << 20;

struct WellKnown {
    Sid sid;
    const char* name;
    const char* domain;
    SidNameUse use;
};

// Both name and identifier searches walk this table in order and stop at the first match.
// FindAccounts also appends well-known entries in this order before sorting.
const std::vector<WellKnown>& WellKnownAccounts() {
    static const std::vector<WellKnown> table = {
        {kSidEveryone, "Everyone", "", SidTypeWellKnownGroup},
        {kSidAuthenticatedUsers, "Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup},
        {kSidLocalSystem, "SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup},
        {kSidAdministrators, "Administrators", "BUILTIN", SidTypeAlias},
        {kSidUsers, "Users", "BUILTIN", SidTypeAlias},
    };
    return table;
}

// The groups whose members may administer the computer through sudo on common systems.
constexpr const char* kAdminGroups[] = {"sudo", "wheel", "admin"};

// Folding covers only A–Z, so the locale cannot change a comparison. Any other byte, UTF-8
// included, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Calls a reentrant database lookup `call(buffer, size, result)` with a buffer that grows while
// the lookup answers ERANGE. Answers ERROR_NONE_MAPPED when the record does not exist.
template <class Record, class Call>
std::uint32_t QueryRecord(Record& record, std::vector<char>& buffer, Call call) {
    // The passwd size hint is the starting size for every record type here, groups included. When
    // sysconf gives no positive hint, the start is 1024 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    while (true) {
        Record* result = nullptr;
        const int error = call(&record, buffer.data(), buffer.size(), &result);
        // Starting from 1024, the buffer doubles to 2048, 4096 and so on up to 1048576. An ERANGE
        // at that size drops through and is returned as a converted Win32 error.
        if (error == ERANGE && buffer.size() < kMaxRecordBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Some name services answer a missing record with one of these instead of no result.
        if (error == ENOENT || error == ESRCH || error == EBADF || error == EPERM) return ERROR_NONE_MAPPED;
        if (error != 0) return Win32ErrorFromErrno(error);
        // A zero error with a null result is how these calls report that no such record exists.
        return result ? ERROR_SUCCESS : ERROR_NONE_MAPPED;
    }
}

std::uint32_t FindUserByName(const std::string& name, UserEntry& out) {
    passwd record{};
    std::vector<char> buffer;
    const auto error = QueryRecord(record, buffer, [&](passwd* r, char* b, std::size_t n, passwd** result) {
        return getpwnam_r(name.c_str(), r, b, n, result);
    });
    if (error != ERROR_SUCCESS) return error;
    // The record's strings point into `buffer`, so they are copied out before the buffer is freed
    // on return. A null home or shell becomes an empty string.
    out = {record.pw_uid, record.pw_gid, record.pw_name, record.pw_dir ? record.pw_dir : "",
           record.pw_shell ? record.pw_shell : ""};
    return ERROR_SUCCESS;
}

std::uint32_t FindGroupName(gid_t gid, std::string& name) {
    group record{};
    std::vector<char> buffer;
    const auto error = QueryRecord(record, buffer, [&](group* r, char* b, std::size_t n, group** result) {
        return getgrgid_r(gid, r, b, n, result);
    });
    if (error == ERROR_SUCCESS) name = record.gr_name;
    return error;
}

std::uint32_t FindGroupId(const std::string& name, gid_t& gid) {
    group record{};
    std::vector<char> buffer;
    const auto error = QueryRecord(record, buffer, [&](group* r, char* b, std::size_t n, group** result) {
        return getgrnam_r(name.c_str(), r, b, n, result);
    });
    if (error == ERROR_SUCCESS) gid = record.gr_gid;
    return error;
}

// Every group the user belongs to, the primary group included.
std::vector<gid_t> GroupsOf(const UserEntry& user) {
    // The list starts with 32 slots. If a failing getgrouplist does not report a larger count, the
    // array doubles instead, so every retry grows it.
    std::vector<gid_t> groups(32);
    while (true) {
        int count = static_cast<int>(groups.size());
        if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
        groups.resize(static_cast<std::size_t>(count));
    }
}

// Function-local statics are created on first use, and their initialisation is synchronised by the
// language.
std::mutex& ResolverMutex() {
    static std::mutex mutex;
    return mutex;
}

RemoteAccountResolver& Resolver() {
    static RemoteAccountResolver resolver;
    return resolver;
}

const WellKnown* FindWellKnown(const Sid& sid) {
    for (const auto& entry : WellKnownAccounts())
        if (entry.sid == sid) return &entry;
    return nullptr;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

} // namespace

// Passing size - 1 leaves the zeroed last byte as a terminator even if the name is truncated. The
// result is cut at the first period, so "host.lan" becomes "host".
std::string LocalComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string text(name);
    return text.substr(0, text.find('.'));
}

// No address resolution is done. Only these literal names and the host name forms count as local,
// so any other address is treated as another computer.
bool IsLocalComputerName(std::string_view computer) {
    if (computer.empty() || computer == "." || computer == "127.0.0.1" || computer == "::1" ||
        EqualsNoCase(computer, "localhost"))
        return true;
    char name[256] = {};
    // When the host name cannot be read, only the fixed names above are local.
    if (gethostname(name, sizeof name - 1) != 0) return false;
    const std::string_view full(name);
    return EqualsNoCase(computer, full) || EqualsNoCase(computer, full.substr(0, full.find('.')));
}

std::uint32_t FindUser(uid_t uid, UserEntry& out) {
    passwd record{};
    std::vector<char> buffer;
    const auto error = QueryRecord(record, buffer, [&](passwd* r, char* b, std::size_t n, passwd** result) {
        return getpwuid_r(uid, r, b, n, result);
    });
    if (error != ERROR_SUCCESS) return error;
    out = {record.pw_uid, record.pw_gid, record.pw_name, record.pw_dir ? record.pw_dir : "",
           record.pw_shell ? record.pw_shell : ""};
    return ERROR_SUCCESS;
}

std::uint32_t LookupAccountSid(std::string_view computer, const Sid& sid, AccountInfo& out) {
    // Well-known identifiers get the same answer for any computer, before the local or remote
    // check.
    if (const auto* known = FindWellKnown(sid)) {
        out = {known->name, known->domain, known->use};
        return ERROR_SUCCESS;
    }
    if (!IsLocalComputerName(computer)) {
        // The resolver is copied under the lock and called after the lock is released. A slow
        // remote lookup therefore does not block SetRemoteAccountResolver or other lookups, and a
        // replacement installed during the call does not affect it.
        RemoteAccountResolver resolver;
        {
            std::lock_guard lock(ResolverMutex());
            resolver = Resolver();
        }
        return resolver ? resolver(computer, sid, out) : ERROR_NONE_MAPPED;
    }
    // User identifiers are tried before group identifiers. Any other identifier is unknown on this
    // computer.
    if (const auto uid = UserIdFromSid(sid)) {
        UserEntry user;
        const auto error = FindUser(*uid, user);
        if (error != ERROR_SUCCESS) return error;
        out = {user.name, LocalComputerName(), SidTypeUser};
        return ERROR_SUCCESS;
    }
    if (const auto gid = GroupIdFromSid(sid)) {
        std::string name;
        const auto error = FindGroupName(*gid, name);
        if (error != ERROR_SUCCESS) return error;
        out = {name, LocalComputerName(), SidTypeGroup};
        return ERROR_SUCCESS;
    }
    return ERROR_NONE_MAPPED;
}

// The name is split at its first backslash, so "BUILTIN\Users" gives domain "BUILTIN" and name
// "Users". "\Everyone" gives an empty domain, which matches Everyone's empty domain.
std::uint32_t LookupAccountName(std::string_view computer, std::string_view fullName, Sid& sid, AccountInfo& out) {
    std::string_view domain;
    std::string_view name = fullName;
    bool hasDomain = false;
    if (const auto slash = fullName.find('\\'); slash != std::string_view::npos) {
        domain = fullName.substr(0, slash);
        name = fullName.substr(slash + 1);
        hasDomain = true;
    }
    // Names are passed on as C strings, so an embedded NUL would cut them short; such names are
    // rejected instead.
    if (name.empty() || HasNul(fullName)) return ERROR_NONE_MAPPED;

    for (const auto& known : WellKnownAccounts()) {
        if (EqualsNoCase(name, known.name) && (!hasDomain || EqualsNoCase(domain, known.domain))) {
            sid = known.sid;
            out = {known.name, known.domain, known.use};
            return ERROR_SUCCESS;
        }
    }
    if (!IsLocalComputerName(computer)) return ERROR_NONE_MAPPED;
    const std::string local = LocalComputerName();
    // "." is also accepted as this computer's domain, compared exactly.
    if (hasDomain && !EqualsNoCase(domain, local) && domain != ".") return ERROR_NONE_MAPPED;

    const std::string key(name);
    UserEntry user;
    auto error = FindUserByName(key, user);
    if (error == ERROR_SUCCESS) {
        sid = SidForUser(user.uid);
        out = {user.name, local, SidTypeUser};
        return ERROR_SUCCESS;
    }
    // Only "no such user" falls through to the group lookup. Any other user lookup failure is
    // returned as it is.
    if (error != ERROR_NONE_MAPPED) return error;
    gid_t gid = 0;
    error = FindGroupId(key, gid);
    if (error != ERROR_SUCCESS) return error;
    sid = SidForGroup(gid);
    out = {key, local, SidTypeGroup};
    return ERROR_SUCCESS;
}

RemoteAccountResolver SetRemoteAccountResolver(RemoteAccountResolver resolver) {
    std::lock_guard lock(ResolverMutex());
    return std::exchange(Resolver(), std::move(resolver));
}

// The first three rules need no database and answer even for uids without an entry. The later
// rules require the user's entry.
std::uint32_t IsAccountMember(uid_t uid, const Sid& group, bool& member) {
    member = false;
    if (group == kSidEveryone) {
        member = true;
        return ERROR_SUCCESS;
    }
    if (group == kSidLocalSystem) {
        member = uid == 0;
        return ERROR_SUCCESS;
    }
    // A user identifier given as the group means identity: member only for that same uid.
    if (const auto other = UserIdFromSid(group)) {
        member = *other == uid;
        return ERROR_SUCCESS;
    }

    UserEntry user;
    const auto error = FindUser(uid, user);
    if (error == ERROR_NONE_MAPPED) return ERROR_SUCCESS;  // an unknown uid belongs to no group
    if (error != ERROR_SUCCESS) return error;

    // Any uid that has a user entry counts as authenticated and as a member of BUILTIN Users.
    if (group == kSidAuthenticatedUsers || group == kSidUsers) {
        member = true;
        return ERROR_SUCCESS;
    }
    const auto groups = GroupsOf(user);
    auto inGroup = [&](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
    if (group == kSidAdministrators) {
        if (uid == 0) {
            member = true;
            return ERROR_SUCCESS;
        }
        // Admin groups that do not exist on this system are skipped. The first group containing
        // the user ends the search.
        for (const char* name : kAdminGroups) {
            gid_t gid = 0;
            if (FindGroupId(name, gid) == ERROR_SUCCESS && inGroup(gid)) {
                member = true;
                break;
            }
        }
        return ERROR_SUCCESS;
    }
    // Any other identifier leaves `member` false and still answers ERROR_SUCCESS.
    if (const auto gid = GroupIdFromSid(group)) member = inGroup(*gid);
    return ERROR_SUCCESS;
}

std::uint32_t EnumerateLocalAccounts(std::vector<LocalAccount>& out) {
    // The enumeration functions share one cursor per process.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string local = LocalComputerName();
    std::vector<LocalAccount> accounts;
    // One buffer serves both passes, so growth during the user pass carries over to the groups.
    std::vector<char> buffer(16384);

    setpwent();
    while (true) {
        passwd record{};
        passwd* result = nullptr;
        const int error = getpwent_r(&record, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kMaxRecordBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Any error, including ERANGE at the cap, ends that pass early. The function still returns
        // ERROR_SUCCESS with whatever was gathered.
        if (error != 0 || !result) break;
        accounts.push_back({SidForUser(record.pw_uid), {record.pw_name, local, SidTypeUser}});
    }
    endpwent();

    setgrent();
    while (true) {
        group record{};
        group* result = nullptr;
        const int error = getgrent_r(&record, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kMaxRecordBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !result) break;
        accounts.push_back({SidForGroup(record.gr_gid), {record.gr_name, local, SidTypeGroup}});
    }
    endgrent();

    out = std::move(accounts);
    return ERROR_SUCCESS;
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Names are compared with case folded, and on a shared prefix the shorter name comes first, so
// "ann" sorts before "Anna". Names that fold equal are ordered by identifier text. A local group
// "users" (S-1-22-2-…) therefore sorts before BUILTIN "Users" (S-1-5-32-545), because '2' is less
// than '5'.
bool LessNoCase(const LocalAccount& a, const LocalAccount& b) {
    const std::string& x = a.info.name;
    const std::string& y = b.info.name;
    const auto [left, right] = std::mismatch(x.begin(), x.end(), y.begin(), y.end(),
                                             [](char p, char q) { return LowerAscii(p) == LowerAscii(q); });
    if (left != x.end() && right != y.end()) return LowerAscii(*left) < LowerAscii(*right);
    if (x.size() != y.size()) return x.size() < y.size();
    return a.sid.ToString() < b.sid.ToString();
}

} // namespace

// Well-known matches come first, then local ones, before sorting. An empty prefix matches every
// name.
std::uint32_t FindAccounts(std::string_view prefix, std::uint32_t kinds, std::size_t limit,
                           std::vector<LocalAccount>& out, bool& more) {
    std::vector<LocalAccount> found;
    if (kinds & kAccountWellKnown) {
        for (const auto& known : WellKnownAccounts()) {
            if (StartsWithNoCase(known.name, prefix)) found.push_back({known.sid, {known.name, known.domain, known.use}});
        }
    }
    if (kinds & (kAccountUsers | kAccountGroups)) {
        std::vector<LocalAccount> local;
        if (const auto error = EnumerateLocalAccounts(local); error != ERROR_SUCCESS) return error;
        for (auto& account : local) {
            // Entries whose use is SidTypeUser count as users; every other enumerated entry counts
            // as a group.
            const bool wanted = account.info.use == SidTypeUser ? (kinds & kAccountUsers) : (kinds & kAccountGroups);
            if (wanted && StartsWithNoCase(account.info.name, prefix)) found.push_back(std::move(account));
        }
    }
    // `more` is true only when strictly more than `limit` matched. With 30 matches and a limit of
    // 10, only the 10 smallest are sorted and kept. With a limit of 0, any match gives an empty
    // result and `more` set to true.
    more = found.size() > limit;
    if (more) {
        std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(limit), found.end(), LessNoCase);
        found.resize(limit);
    } else {
        std::sort(found.begin(), found.end(), LessNoCase);
    }
    out = std::move(found);
    return ERROR_SUCCESS;
}

} // namespace platform
