/*
 * Translates the console's accounts, access rules, group members and security identifiers to and
 * from provider objects, and implements RemoteServer's user, group, permission, delegation,
 * supervisor, administrator and system-account operations on top of them. Each operation fetches
 * one method's in-parameter object from a cached class definition, fills it, and runs it through
 * connection_.ExecMethod. The target is a class name for static methods, or an instance path built
 * by WMIObjectPath with a `Name` or `SID` key. Returned lists pass through OptionalObjectArray, so
 * a NULL list reads as empty, and the Read* helpers turn the objects back into plain values.
 */
#include "manager/client/remote_accounts.h"

#include "manager/client/exception.h"
#include "manager/client/remote_repositories.h"
#include "manager/client/remote_server.h"
#include "manager/client/wmi_object_path.h"

namespace {

// Builds the object path of one instance of `className` keyed by its `Name`, which the
// instance-method calls below need; users and groups are both addressed this way.
std::string NamedInstancePath(const char* className, const std::string& name) {
    WMIObjectPath path;
    path.SetClass(className);
    path.AddStringKey("Name", name);
    return path.GetText();
}

// A list the provider may leave NULL when it is empty.
std::vector<WMIObject> OptionalObjectArray(const WMIObject& object, const char* name) {
    // The NULL test comes first, so a NULL property yields an empty vector and is never handed to
    // GetObjectArray.
    if (object.IsNull(name)) return {};
    return object.GetObjectArray(name);
}

} // namespace

// Spawns a fresh instance from the class the factory holds for the account's kind and sets only
// its key property. Everyone ignores account.name and always carries kEveryoneName, and a Windows
// account puts account.name into `SID`, not `Name`.
WMIObject AccountObject(AccountObjectFactory& factory, const RemoteAccount& account) {
    switch (account.kind) {
    case RemoteAccountKind::Everyone: {
        WMIObject object = factory.GetEveryoneClass().GetClass().SpawnInstance();
        object.SetString("Name", kEveryoneName);
        return object;
    }
    case RemoteAccountKind::User: {
        WMIObject object = factory.GetUserClass().GetClass().SpawnInstance();
        object.SetString("Name", account.name);
        return object;
    }
    case RemoteAccountKind::Group: {
        WMIObject object = factory.GetGroupClass().GetClass().SpawnInstance();
        object.SetString("Name", account.name);
        return object;
    }
    case RemoteAccountKind::WindowsAccount: {
        WMIObject object = factory.GetWindowsAccountClass().GetClass().SpawnInstance();
        object.SetString("SID", account.name);
        return object;
    }
    }
    throw ComException(E_INVALIDARG);
}

// The first IsA test that succeeds decides the kind, so an object that passes more than one test
// reads as the earliest of them.
RemoteAccount ReadAccount(const WMIObject& object) {
    if (object.IsA(kUserClass)) return {RemoteAccountKind::User, object.GetString("Name")};
    if (object.IsA(kGroupClass)) return {RemoteAccountKind::Group, object.GetString("Name")};
    // Everyone gets an empty name rather than the object's `Name`, so reading back an object made
    // by AccountObject gives an empty name even though kEveryoneName was written.
    if (object.IsA(kEveryoneClass)) return {RemoteAccountKind::Everyone, std::string()};
    if (object.IsA(kWindowsAccountClass)) return {RemoteAccountKind::WindowsAccount, object.GetString("SID")};
    throw ComException(E_INVALIDARG);
}

// Embeds the account object built by AccountObject, so an account kind that AccountObject rejects
// raises before any entry is returned.
WMIObject PermissionEntryObject(AccountObjectFactory& factory, const RemoteAccessRule& rule) {
    WMIObject entry = factory.GetPermissionEntryClass().GetClass().SpawnInstance();
    entry.SetObject("Account", AccountObject(factory, rule.account));
    // The level crosses as its unsigned 32-bit value; ReadAccessRule casts it back without
    // checking the range.
    entry.SetUInt32("AccessLevel", static_cast<std::uint32_t>(rule.accessLevel));
    return entry;
}

RemoteAccessRule ReadAccessRule(const WMIObject& entry) {
    return {ReadAccount(entry.GetObject("Account")), static_cast<RemoteAccessLevel>(entry.GetUInt32("AccessLevel"))};
}

