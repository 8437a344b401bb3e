/*
 * Builds the summary steps of the job wizards. Each kind passes its own resource id and header
 * texts to CJobSummaryStep, which applies the shared wizard page layout. The text shown comes from
 * the wizard's GetSummaryText, so it stays empty until CreateJob has succeeded.
 */
#include "manager/jobs/job_summary_step.h"

#include "manager/repository/repository_wizard_parts.h"

CJobSummaryStep::CJobSummaryStep(int id, const QString& headerTitle, const QString& headerSubtitle,
                                 IcJobWizard& wizard)
    : SummaryPage(id, headerTitle, headerSubtitle), wizard_(wizard) {
    repository_wizard::PageLayout(this);
}

CBackupJobSummaryStep::CBackupJobSummaryStep(IcJobWizard& wizard)
    : CJobSummaryStep(kResourceId, QStringLiteral("Backup Job Created Successfully"),
                      QStringLiteral("Please review the details of the created backup job."), wizard) {}

CVerifyJobSummaryStep::CVerifyJobSummaryStep(IcJobWizard& wizard)
    : CJobSummaryStep(kResourceId, QStringLiteral("Verification Job Created Successfully"),
                      QStringLiteral("Please review the details of the created verification job."), wizard) {}
