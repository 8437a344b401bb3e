#pragma once

// A Security page host that keeps the rules of one new location in memory, for windows that
// collect permissions before the place they protect exists. Enclosing locations contribute the
// rules their reader answers; the host's own location answers what the page last saved.

#include "manager/accounts/security_page_host.h"
#include "manager/client/model.h"

#include <functional>

class CMemorySecurityPageHost final : public IcSecurityPageHost {
public:
    using RulesReader = std::function<std::vector<RemoteAccessRule>(const RemotePermissionLocation&)>;

    /// `model` (not owned) outlives the host; it lists accounts for the add dialog and picker.
    /// `enclosingRules` reads the rules of enclosing locations; may be empty for none.
    CMemorySecurityPageHost(CModel& model, RemotePermissionLocation location, bool windowsAuthentication,
                            std::vector<RemoteAccessRule> initialRules, RulesReader enclosingRules);

    /// The rules the page saved last (or the initial ones).
    const std::vector<RemoteAccessRule>& GetRules() const { return rules_; }

    std::string GetServerName() override;
    bool IsWindowsAuthentication() override { return windowsAuthentication_; }
    RemotePermissionLocation GetLocation() override { return location_; }
    bool SupportsAuthorizationProfiles() override { return false; }
    bool IsEditingBlocked(SecurityProfile) override { return false; }
    void ShowEditingBlockedMessage(QWidget*, SecurityProfile) override {}
    std::string GetHelpLinkText() override;
    SecurityProfile GetActiveProfile() override { return kPlainProfile; }
    void SetActiveProfile(SecurityProfile) override {}
    std::vector<RemoteAccessRule> GetPermissions(const RemotePermissionLocation& location,
                                                 SecurityProfile profile) override;
    void SetPermissions(SecurityProfile profile, const std::vector<RemoteAccessRule>& rules) override;
    std::unique_ptr<CAddPermissionDlg> CreateAddPermissionDialog() override;
    std::unique_ptr<CUserGroupPickerDlg> CreateWindowsAccountPicker() override;

private:
    CModel& model_;
    RemotePermissionLocation location_;
    bool windowsAuthentication_;
    std::vector<RemoteAccessRule> rules_;
    RulesReader enclosingRules_;
};
