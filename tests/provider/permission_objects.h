#pragma once

// The account and permission-entry objects the permission methods take, as a console builds them.

#include "platform/wmi/services.h"

#include <cstdint>
#include <string>

namespace provider_test {

/// An instance of the account class `cls` ("Tessaro_User", "Tessaro_Group", ...) with `property`
/// set to `value`.
inline platform::wmi::Object AccountObject(platform::wmi::Services& services, const std::string& cls,
                                           const std::string& property, const std::string& value) {
    platform::wmi::Object account = services.GetClass(cls)->SpawnInstance();
    account.Put(property, platform::wmi::Value::String(value));
    return account;
}

/// A Tessaro_PermissionEntry giving `account` the access `level`.
inline platform::wmi::Object PermissionEntryObject(platform::wmi::Services& services,
                                                   const platform::wmi::Object& account, std::uint32_t level) {
    platform::wmi::Object entry = services.GetClass("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", platform::wmi::Value::EmbeddedObject(account));
    entry.Put("AccessLevel", platform::wmi::Value::UInt32(level));
    return entry;
}

} // namespace provider_test
