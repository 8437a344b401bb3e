#pragma once

// The timetable steps of the backup job wizard, one per backup type, each with the defaults of its
// type: full backups on Saturday at 01:00; incremental backups Monday to Friday at 18:00 with the
// weekly full backup on Saturday at 01:00. Both lead to the retention step and back to the type
// step.

#include "manager/jobs/backup_job_wizard_interface.h"
#include "manager/jobs/job_schedule_step.h"

class CBackupJobFullBackupScheduleStep final : public CJobScheduleStep {
public:
    static constexpr int kResourceId = backup_job_wizard::kFullScheduleStep;

    CBackupJobFullBackupScheduleStep();

protected:
    int OnWizardNext() override;
    int OnWizardBack() override;
};

class CBackupJobIncrementalBackupScheduleStep final : public CJobScheduleStep {
public:
    static constexpr int kResourceId = backup_job_wizard::kIncrementalScheduleStep;
    static constexpr int kSlotLineId = 1260;

    CBackupJobIncrementalBackupScheduleStep();

    /// The incremental policy with the weekly full-backup slot of the link line.
    RemoteBackupPolicy GetPolicy() const;
    CFullBackupSlotLine* SlotLine() const { return slot_; }

protected:
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    CFullBackupSlotLine* slot_;
};
