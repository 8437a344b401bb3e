/*
 * Builds the property sheet of one backup job. The job record is read from the model once, and the
 * six pages are added in tab order. Each page's apply goes through Update, which swaps the cached
 * record for the one the server returns and then reloads the pages. The getters of the sheet
 * interface all read that cached record.
 */
#include "manager/jobs/backup_job_property_sheet.h"

#include "manager/client/model.h"
#include "manager/jobs/backup_job_destination_page.h"
#include "manager/jobs/backup_job_encryption_page.h"
#include "manager/jobs/backup_job_retention_page.h"
#include "manager/jobs/job_general_page.h"
#include "manager/jobs/job_help_links.h"
#include "manager/jobs/job_property_sheet_parts.h"
#include "manager/jobs/job_repositories_pages.h"
#include "manager/jobs/job_schedule_pages.h"

#include <memory>

CBackupJobPropertySheet::CBackupJobPropertySheet(CModel& model, const std::string& jobName)
    : model_(model), job_(model.GetBackupJob(jobName)) {
    // The order of these calls is the order of the tabs.
    AddPage(std::make_unique<CJobGeneralPage>(*this));
    AddPage(std::make_unique<CBackupJobSchedulePage>(*this));
    AddPage(std::make_unique<CBackupJobRepositoriesPage>(*this));
    AddPage(std::make_unique<CBackupJobDestinationPage>(*this));
    AddPage(std::make_unique<CBackupJobRetentionPage>(*this));
    AddPage(std::make_unique<CBackupJobEncryptionPage>(*this));
    // This runs only after every page is added, so the preparation sees the full set of pages.
    PrepareJobSheet(*this, job_.name);
}

std::string CBackupJobPropertySheet::GetTypeText() const {
    // The label follows the record's incremental flag, for example "Backup (incremental)" when it
    // is set.
    return job_.incremental ? "Backup (incremental)" : "Backup (full)";
}

std::string CBackupJobPropertySheet::GetHelpLinkText() const { return job_help_links::kBackupJobsText; }

std::string CBackupJobPropertySheet::GetHelpLinkAddress() const { return job_help_links::kBackupJobs; }

void CBackupJobPropertySheet::Update(const RemoteJobChanges& changes) {
    // The server's reply replaces job_ before the reload, so reloaded pages read the values the
    // server actually stored.
    job_ = model_.UpdateBackupJob(job_.name, changes);
    ReloadUnchangedPages(*this);
}
