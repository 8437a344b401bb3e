/*
 * Implements the Security page host against the server through the model, for one location.
 * Security profiles map to authorization-set numbers: shared and local have fixed sets, and the
 * plain profile means whichever set is active, held in activeSet_. Reads and writes of rules pass
 * the mapped set to the model, and editing is blocked according to the server's distributed role.
 * Changing the active profile writes the new set to the server before updating activeSet_.
 */
#include "manager/accounts/model_security_page_host.h"

#include "manager/accounts/account_pickers.h"
#include "manager/accounts/add_permission_dlg.h"
#include "manager/client/error_presentation.h"
#include "platform/base/presenter.h"
#include "platform/base/string_table.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window_helpers.h"

namespace {

constexpr std::uint32_t kSharedBlockedTitle = 235;
constexpr std::uint32_t kSharedBlockedText = 236;
constexpr std::uint32_t kSlaveBlockedTitle = 237;
constexpr std::uint32_t kSlaveBlockedText = 238;
constexpr std::uint32_t kPermissionsHelpLink = 239;
constexpr std::uint32_t kDistributedPermissionsHelpLink = 240;
constexpr const char* kBlockedHelpAddress = "https://help.tessaro-server.com/kb/slave-repository-permissions";

// Set numbers of the shared and local profiles; any other active set reads as the plain profile.
constexpr std::uint32_t kSharedSet = 1;
constexpr std::uint32_t kLocalSet = 2;

} // namespace

CModelSecurityPageHost::CModelSecurityPageHost(CModel& model, RemotePermissionLocation location,
                                               RemoteServerSettings settings, DistributedRole role,
                                               std::uint32_t activeAuthorizationSet)
    : model_(model), location_(std::move(location)), settings_(std::move(settings)), role_(role),
      activeSet_(activeAuthorizationSet) {}

std::string CModelSecurityPageHost::GetServerName() { return model_.GetServerName(); }

bool CModelSecurityPageHost::IsWindowsAuthentication() { return settings_.windowsAuthentication; }

RemotePermissionLocation CModelSecurityPageHost::GetLocation() { return location_; }

bool CModelSecurityPageHost::SupportsAuthorizationProfiles() {
    // Profiles are offered only when distributed and while the active set is one of the two
    // profile sets.
    return IsDistributed() && (activeSet_ == kSharedSet || activeSet_ == kLocalSet);
}

bool CModelSecurityPageHost::IsEditingBlocked(SecurityProfile profile) {
    // Shared rules are blocked on a slave; plain rules are blocked only on a slave under Windows
    // authentication; any other profile is never blocked.
    const bool slave = role_ == DistributedRole::Slave;
    if (profile == kSharedProfile) return slave;
    if (profile == kPlainProfile) return slave && IsWindowsAuthentication();
    return false;
}

void CModelSecurityPageHost::ShowEditingBlockedMessage(QWidget* owner, SecurityProfile profile) {
    // Any profile other than shared gets the slave wording.
    const bool shared = profile == kSharedProfile;
    platform::TaskDialogSpec dialog;
    dialog.windowTitle = ProductCaption();
    dialog.mainInstruction = platform::LoadString(shared ? kSharedBlockedTitle : kSlaveBlockedTitle);
    // The content ends with a link to a help article; enableHyperlinks makes it clickable, and the
    // callback hands its target to OpenUrl.
    dialog.content = platform::LoadString(shared ? kSharedBlockedText : kSlaveBlockedText) +
                     "\r\n\r\n<a href=\"" + kBlockedHelpAddress + "\">Learn more about this error</a>";
    dialog.mainIcon = platform::DialogIcon::Error;
    dialog.commonButtons = platform::TDCBF_OK_BUTTON;
    dialog.enableHyperlinks = true;
    dialog.positionRelativeToWindow = true;
    platform::CurrentPresenter().TaskDialog(platform::AsHandle(owner), dialog, [](const std::string& target) { platform::OpenUrl(target); });
}

std::string CModelSecurityPageHost::GetHelpLinkText() {
    return platform::LoadString(IsDistributed() ? kDistributedPermissionsHelpLink : kPermissionsHelpLink);
}

SecurityProfile CModelSecurityPageHost::GetActiveProfile() {
    // Any set number besides the two profile sets reads as the plain profile.
    if (activeSet_ == kSharedSet) return kSharedProfile;
    if (activeSet_ == kLocalSet) return kLocalProfile;
    return kPlainProfile;
}

void CModelSecurityPageHost::SetActiveProfile(SecurityProfile profile) {
    // Only a repository's root location can switch the active set; anywhere else the call does
    // nothing.
    if (location_.repository.empty() || location_.path != "/") return;
    const std::uint32_t set = AuthorizationSetOf(profile);
    // The server is changed first, so activeSet_ moves only after the model call returns.
    model_.SetActiveAuthorizationSet(location_.repository, set);
    activeSet_ = set;
}

std::vector<RemoteAccessRule> CModelSecurityPageHost::GetPermissions(const RemotePermissionLocation& location,
                                                                     SecurityProfile profile) {
    // Example: asking for kLocalProfile reads set kLocalSet; kPlainProfile reads whatever set is
    // active now.
    return model_.GetPermissions(location, AuthorizationSetOf(profile));
}

void CModelSecurityPageHost::SetPermissions(SecurityProfile profile, const std::vector<RemoteAccessRule>& rules) {
    model_.SetPermissions(location_, AuthorizationSetOf(profile), rules);
}

std::unique_ptr<CAddPermissionDlg> CModelSecurityPageHost::CreateAddPermissionDialog() {
    return std::make_unique<CAddPermissionDlg>(model_);
}

std::unique_ptr<CUserGroupPickerDlg> CModelSecurityPageHost::CreateWindowsAccountPicker() {
    return std::make_unique<CUserGroupPickerDlg>(model_, false);
}

std::uint32_t CModelSecurityPageHost::AuthorizationSetOf(SecurityProfile profile) const {
    if (profile == kSharedProfile) return kSharedSet;
    if (profile == kLocalProfile) return kLocalSet;
    // The plain profile, like any other unmatched profile, maps to the active set, so while
    // kLocalSet is active, plain and local address the same rules.
    return activeSet_;
}
