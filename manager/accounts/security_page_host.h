#pragma once

// What the Security page knows of the place whose access rules it edits. The page reads and
// writes only through a host, so the same page serves the live server and the repository wizards,
// which keep the rules until the repository exists.

#include "manager/client/remote_records.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CAddPermissionDlg;
class CUserGroupPickerDlg;

/// The authorization profile a list shows: kPlainProfile for ordinary repositories and the
/// global location; Shared and Local for distributed repositories.
enum SecurityProfile : int {
    kPlainProfile = 1,
    kSharedProfile = 2,
    kLocalProfile = 3,
};

class IcSecurityPageHost {
public:
    virtual ~IcSecurityPageHost() = default;

    /// The server whose accounts name the system accounts' identifiers.
    virtual std::string GetServerName() = 0;
    virtual bool IsWindowsAuthentication() = 0;
    virtual RemotePermissionLocation GetLocation() = 0;
    virtual bool SupportsAuthorizationProfiles() = 0;
    virtual bool IsEditingBlocked(SecurityProfile profile) = 0;
    virtual void ShowEditingBlockedMessage(QWidget* owner, SecurityProfile profile) = 0;
    /// Link markup for the page's help link.
    virtual std::string GetHelpLinkText() = 0;
    virtual SecurityProfile GetActiveProfile() = 0;
    virtual void SetActiveProfile(SecurityProfile profile) = 0;
    /// The rules set explicitly at `location`, in the order they are kept. May throw.
    virtual std::vector<RemoteAccessRule> GetPermissions(const RemotePermissionLocation& location,
                                                         SecurityProfile profile) = 0;
    /// Replaces the explicit rules at the host's own location. May throw.
    virtual void SetPermissions(SecurityProfile profile, const std::vector<RemoteAccessRule>& rules) = 0;
    virtual std::unique_ptr<CAddPermissionDlg> CreateAddPermissionDialog() = 0;
    virtual std::unique_ptr<CUserGroupPickerDlg> CreateWindowsAccountPicker() = 0;
};
