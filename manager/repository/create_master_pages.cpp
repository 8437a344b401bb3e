/*
 * Builds the create-wizard pages used only for a HALYX master: the structure page picks a layout
 * and, for an import, checks the source path; the import options page holds three checkboxes; the
 * partners page edits a list of replication partners. The wizard reads the results through the
 * getters. Navigation depends on the layout: an import goes structure, import options, partners,
 * while the other layouts go from structure to the wizard's permissions page, whose Next leads to
 * the partners page. The partners page's Next creates the repository. `partners_` and the list
 * widget rows stay in the same order, and removal depends on that.
 */
#include "manager/repository/create_master_pages.h"

#include "manager/accounts/account_pickers.h"
#include "manager/client/compare.h"
#include "manager/client/error_presentation.h"
#include "manager/repository/import_source_check.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>
#include <QMenu>

#include <algorithm>

using namespace create_wizard;
using namespace repository_wizard;

namespace {

constexpr std::uint32_t kNotAnFsfsSource = 170;
constexpr GUID kImportSourcePicker = platform::MakeGuid("{D6ECEA33-42E3-407E-A850-6A78191BDA99}");
constexpr int kIndent = 20;

// Two partners match only if they are the same kind and their Value() strings are equal ignoring
// case. The display name is not compared.
bool SamePartner(const ReplicationPartner& a, const ReplicationPartner& b) {
    return a.certificate == b.certificate &&
           QString::compare(platform::ToQString(a.Value()), platform::ToQString(b.Value()), Qt::CaseInsensitive) == 0;
}

// Active Directory partners (certificate false) sort before certificate partners. Within a kind,
// CompareLogical orders the names, so "srv2" comes before "srv10".
bool ListedBefore(const ReplicationPartner& a, const ReplicationPartner& b) {
    if (a.certificate != b.certificate) return !a.certificate;
    return CompareLogical(a.name, b.name) < 0;
}

// The explanation sits under its checkbox, indented by kIndent with a 4-pixel bottom margin, so it
// reads as belonging to that box.
QCheckBox* AddCheck(QVBoxLayout* layout, int id, const QString& text, const QString& explanation) {
    auto* check = platform::WithId(id, new QCheckBox(text, layout->parentWidget()));
    layout->addWidget(check);
    AddText(layout, explanation)->setContentsMargins(kIndent, 0, 0, 4);
    return check;
}

} // namespace

// --- Master structure -----------------------------------------------------------------------

CMasterStructurePage::CMasterStructurePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kMasterStructurePage, QStringLiteral("Repository Structure"),
                            QStringLiteral("Choose the initial layout for the new repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Choose the initial repository layout or create a master HALYX repository as a copy "
                                   "of the existing standalone FSFS repository."));
    empty_ = AddRadio(layout, kEmptyRadio, QStringLiteral("&Empty repository"));
    singleProject_ = AddRadio(
        layout, kSingleProjectRadio,
        QStringLiteral("&Single-project repository (with the top-level 'trunk', 'branches' and 'tags' folders)"));
    import_ = AddRadio(layout, kImportRadio, QStringLiteral("&Import data from the existing repository"));
    path_ = platform::WithId(kPathEdit, new QLineEdit(this));
    browse_ = platform::WithId(kBrowseButton, new QPushButton(QStringLiteral("B&rowse..."), this));
    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(kIndent, 0, 0, 0);
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse_);
    layout->addLayout(pathRow);
    layout->addStretch(1);

    // Typing any non-blank text selects the import radio. Qt emits textEdited only for user edits,
    // so text set by code does not trigger this.
    connect(path_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty()) import_->setChecked(true);
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kImportSourcePicker);
            picker.SetDefaultFolder(platform::FOLDERID_Documents);
            BrowseInto(this, picker, path_);
        });
    });
}

// Empty is the default layout. Browsing only works when the wizard targets the local computer, so
// a remote server's path must be typed.
void CMasterStructurePage::OnInitDialog() {
    empty_->setChecked(true);
    browse_->setEnabled(wizard_.IsLocalComputer());
}

void CMasterStructurePage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

// Import wins over the other radios. If neither import nor single-project is checked, the result
// is kEmptyLayout.
std::uint32_t CMasterStructurePage::GetLayout() const {
    if (import_->isChecked()) return kImportLayout;
    return singleProject_->isChecked() ? kSingleProjectLayout : kEmptyLayout;
}

