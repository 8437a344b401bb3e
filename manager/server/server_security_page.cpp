/*
 * Builds and runs the security page: an administrator note, two groups that each have a button
 * opening an account dialog, and a firewall link. The link is shown only when the model's server
 * is the local computer. Each account list is fetched from the model the first time its button is
 * clicked and is kept in the page. Reopening a dialog therefore starts from the page's kept copy
 * rather than fetching again. An OK marks that list changed and the page modified, and Save writes
 * only the changed lists, then clears their flags.
 */
#include "manager/server/server_security_page.h"

#include "manager/client/model.h"
#include "manager/client/shell_helpers.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/repository/server_account_list_dlg.h"
#include "platform/ui/link_control.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

/// A group with its explanation and, under it at the right, its button.
QPushButton* AddGroup(CTreePageWindow& window, QVBoxLayout& layout, int groupId, const QString& title,
                      const QString& text, int buttonId, const QString& buttonText) {
    auto* group = platform::WithId(groupId, new QGroupBox(title, &window));
    auto* inner = new QVBoxLayout(group);
    repository_wizard::AddText(inner, text);
    auto* button = platform::WithId(buttonId, new QPushButton(buttonText, group));
    // With auto-default off, the button does not become the default button when it takes focus.
    button->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    inner->addLayout(row);
    layout.addWidget(group);
    return button;
}

} // namespace

CServerSecurityPage::CServerSecurityPage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

void CServerSecurityPage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    platform::WithId(kAdministratorNote,
                     repository_wizard::AddText(&layout, QStringLiteral("You must be logged on as an Administrator "
                                                                        "to adjust these settings.")));
    layout.addSpacing(4);
    AddGroup(window, layout, kDelegationGroup, QStringLiteral("Repository Management Delegation"),
             QStringLiteral("Manage users allowed to connect to this server using Tessaro Zindle."),
             kEditSupervisorsButton, QStringLiteral("Edit Repository &Supervisors..."));
    AddGroup(window, layout, kAdministrationGroup, QStringLiteral("Tessaro Server Administration"),
             QStringLiteral("Manage users allowed to administer this server using Tessaro Server Manager or custom "
                            "scripts."),
             kEditAdminsButton, QStringLiteral("Edit Server A&dmins..."));
    auto* firewall = platform::WithId(kFirewallLink,
                                      new platform::LinkControl("Manage <a>Windows Firewall</a> settings.", &window));
    firewall->OnActivated([this](const QString&) {
        Window()->Guard([] { OpenControlPanelItem(kFirewallSettings); });
    });
    layout.addWidget(firewall);
    layout.addStretch(1);

    window.OnClicked(kEditSupervisorsButton, [this] { EditSupervisors(); });
    window.OnClicked(kEditAdminsButton, [this] { EditAdmins(); });
}

void CServerSecurityPage::Load() {
    // Visibility is decided again on each Load, from the model's current server.
    Control(kFirewallLink)->setVisible(repository_wizard::IsLocalComputer(model_));
    // The flag is read once per Load and passed to both dialogs.
    isDomainController_ = model_.GetServerSettings().isDomainController;
}

void CServerSecurityPage::EditSupervisors() {
    // The list is fetched only on the first click; later clicks reuse the page's copy instead of
    // asking the model again.
    if (!supervisors_.accounts) supervisors_.accounts = model_.GetRepositorySupervisors();
    CRepositorySupervisorsDlg dialog(model_, *supervisors_.accounts, isDomainController_);
    // A cancelled dialog neither sets the change flag nor marks the page modified.
    if (dialog.DoModal(Window()->window()) != platform::IDOK) return;
    supervisors_.changed = true;
    SetModified(true);
}

void CServerSecurityPage::EditAdmins() {
    if (!admins_.accounts) admins_.accounts = model_.GetServerAdmins();
    CServerAdminsDlg dialog(model_, *admins_.accounts, isDomainController_);
    if (dialog.DoModal(Window()->window()) != platform::IDOK) return;
    admins_.changed = true;
    SetModified(true);
}

bool CServerSecurityPage::Save() {
    // Only lists confirmed in a dialog are sent. A list whose button was never clicked is never
    // fetched and never written.
    if (supervisors_.changed) {
        model_.SetRepositorySupervisors(*supervisors_.accounts);
        // The flag is cleared only after the model call returns. If that call throws, the flag
        // stays set and the admins list is not reached on this Apply.
        supervisors_.changed = false;
    }
    if (admins_.changed) {
        // The admins list follows the same rule, so a later Apply does not resend a list that was
        // already written.
        model_.SetServerAdmins(*admins_.accounts);
        admins_.changed = false;
    }
    return true;
}
