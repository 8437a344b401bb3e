#pragma once

// "Create Verification Job": the wizard that names a scheduled verification job, chooses its
// repositories and weekly timetable, creates the job when the timetable step is left, and shows a
// summary. Nothing is written to the server before that.
//
// Usage, from the jobs list:
//   CVerifyJobWizard wizard(model);
//   wizard.DoModal(mainWindow);
//   if (wizard.IsJobCreated()) ... reload the jobs list
// The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise.

#include "manager/client/model.h"
#include "manager/jobs/job_name_step.h"
#include "manager/jobs/job_repositories_step.h"
#include "manager/jobs/job_schedule_step.h"
#include "manager/jobs/job_summary_step.h"
#include "manager/jobs/job_wizard_interface.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <string>

class CVerifyJobWizard final : public platform::Wizard, public IcJobWizard {
public:
    /// `model` (not owned) outlives the wizard.
    explicit CVerifyJobWizard(CModel& model);
    ~CVerifyJobWizard() override;

    void CreateJob() override;
    bool IsJobCreated() const override { return created_; }
    std::string GetSummaryText() const override { return summary_; }

private:
    CModel& model_;
    std::unique_ptr<CVerifyJobNameStep> name_;
    std::unique_ptr<CVerifyJobRepositoryStep> repositories_;
    std::unique_ptr<CVerifyJobScheduleStep> schedule_;
    std::unique_ptr<CVerifyJobSummaryStep> summaryStep_;
    bool created_ = false;
    std::string summary_;
};
