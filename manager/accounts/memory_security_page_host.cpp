/*
 * Implements the Security page host without writing rules to the server. Rules for the host's own
 * location live in rules_, and other locations are read through the supplied reader. Profiles are
 * not supported, so every profile argument is ignored. The add dialog and the account picker still
 * list accounts through the model.
 */
#include "manager/accounts/memory_security_page_host.h"

#include "manager/accounts/account_pickers.h"
#include "manager/accounts/add_permission_dlg.h"
#include "platform/base/string_table.h"

namespace {
constexpr std::uint32_t kPermissionsHelpLink = 239;
} // namespace

CMemorySecurityPageHost::CMemorySecurityPageHost(CModel& model, RemotePermissionLocation location,
                                                 bool windowsAuthentication, std::vector<RemoteAccessRule> initialRules,
                                                 RulesReader enclosingRules)
    : model_(model), location_(std::move(location)), windowsAuthentication_(windowsAuthentication),
      rules_(std::move(initialRules)), enclosingRules_(std::move(enclosingRules)) {}

std::string CMemorySecurityPageHost::GetServerName() { return model_.GetServerName(); }

std::string CMemorySecurityPageHost::GetHelpLinkText() { return platform::LoadString(kPermissionsHelpLink); }

std::vector<RemoteAccessRule> CMemorySecurityPageHost::GetPermissions(const RemotePermissionLocation& location,
                                                                      SecurityProfile) {
    // Equal locations get the saved rules; any other goes to the reader, and with no reader other
    // locations have no rules.
    if (location == location_) return rules_;
    return enclosingRules_ ? enclosingRules_(location) : std::vector<RemoteAccessRule>{};
}

void CMemorySecurityPageHost::SetPermissions(SecurityProfile, const std::vector<RemoteAccessRule>& rules) {
    // Each save replaces the rules whole.
    rules_ = rules;
}

std::unique_ptr<CAddPermissionDlg> CMemorySecurityPageHost::CreateAddPermissionDialog() {
    return std::make_unique<CAddPermissionDlg>(model_);
}

std::unique_ptr<CUserGroupPickerDlg> CMemorySecurityPageHost::CreateWindowsAccountPicker() {
    return std::make_unique<CUserGroupPickerDlg>(model_, false);
}
