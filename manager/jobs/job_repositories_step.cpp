/*
 * Builds the wizard step that chooses the repositories for a new backup or verification job.
 * OnInitDialog checks "All repositories" and fills a checkbox list with the server's repository
 * names sorted by LogicalLess. Checking or unchecking a row switches to "These repositories".
 * IsAllRepositories and GetRepositoryNames hand the choice to the wizard, and UpdateButtonStatus
 * offers Next with all repositories or at least one checked row.
 */
#include "manager/jobs/job_repositories_step.h"

#include "manager/client/compare.h"
#include "manager/client/model.h"
#include "manager/jobs/step_errors.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <algorithm>

using namespace repository_wizard;

namespace {

// Indent of the list under the radio buttons.
constexpr int kListIndent = 20;
constexpr const char* kBackupRepositoriesHelp = "https://help.tessaro-server.com/kb/backup-job-repositories";
constexpr const char* kVerifyRepositoriesHelp = "https://help.tessaro-server.com/kb/verification-job-repositories";

} // namespace

CJobRepositoriesStep::CJobRepositoriesStep(int id, const QString& headerTitle, const QString& headerSubtitle,
                                           CModel& model, const QString& allDescription, const std::string& helpLink,
                                           const std::string& helpAddress)
    : CBasePropertyPageImpl(id, headerTitle, headerSubtitle), model_(model) {
    QVBoxLayout* layout = PageLayout(this);
    all_ = AddRadio(layout, kAllRadio, QStringLiteral("&All repositories"), allDescription);
    these_ = AddRadio(layout, kTheseRadio, QStringLiteral("&These repositories:"));
    list_ = platform::WithId(kRepositoryList, new QListWidget(this));
    // Rows are chosen by their checkboxes, not by selection.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* indented = new QHBoxLayout;
    indented->setContentsMargins(kListIndent, 0, 0, 0);
    indented->addWidget(list_);
    layout->addLayout(indented, 1);
    AddHelpLink(layout, helpLink, helpAddress);
    UpdateOnChange(all_);
    UpdateOnChange(these_);
    // itemChanged fires on a check-state change, so ticking a row picks "These repositories" for
    // the user.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        these_->setChecked(true);
        UpdateButtonStatus();
    });
}

void CJobRepositoriesStep::OnInitDialog() {
    all_->setChecked(true);
    std::vector<std::string> names;
    // When listing fails, the list stays empty, so Next can only be reached with "All
    // repositories".
    if (!RunShowingError(this, [&] { names = model_.ListRepositoryNames(); })) return;
    std::sort(names.begin(), names.end(), LogicalLess());
    // Blocks list signals while rows are added; otherwise setCheckState would fire itemChanged and
    // switch to "These repositories".
    const QSignalBlocker quiet(list_);
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(platform::ToQString(name), list_);
        // Enabled and checkable but not selectable, matching the no-selection mode.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (list_->count() > 0) {
        // NoUpdate makes the first row current for the keyboard without selecting it.
        list_->selectionModel()->setCurrentIndex(list_->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    }
}

bool CJobRepositoriesStep::IsAllRepositories() const { return !these_->isChecked(); }

std::vector<std::string> CJobRepositoriesStep::GetRepositoryNames() const {
    std::vector<std::string> names;
    // With all repositories, the checked rows are ignored and the result is empty.
    if (IsAllRepositories()) return names;
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem* item = list_->item(row);
        if (item->checkState() == Qt::Checked) names.push_back(platform::FromQString(item->text()));
    }
    return names;
}

// Stops at the first checked row.
bool CJobRepositoriesStep::HasCheckedRow() const {
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->checkState() == Qt::Checked) return true;
    return false;
}

void CJobRepositoriesStep::UpdateButtonStatus() {
    const bool complete = IsAllRepositories() || HasCheckedRow();
    // Back is offered in both cases; e.g. "These repositories" with no checked row leaves only
    // Back.
    SetWizardButtons(platform::PSWIZB_BACK | (complete ? platform::PSWIZB_NEXT : 0));
}

CBackupJobRepositoryStep::CBackupJobRepositoryStep(CModel& model)
    : CJobRepositoriesStep(kResourceId, QStringLiteral("Repositories to Backup"),
                           QStringLiteral("Select the repositories to be backed up by the new job."), model,
                           QStringLiteral("Backup all repositories, including the repositories that will be created "
                                          "later."),
                           "<a>Learn more about selecting repositories for backup</a>", kBackupRepositoriesHelp) {}

CVerifyJobRepositoryStep::CVerifyJobRepositoryStep(CModel& model)
    : CJobRepositoriesStep(kResourceId, QStringLiteral("Repositories to Verify"),
                           QStringLiteral("Select the repositories to be verified by the new job."), model,
                           QStringLiteral("Verify all repositories, including the repositories that will be created "
                                          "later."),
                           "<a>Learn more about selecting repositories for verification</a>",
                           kVerifyRepositoriesHelp) {}