// Produces the path strings that the group Create and SetMembers methods take for `Members`; a
// kind matching neither case adds nothing, since the switch has no default.
std::vector<std::string> MemberPaths(const std::vector<RemoteGroupMember>& members) {
    std::vector<std::string> paths;
    for (const RemoteGroupMember& member : members) {
        switch (member.kind) {
        case RemoteMemberKind::User: paths.push_back(NamedInstancePath(kUserClass, member.name)); break;
        case RemoteMemberKind::Group: paths.push_back(NamedInstancePath(kGroupClass, member.name)); break;
        }
    }
    return paths;
}

std::vector<RemoteGroupMember> ReadMembers(const std::vector<WMIObject>& objects) {
    std::vector<RemoteGroupMember> members;
    for (const WMIObject& object : objects) {
        // The group test precedes the user test here, the reverse of ReadAccount's order.
        if (object.IsA(kGroupClass)) members.push_back({RemoteMemberKind::Group, object.GetString("Name")});
        else if (object.IsA(kUserClass)) members.push_back({RemoteMemberKind::User, object.GetString("Name")});
    }
    return members;
}

// Each SID becomes a new Windows account instance with only `SID` set; the class is fetched from
// the factory on every pass.
std::vector<WMIObject> WindowsAccountObjects(AccountObjectFactory& factory, const std::vector<std::string>& sids) {
    std::vector<WMIObject> objects;
    objects.reserve(sids.size());
    for (const std::string& sid : sids) {
        WMIObject object = factory.GetWindowsAccountClass().GetClass().SpawnInstance();
        object.SetString("SID", sid);
        objects.push_back(std::move(object));
    }
    return objects;
}

std::vector<std::string> ReadWindowsAccounts(const std::vector<WMIObject>& objects) {
    std::vector<std::string> sids;
    sids.reserve(objects.size());
    for (const WMIObject& object : objects) sids.push_back(object.GetString("SID"));
    return sids;
}

// --- RemoteServer: accounts and permissions ------------------------------------------------------

std::vector<std::string> RemoteServer::ListUsers() {
    // Enumerates the instances of kUserClass and keeps only their `Name`; the loop reuses one
    // object that Next refills until it returns false.
    std::vector<std::string> names;
    WMIInstanceEnumerator instances = connection_.EnumerateInstances(kUserClass);
    for (WMIObject user; instances.Next(user);) names.push_back(user.GetString("Name"));
    return names;
}

// Create is invoked on the user class name with the name and password as in-parameters, so the
// call targets the class, not an instance.
void RemoteServer::CreateUser(const std::string& name, const std::string& password) {
    WMIObject in = userClass_.GetClass().GetMethodParameters("Create");
    in.SetString("Name", name);
    in.SetString("Password", password);
    connection_.ExecMethod(kUserClass, "Create", in);
}

// Delete is also called on the class and names the user by parameter, unlike SetPassword, which
// targets the user's instance path.
void RemoteServer::DeleteUser(const std::string& name) {
    WMIObject in = userClass_.GetClass().GetMethodParameters("Delete");
    in.SetString("Name", name);
    connection_.ExecMethod(kUserClass, "Delete", in);
}

void RemoteServer::SetPassword(const std::string& name, const std::string& password) {
    // The user is named by the instance path, so only `Password` goes into the in-parameters.
    const std::string path = NamedInstancePath(kUserClass, name);
    WMIObject in = userClass_.GetClass().GetMethodParameters("SetPassword");
    in.SetString("Password", password);
    connection_.ExecMethod(path, "SetPassword", in);
}

std::vector<std::string> RemoteServer::ListGroups() {
    std::vector<std::string> names;
    WMIInstanceEnumerator instances = connection_.EnumerateInstances(kGroupClass);
    for (WMIObject group; instances.Next(group);) names.push_back(group.GetString("Name"));
    return names;
}

// MemberPaths turns the members into Tessaro_User and Tessaro_Group paths in order; an empty
// member list is passed as an empty vector.
void RemoteServer::CreateGroup(const std::string& name, const std::vector<RemoteGroupMember>& members) {
    WMIObject in = groupClass_.GetClass().GetMethodParameters("Create");
    in.SetString("Name", name);
    in.SetStringArray("Members", MemberPaths(members));
    connection_.ExecMethod(kGroupClass, "Create", in);
}

void RemoteServer::DeleteGroup(const std::string& name) {
    WMIObject in = groupClass_.GetClass().GetMethodParameters("Delete");
    in.SetString("Name", name);
    connection_.ExecMethod(kGroupClass, "Delete", in);
}

