#pragma once

// Builds and reads the provider's account and permission objects (Tessaro_User, Tessaro_Group,
// Tessaro_Everyone, Tessaro_WindowsAccount, Tessaro_PermissionEntry) from the class definitions
// of one session.

#include "manager/client/wmi_class.h"

class AccountObjectFactory {
public:
    /// The caches are not owned and must outlive the factory (they belong to the same session).
    AccountObjectFactory(WMIClassCache& userClass, WMIClassCache& groupClass, WMIClassCache& everyoneClass,
                         WMIClassCache& windowsAccountClass, WMIClassCache& permissionEntryClass)
        : userClass_(userClass), groupClass_(groupClass), everyoneClass_(everyoneClass),
          windowsAccountClass_(windowsAccountClass), permissionEntryClass_(permissionEntryClass) {}

    AccountObjectFactory(const AccountObjectFactory&) = delete;
    AccountObjectFactory& operator=(const AccountObjectFactory&) = delete;

    WMIClassCache& GetUserClass() const { return userClass_; }
    WMIClassCache& GetGroupClass() const { return groupClass_; }
    WMIClassCache& GetEveryoneClass() const { return everyoneClass_; }
    WMIClassCache& GetWindowsAccountClass() const { return windowsAccountClass_; }
    WMIClassCache& GetPermissionEntryClass() const { return permissionEntryClass_; }

private:
    WMIClassCache& userClass_;
    WMIClassCache& groupClass_;
    WMIClassCache& everyoneClass_;
    WMIClassCache& windowsAccountClass_;
    WMIClassCache& permissionEntryClass_;
};
