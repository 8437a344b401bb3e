#pragma once

// "Create Backup Job": the wizard that names a scheduled backup job, chooses its repositories,
// destination (with the credentials the job service uses for it), encryption, backup type,
// weekly timetable and retention, creates the job when the retention step is left, and shows a
// summary. Nothing is written to the server before that. Encryption and credentials are asked
// for only where the server supports them in jobs.
//
// Usage, from the jobs list:
//   CBackupJobWizard wizard(model);          // reads the server settings; may throw
//   wizard.DoModal(mainWindow);
//   if (wizard.IsJobCreated()) ... reload the jobs list
// The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise.

#include "manager/client/model.h"
#include "manager/jobs/backup_job_destination_step.h"
#include "manager/jobs/backup_job_encryption_step.h"
#include "manager/jobs/backup_job_retention_step.h"
#include "manager/jobs/backup_job_schedule_steps.h"
#include "manager/jobs/backup_job_type_step.h"
#include "manager/jobs/backup_job_wizard_interface.h"
#include "manager/jobs/job_name_step.h"
#include "manager/jobs/job_repositories_step.h"
#include "manager/jobs/job_summary_step.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <string>

class CBackupJobWizard final : public platform::Wizard, public IcBackupJobWizard {
public:
    /// `model` (not owned) outlives the wizard. Reads the server settings for the default backup
    /// folder; a failure is raised.
    explicit CBackupJobWizard(CModel& model);
    ~CBackupJobWizard() override;

    CModel& GetModel() override { return model_; }
    std::string GetJobName() const override { return name_->GetJobName(); }
    const std::string& GetDefaultBackupDir() const override { return defaultBackupDir_; }
    bool IsIncremental() const override { return type_->IsIncremental(); }
    void CreateJob() override;
    bool IsJobCreated() const override { return created_; }
    std::string GetSummaryText() const override { return summary_; }

private:
    /// The job as the steps' current input describes it.
    RemoteNewBackupJob GatherJob();

    CModel& model_;
    std::string defaultBackupDir_;
    std::unique_ptr<CBackupJobNameStep> name_;
    std::unique_ptr<CBackupJobRepositoryStep> repositories_;
    std::unique_ptr<CBackupJobDestinationStep> destination_;
    std::unique_ptr<CBackupJobEncryptionStep> encryption_;
    std::unique_ptr<CBackupJobTypeStep> type_;
    std::unique_ptr<CBackupJobFullBackupScheduleStep> fullSchedule_;
    std::unique_ptr<CBackupJobIncrementalBackupScheduleStep> incrementalSchedule_;
    std::unique_ptr<CBackupJobRetentionStep> retention_;
    std::unique_ptr<CBackupJobSummaryStep> summaryStep_;
    bool created_ = false;
    std::string summary_;
};