std::vector<RemoteGroupMember> RemoteServer::GetMembers(const std::string& group) {
    // GetMembers takes no in-parameters, so a default-constructed WMIObject is passed. A NULL
    // `Members` gives no members, and ReadMembers drops objects of other classes.
    const WMIObject out = connection_.ExecMethod(NamedInstancePath(kGroupClass, group), "GetMembers", WMIObject());
    return ReadMembers(OptionalObjectArray(out, "Members"));
}

void RemoteServer::SetMembers(const std::string& group, const std::vector<RemoteGroupMember>& members) {
    const std::string path = NamedInstancePath(kGroupClass, group);
    WMIObject in = groupClass_.GetClass().GetMethodParameters("SetMembers");
    in.SetStringArray("Members", MemberPaths(members));
    connection_.ExecMethod(path, "SetMembers", in);
}

namespace {

// The optional `AuthorizationSet` in-parameter: sent only to servers with authorization
// profiles, NULL for 0.
void SetAuthorizationSet(WMIObject& in, bool profiles, std::uint32_t authorizationSet) {
    // With profiles, 0 writes NULL and a value such as 3 writes the unsigned value 3. Without
    // profiles neither happens, whatever authorizationSet holds.
    if (!profiles) return;
    if (authorizationSet == 0) in.SetNull("AuthorizationSet");
    else in.SetUInt32("AuthorizationSet", authorizationSet);
}

} // namespace

std::vector<RemoteAccessRule> RemoteServer::GetPermissions(const RemotePermissionLocation& location,
                                                           std::uint32_t authorizationSet) {
    // This feature is checked once and decides both whether the global call gets in-parameters and
    // whether `AuthorizationSet` is written.
    const bool profiles = HasFeature(ServerFeature::AuthorizationProfiles);
    WMIObject out;
    if (location.IsGlobal()) {
        // An older server's method takes no in-parameters at all.
        WMIObject in;
        // With profiles, the in-parameter object is fetched and filled; otherwise the
        // default-constructed one is sent unchanged.
        if (profiles) {
            in = repositoryClass_.GetClass().GetMethodParameters("GetGlobalSecurity");
            SetAuthorizationSet(in, profiles, authorizationSet);
        }
        out = connection_.ExecMethod(kRepositoryClass, "GetGlobalSecurity", in);
    } else {
        // A specific location is an instance call on the repository's path, with the location's
        // `Path` passed as a parameter; this branch always fetches in-parameters.
        const std::string path = RepositoryInstancePath(location.repository);
        WMIObject in = repositoryClass_.GetClass().GetMethodParameters("GetSecurity");
        in.SetString("Path", location.path);
        SetAuthorizationSet(in, profiles, authorizationSet);
        out = connection_.ExecMethod(path, "GetSecurity", in);
    }
    std::vector<RemoteAccessRule> rules;
    // A NULL `Permissions` gives an empty rule list. Each entry is converted in order by
    // ReadAccessRule, which raises on an account of an unknown class.
    for (const WMIObject& entry : OptionalObjectArray(out, "Permissions")) rules.push_back(ReadAccessRule(entry));
    return rules;
}

void RemoteServer::SetPermissions(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                                  const std::vector<RemoteAccessRule>& rules) {
    const bool profiles = HasFeature(ServerFeature::AuthorizationProfiles);
    const bool global = location.IsGlobal();
    // In the global case the class name is the call target, making SetGlobalSecurity a static
    // call; otherwise the repository's instance path is used.
    const std::string path = global ? std::string(kRepositoryClass) : RepositoryInstancePath(location.repository);
    const char* method = global ? "SetGlobalSecurity" : "SetSecurity";
    // Unlike GetPermissions, in-parameters are fetched in both cases here, and `AuthorizationSet`
    // is written only when profiles are present.
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters(method);
    if (!global) in.SetString("Path", location.path);
    std::vector<WMIObject> entries;
    entries.reserve(rules.size());
    // Entries are built in rule order through accountObjects_; an empty rules vector becomes an
    // empty `Permissions` array.
    for (const RemoteAccessRule& rule : rules) entries.push_back(PermissionEntryObject(accountObjects_, rule));
    in.SetObjectArray("Permissions", entries);
    SetAuthorizationSet(in, profiles, authorizationSet);
    connection_.ExecMethod(path, method, in);
}

