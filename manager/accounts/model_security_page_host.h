#pragma once

// The Security page's host on the live server: every read and write is one model operation on
// the location it was created for.

#include "manager/accounts/security_page_host.h"
#include "manager/client/model.h"
#include "manager/client/remote_settings.h"

/// What a repository is in replication.
enum class DistributedRole { None, Master, Slave };

class CModelSecurityPageHost final : public IcSecurityPageHost {
public:
    /// `model` (not owned) outlives the host. `activeAuthorizationSet` is the repository's
    /// (1 Shared, 2 Local, anything else none); 0 for the global location.
    CModelSecurityPageHost(CModel& model, RemotePermissionLocation location, RemoteServerSettings settings,
                           DistributedRole role, std::uint32_t activeAuthorizationSet);

    std::string GetServerName() override;
    bool IsWindowsAuthentication() override;
    RemotePermissionLocation GetLocation() override;
    bool SupportsAuthorizationProfiles() override;
    bool IsEditingBlocked(SecurityProfile profile) override;
    void ShowEditingBlockedMessage(QWidget* owner, SecurityProfile profile) override;
    std::string GetHelpLinkText() override;
    SecurityProfile GetActiveProfile() override;
    void SetActiveProfile(SecurityProfile profile) override;
    std::vector<RemoteAccessRule> GetPermissions(const RemotePermissionLocation& location,
                                                 SecurityProfile profile) override;
    void SetPermissions(SecurityProfile profile, const std::vector<RemoteAccessRule>& rules) override;
    std::unique_ptr<CAddPermissionDlg> CreateAddPermissionDialog() override;
    std::unique_ptr<CUserGroupPickerDlg> CreateWindowsAccountPicker() override;

private:
    bool IsDistributed() const { return role_ != DistributedRole::None; }
    std::uint32_t AuthorizationSetOf(SecurityProfile profile) const;

    CModel& model_;
    RemotePermissionLocation location_;
    RemoteServerSettings settings_;
    DistributedRole role_;
    std::uint32_t activeSet_;
};
