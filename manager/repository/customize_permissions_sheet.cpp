/*
 * Runs the security editor modally over a repository that does not exist yet. An in-memory page
 * host holds the edited rules and reads server permissions through the model for the inherited
 * view. The caller's vector is overwritten only on OK.
 */
#include "manager/repository/customize_permissions_sheet.h"

#include "manager/accounts/account_display_name.h"
#include "manager/accounts/memory_security_page_host.h"
#include "manager/accounts/security_page.h"
#include "platform/base/string_table.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt_text.h"

namespace {
constexpr std::uint32_t kCustomizePermissionsTitle = 160;
} // namespace

bool CustomizePermissions(QWidget* owner, CModel& model, const std::string& repository, bool windowsAuthentication,
                          std::vector<RemoteAccessRule>& rules) {
    CMemorySecurityPageHost host(model, {repository, "/"}, windowsAuthentication, rules,
                                 [&model](const RemotePermissionLocation& location) {
                                     return model.GetPermissions(location, 0);
                                 });
    CSecurityPage page(host, [&model](const std::string& sid) { return AccountDisplayName(model, sid); });
    platform::PropertySheet sheet;
    sheet.SetTitle(platform::ToQString(platform::LoadString(kCustomizePermissionsTitle)));
    sheet.SetApplyButton(false);
    sheet.SetContextHelpButton(false);
    sheet.AddPage(page);
    // Any end other than OK (Cancel or closing the sheet) returns false before `rules` is
    // assigned.
    if (sheet.DoModal(owner) != platform::IDOK) return false;
    rules = host.GetRules();
    return true;
}
