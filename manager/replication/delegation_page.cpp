/*
 * Builds the Delegation property page and keeps its check box and supervisor list in step with the
 * server. Load replaces both from GetDelegationSettings. Add and Remove change only the local list
 * held by listed_, and they mark the page modified only when the list really changed. OnApply
 * sends the flag and the accounts in one SetDelegationSettings call and then reloads. The controls
 * are created in the constructor and filled in OnInitDialog.
 */
#include "manager/replication/delegation_page.h"

#include "manager/accounts/account_headings.h"
#include "manager/accounts/account_pickers.h"
#include "manager/client/error_presentation.h"
#include "manager/replication/switched_list_layout.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr std::uint32_t kNeedsWindowsAuthentication = 163;
constexpr const char* kHelpText =
    "Additional security settings are required to allow supervisors to connect using Zindle remotely. "
    "<a>Learn more...</a>";

} // namespace

CDelegationPage::CDelegationPage(CModel& model, std::string repository, bool windowsAuthentication)
    : CBasePropertyPageImpl(kPageId),
      model_(model),
      repository_(std::move(repository)),
      windowsAuthentication_(windowsAuthentication),
      listed_(model) {
    SetTitle(QStringLiteral("Delegation"));
    enable_ = platform::WithId(kEnableCheck, new QCheckBox(QStringLiteral("&Enable repository management delegation"), this));
    auto* label = new QLabel(QStringLiteral("&Supervisors allowed to manage this repository remotely:"), this);
    list_ = platform::WithId(kSupervisorList, new QTreeWidget(this));
    label->setBuddy(list_);
    add_ = platform::WithId(kAddButton, new QPushButton(QStringLiteral("A&dd..."), this));
    remove_ = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));
    auto* link = platform::WithId(kHelpLink, new platform::HelpLink(kHelpText, kHelpAddress, this));
    link->setWordWrap(true);

    LayOutSwitchedList(*this, enable_, label, list_, add_, remove_, link);

    // listed_ was built before the tree widget existed and works on it only from here on.
    listed_.Attach(list_);
    connect(enable_, &QCheckBox::clicked, this, [this] { Guard([this] { OnEnableClicked(); }); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtonStatus(); });
    connect(add_, &QPushButton::clicked, this, [this] { Guard([this] { OnAdd(); }); });
    // Remove marks the page modified only when an account actually went; the button is refreshed
    // either way because the selection is gone.
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (listed_.RemoveSelectedAccounts()) SetModified(true);
        UpdateButtonStatus();
    });
}

void CDelegationPage::OnInitDialog() {
    FitAccountColumn(list_, 0);
    // A load failure is shown, but the page still opens with whatever was filled.
    try {
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
    }
    // Cleared after loading so the initial fill does not count as a user change.
    SetModified(false);
}

void CDelegationPage::Load() {
    const RemoteDelegationSettings settings = model_.GetDelegationSettings(repository_);
    enable_->setChecked(settings.enabled);
    // Cleared first so that the reload after Apply does not duplicate rows.
    list_->clear();
    listed_.AddAccounts(settings.managers);
}

void CDelegationPage::UpdateButtonStatus() { remove_->setEnabled(!list_->selectedItems().isEmpty()); }

void CDelegationPage::OnEnableClicked() {
    // Only switching delegation on is refused; unchecking always goes through. Resetting the box
    // before the warning leaves the page unchanged and unmodified.
    if (enable_->isChecked() && !windowsAuthentication_) {
        enable_->setChecked(false);
        ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONWARNING, kNeedsWindowsAuthentication);
        return;
    }
    SetModified(true);
}

void CDelegationPage::OnAdd() {
    CUserGroupPickerDlg picker(model_, false);
    if (!picker.Show(this)) return;
    // Modified only when at least one picked account was new; the picked accounts are selected
    // even when all were already listed, so the user sees them.
    if (listed_.AddAccounts(picker.GetSids())) SetModified(true);
    listed_.SelectAccounts(picker.GetSids());
    UpdateButtonStatus();
}

int CDelegationPage::OnApply() {
    // An untouched page sends nothing to the server.
    if (!IsModified()) return platform::PSNRET_NOERROR;
    try {
        model_.SetDelegationSettings(repository_, enable_->isChecked(), listed_.GetAccounts());
        // Reading back shows what the server actually stored.
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // Keeps the sheet on this page with the page still modified, so the user can correct and
        // apply again.
        return platform::PSNRET_INVALID_NOCHANGEPAGE;
    }
    SetModified(false);
    UpdateButtonStatus();
    return platform::PSNRET_NOERROR;
}
