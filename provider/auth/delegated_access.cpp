/*
 * Decides which wire-protocol requests a caller without server-admin rights may make. DelegationOf
 * builds a Delegation once from the delegation store and a membership test. DelegationAllows then
 * answers each request from that Delegation alone, parsing object paths to find the repository a
 * request names. A caller with no delegation is refused everything, even class reads.
 */
#include "provider/auth/delegated_access.h"

#include "platform/wmi/object_path.h"
#include "platform/wmi/wire_protocol.h"
#include "provider/auth/delegation_store.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace provider::auth {

namespace {

// Compares byte by byte after tolower, so case folding follows the current C locale; texts of
// different length never match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The methods through which a delegation manager reads and changes a repository's permissions.
constexpr std::array<std::string_view, 3> kPermissionMethods = {"GetSecurity", "SetSecurity",
                                                                "SetActiveAuthorizationSet"};

// The repository an object path names, when it names one.
std::optional<std::string> RepositoryOf(std::string_view text) {
    // A path names a repository only when it parses, its class is the repository class in any case
    // and its sole key is Name. A parse error or a second key gives nullopt rather than an
    // exception.
    platform::wmi::ObjectPath path;
    try {
        path = platform::wmi::ObjectPath::Parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!EqualsNoCase(path.ClassName(), "Tessaro_Repository") || path.Keys().size() != 1) return std::nullopt;
    const auto* key = path.FindKey("Name");
    if (!key) return std::nullopt;
    return key->value;
}

// Any version-info path counts, whatever its keys, and a path that does not parse counts as no
// version path.
bool IsVersionPath(std::string_view text) {
    platform::wmi::ObjectPath path;
    try {
        path = platform::wmi::ObjectPath::Parse(text);
    } catch (const std::exception&) {
        return false;
    }
    return EqualsNoCase(path.ClassName(), "Tessaro_VersionInfo");
}

} // namespace

Delegation DelegationOf(Database& db, uid_t uid, const MembershipTest& isMember) {
    Delegation delegation;
    DelegationStore store(db);
    const auto supervisors = store.Supervisors();
    // The caller is a supervisor when the user belongs to any one listed account; an empty list
    // makes nobody a supervisor.
    delegation.supervisor = std::any_of(supervisors.begin(), supervisors.end(),
                                        [&](const std::string& sid) { return isMember(uid, sid); });
    for (const auto& [repository, sid] : store.EnabledManagers()) {
        // EnabledManagers gives one row per manager, so once a repository is granted its remaining
        // managers are skipped without further membership tests.
        if (!delegation.repositories.count(repository) && isMember(uid, sid)) delegation.repositories.insert(repository);
    }
    return delegation;
}

bool DelegationAllows(const Delegation& delegation, const RequestTarget& request) {
    namespace wire = platform::wmi::wire;
    if (!delegation.Any()) return false;
    if (request.op == wire::kGetClass) return true;
    // Only supervisors may enumerate, and only the repository class.
    if (request.op == wire::kEnumerate) return delegation.supervisor && EqualsNoCase(request.target, "Tessaro_Repository");
    if (request.op == wire::kGetInstance) {
        if (IsVersionPath(request.target)) return true;
        const auto repository = RepositoryOf(request.target);
        // Supervisors may read every repository, managers only their own; the name must match the
        // set entry exactly, case included.
        return repository && (delegation.supervisor || delegation.repositories.count(*repository));
    }
    if (request.op == wire::kExecMethod) {
        const auto repository = RepositoryOf(request.target);
        // Methods need a managed repository, so supervisors who manage nothing are refused; method
        // names compare without case.
        return repository && delegation.repositories.count(*repository) &&
               std::any_of(kPermissionMethods.begin(), kPermissionMethods.end(),
                           [&](std::string_view method) { return EqualsNoCase(method, request.method); });
    }
    return false;
}

} // namespace provider::auth
