/*
 * Builds the Repositories tab shared by the backup and verification job sheets, which differ only
 * in their texts. Load copies the sheet's all-flag and names into the radios and list. The radios,
 * Add and Remove mark the page modified through Changed, and UpdateButtonStatus enables the list
 * and buttons only with "These repositories". ApplyChanges validates the list and sends the flag
 * and names through Send.
 */
#include "manager/jobs/job_repositories_pages.h"

#include "manager/jobs/job_help_links.h"
#include "manager/jobs/select_repositories_dlg.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::uint32_t kNoRepositoryToBackup = 208;
constexpr std::uint32_t kNoRepositoryToVerify = 217;
// Left indent of the list row, lining it up under the radio buttons.
constexpr int kListIndent = 18;

} // namespace

CJobRepositoriesPage::CJobRepositoriesPage(int id, IcJobPropertySheet& sheet, const Texts& texts)
    : CJobPropertyPage(id, QStringLiteral("Repositories"), sheet), texts_(texts) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    repository_wizard::AddText(layout, texts.heading);
    all_ = repository_wizard::AddRadio(layout, kAllRadio, QStringLiteral("A&ll repositories"));
    these_ = repository_wizard::AddRadio(layout, kTheseRadio, QStringLiteral("&These repositories:"));

    list_ = platform::WithId(kList, new QListWidget(this));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    add_ = platform::WithId(kAddButton, new QPushButton(QStringLiteral("A&dd..."), this));
    remove_ = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kListIndent, 0, 0, 0);
    row->addWidget(list_, 1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);
    repository_wizard::AddHelpLink(layout, texts.helpText, texts.helpAddress);

    // toggled fires when these_ is either checked or unchecked, so each switch between the radios
    // marks the page; during Load the Changed call is ignored.
    connect(these_, &QRadioButton::toggled, this, [this] {
        Changed();
        UpdateButtonStatus();
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtonStatus(); });
    connect(add_, &QPushButton::clicked, this, [this] { Guard([this] { OnAdd(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { Guard([this] { OnRemove(); }); });
}

std::vector<std::string> CJobRepositoriesPage::ListedNames() const {
    std::vector<std::string> names;
    for (int row = 0; row < list_->count(); ++row) names.push_back(platform::FromQString(list_->item(row)->text()));
    return names;
}

void CJobRepositoriesPage::Load() {
    (sheet_.GetAllRepositories() ? all_ : these_)->setChecked(true);
    // Clears first, so a reload after apply does not append to the old rows.
    list_->clear();
    for (const std::string& name : sheet_.GetRepositoryNames()) list_->addItem(platform::ToQString(name));
}

int CJobRepositoriesPage::ApplyChanges() {
    const bool all = all_->isChecked();
    // "These repositories" with no rows is refused with the focus on Add, the control that fixes
    // it.
    if (!all && list_->count() == 0) {
        repository_wizard::RefuseInput(*this, add_, texts_.emptyListId);
        return platform::PSNRET_INVALID;
    }
    RemoteJobChanges changes;
    changes.allRepositories = all;
    // With all repositories no names are sent, even if rows are still listed.
    changes.repositoryNames = all ? std::vector<std::string>() : ListedNames();
    return Send(changes);
}

void CJobRepositoriesPage::UpdateButtonStatus() {
    const bool these = these_->isChecked();
    list_->setEnabled(these);
    add_->setEnabled(these);
    // Remove also needs a selection, so it greys out once the selected rows are removed.
    remove_->setEnabled(these && !list_->selectedItems().isEmpty());
}

void CJobRepositoriesPage::OnAdd() {
    CSelectRepositoriesDlg picker(sheet_.GetModel(), texts_.pickerCaption);
    if (picker.DoModal(this) != platform::IDOK) return;
    std::vector<std::string> listed = ListedNames();
    bool added = false;
    for (const std::string& name : picker.GetSelected()) {
        // Duplicates are skipped against both the existing rows and the names added in this loop:
        // with rows A, B and picked B, C, C, only one C is added.
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        list_->addItem(platform::ToQString(name));
        listed.push_back(name);
        added = true;
    }
    // Changed is called only when a row was really added, so re-adding listed names leaves the
    // page unmodified.
    if (added) Changed();
}

void CJobRepositoriesPage::OnRemove() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    // takeItem detaches the row and delete frees it; each row is looked up at removal time because
    // earlier removals shift the indexes.
    for (QListWidgetItem* item : selected) delete list_->takeItem(list_->row(item));
    Changed();
    UpdateButtonStatus();
}

CBackupJobRepositoriesPage::CBackupJobRepositoriesPage(IcBackupJobPropertySheet& sheet)
    : CJobRepositoriesPage(kPageId, sheet,
                           {QStringLiteral("Repositories to backup:"), QStringLiteral("Add repositories to backup"),
                            kNoRepositoryToBackup, job_help_links::kBackupRepositoriesText,
                            job_help_links::kBackupRepositories}) {}

CVerifyJobRepositoriesPage::CVerifyJobRepositoriesPage(IcVerifyJobPropertySheet& sheet)
    : CJobRepositoriesPage(kPageId, sheet,
                           {QStringLiteral("Repositories to verify:"), QStringLiteral("Add repositories to verify"),
                            kNoRepositoryToVerify, job_help_links::kVerifyRepositoriesText,
                            job_help_links::kVerifyRepositories}) {}
