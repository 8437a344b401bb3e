/*
 * Builds and runs the Replication property page of a master repository: a switch for replication,
 * the list of authorized partners, Add and Remove buttons, and a help link. Load fills the widgets
 * from the repository's and the server's settings; each edit marks the page modified and goes
 * through UpdateButtonStatus; OnApply writes the switch and both partner lists back and then
 * reloads them.
 */
#include "manager/replication/replication_page.h"

#include "manager/client/error_presentation.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "manager/replication/switched_list_layout.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr const char* kHelpText =
    "Additional security configuration steps are required to allow master repositories to be remotely "
    "replicated. <a>Learn more...</a>";

} // namespace

CReplicationPage::CReplicationPage(CModel& model, std::string repository)
    : CBasePropertyPageImpl(kPageId), model_(model), repository_(std::move(repository)) {
    SetTitle(QStringLiteral("Replication"));
    enable_ = platform::WithId(kEnableCheck, new QCheckBox(QStringLiteral("&Enable repository replication"), this));
    auto* label = new QLabel(QStringLiteral("Replication &partners authorized to access this repository:"), this);
    list_ = new CReplicatorsListCtrl(kPartnerList, model_, this);
    // Makes the label's mnemonic move focus to the list.
    label->setBuddy(list_);
    add_ = new CMenuButton(kAddButton, QStringLiteral("A&dd...   "), replicator_commands::AddMenu(), this);
    remove_ = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));
    auto* link = platform::WithId(kHelpLink, new platform::HelpLink(kHelpText, kHelpAddress, this));
    link->setWordWrap(true);

    LayOutSwitchedList(*this, enable_, label, list_, add_, remove_, link);

    connect(enable_, &QCheckBox::clicked, this, [this] {
        SetModified(true);
        UpdateButtonStatus();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtonStatus(); });
    // Each Add menu command runs inside Guard with the chosen command number.
    add_->OnCommand([this](int command) { Guard([this, command] { OnAddCommand(command); }); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        // The page is marked modified only when something was actually removed.
        if (list_->RemoveSelected()) SetModified(true);
        UpdateButtonStatus();
    });
}

void CReplicationPage::OnInitDialog() {
    try {
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
    }
    // Cleared after loading so the values Load put into the widgets do not count as edits; this
    // also runs when Load failed, leaving a partly filled page unmodified.
    SetModified(false);
}

void CReplicationPage::Load() {
    const RemoteReplicationSettings settings = model_.GetReplicationSettings(repository_);
    const RemoteHalyxServiceSettings server = model_.GetHalyxServiceSettings();
    // Kept for the Add menu: the flag decides whether certificate partners may be added, and the
    // replicators are offered as suggestions.
    certificateAuthentication_ = server.certificateAuthentication;
    serverCertificateReplicators_ = server.certificateReplicators;
    enable_->setChecked(settings.enabled);
    list_->Fill(settings.windowsReplicators, settings.certificateReplicators);
    // Without certificate authentication on the server, the certificate partners are shown
    // disabled.
    list_->SetCertificateGroupDisabled(!certificateAuthentication_);
    UpdateButtonStatus();
}

void CReplicationPage::UpdateButtonStatus() {
    const bool enabled = enable_->isChecked();
    list_->setEnabled(enabled);
    add_->setEnabled(enabled);
    // Remove needs both replication switched on and a selected partner.
    remove_->setEnabled(enabled && list_->HasSelection());
}

void CReplicationPage::OnAddCommand(int command) {
    if (replicator_commands::RunAddCommand(command, this, model_, *list_, certificateAuthentication_,
                                           serverCertificateReplicators_)) {
        SetModified(true);
    }
    UpdateButtonStatus();
}

int CReplicationPage::OnApply() {
    // An unmodified page writes nothing to the server.
    if (!IsModified()) return platform::PSNRET_NOERROR;
    try {
        model_.SetReplicationSettings(repository_, enable_->isChecked(), list_->Accounts(), list_->CommonNames());
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // On failure the page stays open and remains modified, so the next Apply tries again.
        return platform::PSNRET_INVALID_NOCHANGEPAGE;
    }
    SetModified(false);
    return platform::PSNRET_NOERROR;
}