void RemoteServer::SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("SetActiveAuthorizationSet");
    // The value is written as given, 0 included, unlike SetAuthorizationSet, which turns 0 into
    // NULL.
    in.SetUInt32("AuthorizationSet", authorizationSet);
    connection_.ExecMethod(path, "SetActiveAuthorizationSet", in);
}

RemoteDelegationSettings RemoteServer::GetDelegationSettings(const std::string& repository) {
    // Called with no in-parameters. `Enabled` is read directly and `Managers` as SIDs, and a NULL
    // list reads as no managers.
    const WMIObject out =
        connection_.ExecMethod(RepositoryInstancePath(repository), "GetDelegationSettings", WMIObject());
    return {out.GetBool("Enabled"), ReadWindowsAccounts(OptionalObjectArray(out, "Managers"))};
}

void RemoteServer::SetDelegationSettings(const std::string& repository, const RemoteDelegationSettings& settings) {
    const std::string path = RepositoryInstancePath(repository);
    // Managers are sent as Windows account objects built from their SIDs, in the order of
    // settings.managers.
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("SetDelegationSettings");
    in.SetBool("Enabled", settings.enabled);
    in.SetObjectArray("Managers", WindowsAccountObjects(accountObjects_, settings.managers));
    connection_.ExecMethod(path, "SetDelegationSettings", in);
}

std::vector<std::string> RemoteServer::GetRepositorySupervisors() {
    // Supervisors and admins are read and written through methods on the server service instance
    // path, not on a repository.
    const WMIObject out = connection_.ExecMethod(ServerServiceInstancePath(), "GetRepositorySupervisors", WMIObject());
    return ReadWindowsAccounts(OptionalObjectArray(out, "Supervisors"));
}

void RemoteServer::SetRepositorySupervisors(const std::vector<std::string>& supervisors) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetRepositorySupervisors");
    in.SetObjectArray("Supervisors", WindowsAccountObjects(accountObjects_, supervisors));
    connection_.ExecMethod(ServerServiceInstancePath(), "SetRepositorySupervisors", in);
}

std::vector<std::string> RemoteServer::GetServerAdmins() {
    const WMIObject out = connection_.ExecMethod(ServerServiceInstancePath(), "GetServerAdmins", WMIObject());
    return ReadWindowsAccounts(OptionalObjectArray(out, "Admins"));
}

void RemoteServer::SetServerAdmins(const std::vector<std::string>& admins) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetServerAdmins");
    in.SetObjectArray("Admins", WindowsAccountObjects(accountObjects_, admins));
    connection_.ExecMethod(ServerServiceInstancePath(), "SetServerAdmins", in);
}

namespace {

constexpr const char* kSystemAccountClass = "Tessaro_SystemAccount";

RemoteSystemAccount ReadSystemAccount(const WMIObject& object) {
    // The four properties fill the record in brace order, so SID, Name, Domain and Kind must match
    // the order in which RemoteSystemAccount takes them.
    return {object.GetString("SID"), object.GetString("Name"), object.GetString("Domain"), object.GetUInt32("Kind")};
}

} // namespace

RemoteSystemAccountSearch RemoteServer::FindSystemAccounts(const std::string& prefix, std::uint32_t kinds,
                                                           std::uint32_t maxCount) {
    // The prefix, kinds and maxCount go to the static Find method unchanged; accounts keep the
    // provider's order, and the boolean ReturnValue is copied into search.more.
    WMIObject in = systemAccountClass_.GetClass().GetMethodParameters("Find");
    in.SetString("Prefix", prefix);
    in.SetUInt32("Kinds", kinds);
    in.SetUInt32("MaxCount", maxCount);
    const WMIObject out = connection_.ExecMethod(kSystemAccountClass, "Find", in);
    RemoteSystemAccountSearch search;
    for (const WMIObject& account : OptionalObjectArray(out, "Accounts")) search.accounts.push_back(ReadSystemAccount(account));
    search.more = out.GetBool("ReturnValue");
    return search;
}

std::optional<RemoteSystemAccount> RemoteServer::LookupSystemAccount(const std::string& sid) {
    // The path is keyed by `SID`, not `Name` as in NamedInstancePath; an empty object from
    // GetInstance gives nullopt instead of a raised error.
    WMIObjectPath path;
    path.SetClass(kSystemAccountClass);
    path.AddStringKey("SID", sid);
    const WMIObject account = connection_.GetInstance(path.GetText(), true);
    if (account.IsEmpty()) return std::nullopt;
    return ReadSystemAccount(account);
}
