/*
 * The last input step of the backup job wizard. The retention editor starts at the default period.
 * Leaving the step with Next validates the period and then asks the wizard to create the job. Only
 * when creation succeeds does the wizard jump to the summary step. Back returns to whichever
 * timetable step matches the chosen type.
 */
#include "manager/jobs/backup_job_retention_step.h"

#include "manager/jobs/step_errors.h"
#include "manager/repository/repository_wizard_parts.h"

using namespace backup_job_wizard;
using namespace repository_wizard;

namespace {

// The period shown when the wizard opens.
constexpr std::uint32_t kDefaultRetentionDays = 30;
constexpr const char* kRetentionHelp = "https://help.tessaro-server.com/kb/backup-retention";

} // namespace

CBackupJobRetentionStep::CBackupJobRetentionStep(IcBackupJobWizard& wizard)
    : CBasePropertyPageImpl(kResourceId, QStringLiteral("Backup Retention Policy"),
                            QStringLiteral("Specify how long the backups should be kept before being deleted.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Specify the retention period after which obsolete backups will be deleted:"));
    editor_ = new CRetentionEditor(QStringLiteral("Retention &period (days):"), this);
    editor_->SetValue(kDefaultRetentionDays);
    layout->addWidget(editor_);
    layout->addSpacing(6);
    AddText(layout, QStringLiteral("The retention period specifies the number of calendar days to keep the backups. "
                                   "Older backups are considered obsolete and will be deleted automatically. Note "
                                   "that the most recent backup will never be deleted due to a retention policy."));
    AddHelpLink(layout, "<a>Learn more about backup retention policies</a>", kRetentionHelp);
}

// Both buttons stay enabled here; the period is validated only when Next is pressed.
void CBackupJobRetentionStep::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

int CBackupJobRetentionStep::OnWizardNext() {
    // An invalid period keeps the step before the wizard gathers or sends anything.
    if (!editor_->CheckValue(*this)) return platform::kStayOnPage;
    // When CreateJob throws, RunShowingError returns false and the step stays, so the user can
    // correct input and retry. Because the wizard's CreateJob returns early once a job exists, a
    // repeated Next never creates a second one.
    return RunShowingError(this, [this] { wizard_.CreateJob(); }) ? kSummaryStep : platform::kStayOnPage;
}

int CBackupJobRetentionStep::OnWizardBack() {
    // Only one of the two timetable steps was visited, so Back picks it by the type step's current
    // choice.
    return wizard_.IsIncremental() ? kIncrementalScheduleStep : kFullScheduleStep;
}
