#pragma once

// Conversions between the console's account, access rule and group member values and the
// provider's objects (Tessaro_User, Tessaro_Group, Tessaro_Everyone, Tessaro_WindowsAccount,
// Tessaro_PermissionEntry). The RemoteServer operations that call the provider are declared in
// remote_server.h and defined in remote_accounts.cpp.

#include "manager/client/account_object_factory.h"
#include "manager/client/remote_records.h"
#include "manager/client/wmi_object.h"

#include <string>
#include <vector>

inline constexpr const char* kUserClass = "Tessaro_User";
inline constexpr const char* kGroupClass = "Tessaro_Group";
inline constexpr const char* kEveryoneClass = "Tessaro_Everyone";
inline constexpr const char* kWindowsAccountClass = "Tessaro_WindowsAccount";
inline constexpr const char* kPermissionEntryClass = "Tessaro_PermissionEntry";
/// The `Name` of the Tessaro_Everyone object.
inline constexpr const char* kEveryoneName = "Everyone";

/// A new provider object for the account: Tessaro_Everyone with `Name` "Everyone", Tessaro_User
/// or Tessaro_Group with `Name`, Tessaro_WindowsAccount with `SID`. Another kind raises
/// ComException(E_INVALIDARG).
WMIObject AccountObject(AccountObjectFactory& factory, const RemoteAccount& account);

/// The account an object stands for, tested in the order user, group, Everyone (whose name reads
/// as empty), Windows account (by `SID`). An object of another class raises
/// ComException(E_INVALIDARG).
RemoteAccount ReadAccount(const WMIObject& object);

/// A Tessaro_PermissionEntry for the rule; a failing write raises "Cannot set property '%s'"
/// naming `Account` or `AccessLevel`.
WMIObject PermissionEntryObject(AccountObjectFactory& factory, const RemoteAccessRule& rule);
/// Reads a Tessaro_PermissionEntry; the level is kept as the provider sent it.
RemoteAccessRule ReadAccessRule(const WMIObject& entry);

/// The object paths of the members, in order: users as Tessaro_User paths, groups as
/// Tessaro_Group paths; other kinds are left out.
std::vector<std::string> MemberPaths(const std::vector<RemoteGroupMember>& members);
/// The users and groups among the member objects, in order; other classes are skipped.
std::vector<RemoteGroupMember> ReadMembers(const std::vector<WMIObject>& objects);

/// Tessaro_WindowsAccount objects for the security identifiers, in order.
std::vector<WMIObject> WindowsAccountObjects(AccountObjectFactory& factory, const std::vector<std::string>& sids);
/// The `SID` of each object, in order.
std::vector<std::string> ReadWindowsAccounts(const std::vector<WMIObject>& objects);
