/*
 * Account, group and permission operations of the model, each a thin pass-through to the current
 * session. Every method first calls GetServer(), so a stored session failure, or a failed first
 * creation, is raised before any server call. Mutations that change what the tree or the account
 * pages list raise their event through Notify, only after the RemoteServer call returned; a server
 * call that throws raises no event. Password, delegation, supervisor and administrator changes
 * raise no event at all.
 */
#include "manager/client/model.h"

std::vector<std::string> CModel::ListUsers() { return GetServer().ListUsers(); }

void CModel::CreateUser(const std::string& name, const std::string& password) {
    // If this throws, the lambda below never runs, so listeners never hear of a user that was not
    // created.
    GetServer().CreateUser(name, password);
    Notify([&](IcModelEvents& listener) { listener.OnUserCreated(name); });
}

void CModel::DeleteUser(const std::string& name) {
    GetServer().DeleteUser(name);
    Notify([&](IcModelEvents& listener) { listener.OnUserDeleted(name); });
}

void CModel::SetPassword(const std::string& name, const std::string& password) {
    // Raises no event, unlike CreateUser and DeleteUser.
    GetServer().SetPassword(name, password);
}

std::vector<std::string> CModel::ListGroups() { return GetServer().ListGroups(); }

void CModel::CreateGroup(const std::string& name, const std::vector<RemoteGroupMember>& members) {
    GetServer().CreateGroup(name, members);
    Notify([&](IcModelEvents& listener) { listener.OnGroupCreated(name); });
}

void CModel::DeleteGroup(const std::string& name) {
    GetServer().DeleteGroup(name);
    Notify([&](IcModelEvents& listener) { listener.OnGroupDeleted(name); });
}

std::vector<RemoteGroupMember> CModel::GetMembers(const std::string& group) { return GetServer().GetMembers(group); }

void CModel::SetMembers(const std::string& group, const std::vector<RemoteGroupMember>& members) {
    GetServer().SetMembers(group, members);
    // Only the group name is passed on; listeners that show the members must read them again with
    // GetMembers.
    Notify([&](IcModelEvents& listener) { listener.OnGroupMembersChanged(group); });
}

std::vector<RemoteAccessRule> CModel::GetPermissions(const RemotePermissionLocation& location,
                                                     std::uint32_t authorizationSet) {
    return GetServer().GetPermissions(location, authorizationSet);
}

void CModel::SetPermissions(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                            const std::vector<RemoteAccessRule>& rules) {
    GetServer().SetPermissions(location, authorizationSet, rules);
    // Listeners receive the same rules vector that was sent to the server, so an empty one reaches
    // them as an empty list.
    Notify([&](IcModelEvents& listener) { listener.OnPermissionsChanged(location, authorizationSet, rules); });
}

void CModel::SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet) {
    GetServer().SetActiveAuthorizationSet(repository, authorizationSet);
    // The set number reaches listeners exactly as sent; no read-back confirms it.
    Notify([&](IcModelEvents& listener) { listener.OnAuthorizationProfileChanged(repository, authorizationSet); });
}

RemoteDelegationSettings CModel::GetDelegationSettings(const std::string& repository) {
    return GetServer().GetDelegationSettings(repository);
}

void CModel::SetDelegationSettings(const std::string& repository, bool enabled,
                                   const std::vector<std::string>& managers) {
    // The flag and the managers are passed braced, in that order, as one settings argument; no
    // event follows.
    GetServer().SetDelegationSettings(repository, {enabled, managers});
}

std::vector<std::string> CModel::GetRepositorySupervisors() { return GetServer().GetRepositorySupervisors(); }

void CModel::SetRepositorySupervisors(const std::vector<std::string>& supervisors) {
    GetServer().SetRepositorySupervisors(supervisors);
}

std::vector<std::string> CModel::GetServerAdmins() { return GetServer().GetServerAdmins(); }

void CModel::SetServerAdmins(const std::vector<std::string>& admins) { GetServer().SetServerAdmins(admins); }

RemoteSystemAccountSearch CModel::FindSystemAccounts(const std::string& prefix, std::uint32_t kinds,
                                                     std::uint32_t maxCount) {
    return GetServer().FindSystemAccounts(prefix, kinds, maxCount);
}

std::optional<RemoteSystemAccount> CModel::LookupSystemAccount(const std::string& sid) {
    return GetServer().LookupSystemAccount(sid);
}
