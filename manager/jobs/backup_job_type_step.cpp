/*
 * The type step of the backup job wizard. It offers two radio buttons, each with its explanatory
 * text. Incremental is checked when the dialog initializes. Next sends the wizard to the timetable
 * step of the chosen type.
 */
#include "manager/jobs/backup_job_type_step.h"

#include "manager/repository/repository_wizard_parts.h"

using namespace backup_job_wizard;
using namespace repository_wizard;

namespace {
constexpr const char* kBackupTypesHelp = "https://help.tessaro-server.com/kb/backup-types";
} // namespace

CBackupJobTypeStep::CBackupJobTypeStep()
    : CBasePropertyPageImpl(kResourceId, QStringLiteral("Backup Type"),
                            QStringLiteral("Choose how do you want to backup repositories.")) {
    QVBoxLayout* layout = PageLayout(this);
    // AddRadio places the radio under its control id, followed by the explanatory text.
    full_ = AddRadio(layout, kFullRadio, QStringLiteral("&Full backup"),
                     QStringLiteral("Always create an independent backup of the entire repository. Restoring from a "
                                    "full backup requires only one backup file, but the backup process takes more time "
                                    "and storage."));
    incremental_ = AddRadio(layout, kIncrementalRadio, QStringLiteral("&Incremental backup (recommended)"),
                            QStringLiteral("Only backup the changes since the last successful run, with weekly full "
                                           "backups. Restoring from an incremental backup requires the whole chain of "
                                           "files created since the most recent full backup."));
    AddHelpLink(layout, "<a>Learn more about backup types</a>", kBackupTypesHelp);
}

// The default is set here rather than in the constructor, so it applies once the dialog is
// initialized.
void CBackupJobTypeStep::OnInitDialog() { incremental_->setChecked(true); }

// One of the two radios is always checked, so Next needs no condition.
void CBackupJobTypeStep::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

// The choice decides which timetable step comes next; the other step is skipped.
int CBackupJobTypeStep::OnWizardNext() { return IsIncremental() ? kIncrementalScheduleStep : kFullScheduleStep; }