std::string CMasterStructurePage::GetImportPath() const { return platform::FromQString(path_->text().trimmed()); }

// An empty optional means CheckRepositorySource already refused the source, so no further message
// is shown. Type 0 is accepted. Any other type is refused on the path field with kNotAnFsfsSource.
bool CMasterStructurePage::CheckImportSource() {
    const std::optional<std::uint32_t> type = CheckRepositorySource(*this, path_, wizard_.GetModel(), GetImportPath());
    if (!type) return false;
    if (*type == 0) return true;
    RefuseInput(*this, path_, kNotAnFsfsSource);
    return false;
}

int CMasterStructurePage::OnWizardNext() {
    // Layouts other than import skip the import options page. The source is checked only when
    // leaving with import chosen, and a refusal keeps the user on this page.
    if (GetLayout() != kImportLayout) return wizard_.GetPermissionsPageId();
    return CheckImportSource() ? kImportOptionsPage : platform::kStayOnPage;
}

int CMasterStructurePage::OnWizardBack() { return kNamePage; }

// --- Import options -------------------------------------------------------------------------

CMasterImportOptionsPage::CMasterImportOptionsPage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kImportOptionsPage, QStringLiteral("Repository Import Options"),
                            QStringLiteral("Choose the import options for permission settings and hook scripts.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    permissions_ = AddCheck(layout, kPermissionsCheck, QStringLiteral("Import &permission settings"),
                            QStringLiteral("The new repository gets the access permissions of the source repository "
                                           "when the source is a repository of this server."));
    delegation_ = AddCheck(layout, kDelegationCheck, QStringLiteral("Import &delegation settings"),
                           QStringLiteral("The new repository gets the delegation settings of the source repository "
                                          "when the source is a repository of this server."));
    hooks_ = AddCheck(layout, kHooksCheck, QStringLiteral("Import &hook scripts"),
                      QStringLiteral("The hook scripts of the source repository are copied to the new repository; "
                                     "otherwise it starts without hook scripts."));
    layout->addStretch(1);
}

// All three import options start checked.
void CMasterImportOptionsPage::OnInitDialog() {
    for (QCheckBox* check : {permissions_, delegation_, hooks_}) check->setChecked(true);
}

void CMasterImportOptionsPage::UpdateButtonStatus() {
    SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
}

int CMasterImportOptionsPage::OnWizardNext() { return kReplicationPage; }

int CMasterImportOptionsPage::OnWizardBack() { return kMasterStructurePage; }

// --- Replication partners -------------------------------------------------------------------

