/*
 * The two timetable steps of the backup job wizard, one for full and one for incremental backups.
 * Both are built on CJobScheduleStep with the title and defaults of their type. The incremental
 * step also holds a line for the weekly full-backup slot. The wizard reads its policy from that
 * line. Both steps go to the retention step and back to the type step by id.
 */
#include "manager/jobs/backup_job_schedule_steps.h"

#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/control_id.h"

using namespace backup_job_wizard;
using namespace repository_wizard;

namespace {

const QString kTitle = QStringLiteral("Backup Schedule");
const QString kSubtitle = QStringLiteral("Configure the weekly schedule for the new backup job.");
// Saturday, 01:00.
const RemoteJobSchedule kFullDefault{{kSaturday}, 1, 0};
// Monday to Friday, 18:00.
const RemoteJobSchedule kIncrementalDefault{{1, 2, 3, 4, 5}, 18, 0};
constexpr const char* kBackupSchedulesHelp = "https://help.tessaro-server.com/kb/backup-schedules";

} // namespace

CBackupJobFullBackupScheduleStep::CBackupJobFullBackupScheduleStep()
    : CJobScheduleStep(kResourceId, kTitle, kSubtitle, QStringLiteral("Perform the full backup every week"),
                       kFullDefault) {
    AddHelpLink(Layout(), "<a>Learn more about backup schedules</a>", kBackupSchedulesHelp);
}

int CBackupJobFullBackupScheduleStep::OnWizardNext() { return kRetentionStep; }

int CBackupJobFullBackupScheduleStep::OnWizardBack() { return kTypeStep; }

CBackupJobIncrementalBackupScheduleStep::CBackupJobIncrementalBackupScheduleStep()
    : CJobScheduleStep(kResourceId, kTitle, kSubtitle, QStringLiteral("Perform the incremental backup every week"),
                       kIncrementalDefault) {
    // The line gets its control id before it is placed, so it can be found by kSlotLineId.
    slot_ = platform::WithId(kSlotLineId, new CFullBackupSlotLine(this));
    // The weekly full backup starts at Saturday, 01:00.
    slot_->SetSlot(kSaturday, 1, 0);
    Layout()->addSpacing(6);
    Layout()->addWidget(slot_);
    // The stretch keeps the schedule and the slot line at the top of the page.
    Layout()->addStretch(1);
}

RemoteBackupPolicy CBackupJobIncrementalBackupScheduleStep::GetPolicy() const {
    // The policy is built from the line's current day, hour and minute at each call, so the wizard
    // gets whatever the user last chose.
    return {RemoteBackupPolicy::kIncremental, slot_->GetDay(), slot_->GetHour(), slot_->GetMinute()};
}

int CBackupJobIncrementalBackupScheduleStep::OnWizardNext() { return kRetentionStep; }

int CBackupJobIncrementalBackupScheduleStep::OnWizardBack() { return kTypeStep; }
