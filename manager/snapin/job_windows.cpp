/*
 * Runs each job wizard or property sheet modally on an object built on the stack and destroyed on
 * return. The wizard functions then report whether a job was created, and the property sheets are
 * opened by the job's name.
 */
#include "manager/snapin/job_windows.h"

#include "manager/jobs/backup_job_property_sheet.h"
#include "manager/jobs/backup_job_wizard.h"
#include "manager/jobs/verify_job_property_sheet.h"
#include "manager/jobs/verify_job_wizard.h"

bool RunBackupJobWizard(CModel& model, QWidget* owner) {
    CBackupJobWizard wizard(model);
    wizard.DoModal(owner);
    return wizard.IsJobCreated();
}

bool RunVerifyJobWizard(CModel& model, QWidget* owner) {
    CVerifyJobWizard wizard(model);
    wizard.DoModal(owner);
    return wizard.IsJobCreated();
}

void OpenBackupJobProperties(CModel& model, const std::string& name, QWidget* owner) {
    CBackupJobPropertySheet(model, name).DoModal(owner);
}

void OpenVerifyJobProperties(CModel& model, const std::string& name, QWidget* owner) {
    CVerifyJobPropertySheet(model, name).DoModal(owner);
}