CAdjustReplicationSettings::CAdjustReplicationSettings(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kReplicationPage, QStringLiteral("Repository Replication Permissions"),
                            QStringLiteral("Specify replication permissions for the new repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    auto* label = new QLabel(QStringLiteral("Replication &partners authorized to access this repository:"), this);
    list_ = platform::WithId(kPartnerList, new QListWidget(this));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    label->setBuddy(list_);
    add_ = platform::WithId(kAddButton, new QPushButton(QStringLiteral("A&dd..."), this));
    remove_ = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    layout->addWidget(label);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    AddText(layout, QStringLiteral("You may leave the list empty: replication partners can be authorized later in "
                                   "the properties of the repository."));
    connect(add_, &QPushButton::clicked, this, [this] { Guard([this] { OnAdd(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { Guard([this] { OnRemove(); }); });
    // Any selection change refreshes the Remove button's enabled state.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtonStatus(); });
}

void CAdjustReplicationSettings::UpdateButtonStatus() {
    SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    remove_->setEnabled(!list_->selectedItems().isEmpty());
}

// Rebuilds every row from `partners_` in order, so row i always shows `partners_[i]`. Each row
// whose partner matches an entry in `selected` is selected. The last match becomes the current
// item without changing the selection, and the list scrolls to it.
void CAdjustReplicationSettings::FillList(const std::vector<ReplicationPartner>& selected) {
    list_->clear();
    QListWidgetItem* last = nullptr;
    for (const ReplicationPartner& partner : partners_) {
        auto* item = new QListWidgetItem(platform::ToQString(partner.name) +
                                             (partner.certificate ? QStringLiteral(" (Replication Certificate)")
                                                                  : QStringLiteral(" (Active Directory)")),
                                         list_);
        if (std::any_of(selected.begin(), selected.end(),
                        [&](const ReplicationPartner& wanted) { return SamePartner(wanted, partner); })) {
            item->setSelected(true);
            last = item;
        }
    }
    if (last) {
        list_->setCurrentItem(last, QItemSelectionModel::NoUpdate);
        list_->scrollToItem(last);
    }
    // Refreshes Remove after the rebuild, because clearing and reselecting can change whether
    // anything is selected.
    UpdateButtonStatus();
}

// A partner is checked against `partners_` as the list grows, so duplicates inside `added` are
// also added only once. Because of stable_sort, partners that rank equal keep their insertion
// order.
void CAdjustReplicationSettings::AddPartners(const std::vector<ReplicationPartner>& added) {
    for (const ReplicationPartner& partner : added) {
        const bool listed = std::any_of(partners_.begin(), partners_.end(),
                                        [&](const ReplicationPartner& other) { return SamePartner(other, partner); });
        if (!listed) partners_.push_back(partner);
    }
    std::stable_sort(partners_.begin(), partners_.end(), ListedBefore);
    // Passing all of `added` selects even the partners that were already listed, so the user sees
    // everything they just picked.
    FillList(added);
}

// A cancelled picker yields an empty vector, and AddPartners then only redraws the list. Each
// chosen account becomes a non-certificate partner carrying the picker's value.
std::vector<ReplicationPartner> CAdjustReplicationSettings::PickAccounts() {
    CUserGroupPickerDlg picker(wizard_.GetModel(), true);
    std::vector<ReplicationPartner> picked;
    if (!picker.Show(this)) return picked;
    for (const PickedObject& account : picker.ChosenObjects()) picked.push_back({account.name, false, account.value});
    return picked;
}

// If the wizard supplies no certificate dialog, a feature-not-available message is shown and
// nothing is added. A cancelled dialog adds nothing. Otherwise the result is one certificate
// partner with the entered name.
std::vector<ReplicationPartner> CAdjustReplicationSettings::AskCertificateName() {
    const auto& ask = wizard_.GetReplicationWindows().askCertificateReplicator;
    if (!ask) {
        ShowFeatureNotAvailable(platform::AsHandle(this));
        return {};
    }
    const CreateWizardReplicationSettings& server = wizard_.GetServerReplicationSettings();
    const std::optional<std::string> name =
        ask(wizard_.GetModel(), server.certificateReplication, server.certificateReplicators, this);
    if (!name) return {};
    return {{*name, true, {}}};
}

void CAdjustReplicationSettings::OnAdd() {
    QMenu menu(this);
    platform::WithId(kAddActiveDirectoryCommand,
                     menu.addAction(QStringLiteral("Add server authenticated by &Active Directory...")));
    platform::WithId(kAddCertificateCommand,
                     menu.addAction(QStringLiteral("Add server authenticated by &Replication Certificate...")));
    // The menu opens at the bottom-left corner of the Add button. Dismissing it returns a command
    // that matches neither branch, so nothing happens.
    const int command = platform::ModalRunner::RunMenu(menu, add_->mapToGlobal(QPoint(0, add_->height())));
    if (command == kAddActiveDirectoryCommand) AddPartners(PickAccounts());
    else if (command == kAddCertificateCommand) AddPartners(AskCertificateName());
}

// Rows map one-to-one to `partners_`. Walking from the last row down keeps the indexes not yet
// visited valid: with rows 1 and 3 selected out of 4, element 3 is erased, then element 1.
void CAdjustReplicationSettings::OnRemove() {
    for (int row = list_->count() - 1; row >= 0; --row) {
        if (list_->item(row)->isSelected()) partners_.erase(partners_.begin() + row);
    }
    FillList({});
}

// Next always creates the repository and moves to the summary page; this page has no validation.
int CAdjustReplicationSettings::OnWizardNext() {
    wizard_.CreateRepository(this);
    return kSummaryPage;
}

// Goes back to whichever page led here: import options for an import, otherwise the permissions
// page.
int CAdjustReplicationSettings::OnWizardBack() {
    return wizard_.GetMasterLayout() == kImportLayout ? kImportOptionsPage : wizard_.GetPermissionsPageId();
}
