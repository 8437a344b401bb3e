/*
 * Builds a verification job's property sheet around a single job record. The record is fetched
 * from the model at construction, and the three pages read it through the sheet. Update replaces
 * the record with the one the model returns.
 */
#include "manager/jobs/verify_job_property_sheet.h"

#include "manager/client/model.h"
#include "manager/jobs/job_general_page.h"
#include "manager/jobs/job_help_links.h"
#include "manager/jobs/job_property_sheet_parts.h"
#include "manager/jobs/job_repositories_pages.h"
#include "manager/jobs/job_schedule_pages.h"

#include <memory>

CVerifyJobPropertySheet::CVerifyJobPropertySheet(CModel& model, const std::string& jobName)
    : model_(model), job_(model.GetVerifyJob(jobName)) {
    AddPage(std::make_unique<CJobGeneralPage>(*this));
    AddPage(std::make_unique<CVerifyJobSchedulePage>(*this));
    AddPage(std::make_unique<CVerifyJobRepositoriesPage>(*this));
    PrepareJobSheet(*this, job_.name);
}

std::string CVerifyJobPropertySheet::GetHelpLinkText() const { return job_help_links::kVerifyJobsText; }

std::string CVerifyJobPropertySheet::GetHelpLinkAddress() const { return job_help_links::kVerifyJobs; }

void CVerifyJobPropertySheet::Update(const RemoteJobChanges& changes) {
    job_ = model_.UpdateVerifyJob(job_.name, changes);
    // Pages are reloaded only after job_ has been replaced, so they read the updated record.
    ReloadUnchangedPages(*this);
}
