/*
 * The retention tab of a backup job's sheet. A retention editor is loaded from the sheet's cached
 * backup job, and any edit in it marks the page changed. Apply first lets the editor validate its
 * value, then sends a change that fills in only the retention period.
 */
#include "manager/jobs/backup_job_retention_page.h"

#include "manager/jobs/job_help_links.h"
#include "manager/jobs/retention_editor.h"
#include "manager/repository/repository_wizard_parts.h"

#include <QVBoxLayout>

CBackupJobRetentionPage::CBackupJobRetentionPage(IcBackupJobPropertySheet& sheet)
    : CJobPropertyPage(kPageId, QStringLiteral("Retention"), sheet), backupSheet_(sheet) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    editor_ = new CRetentionEditor(QStringLiteral("Backup retention &period (days):"), this);
    layout->addWidget(editor_);
    repository_wizard::AddText(
        layout, QStringLiteral("The retention period specifies the number of calendar days to keep the backups. Older "
                               "backups are considered obsolete and will be deleted automatically. Note that the most "
                               "recent backup will never be deleted due to a retention policy."));
    repository_wizard::AddHelpLink(layout, job_help_links::kRetentionText, job_help_links::kRetention);
    // Marking the page changed is what makes the sheet call ApplyChanges for this page.
    editor_->SetChangeCallback([this] { Changed(); });
}

// The value comes from the sheet's cached record, which Update refreshes after each apply.
void CBackupJobRetentionPage::Load() { editor_->SetValue(backupSheet_.GetBackupJob().retentionDays); }

int CBackupJobRetentionPage::ApplyChanges() {
    // An invalid period returns PSNRET_INVALID before any change is built, so nothing reaches the
    // server.
    if (!editor_->CheckValue(*this)) return platform::PSNRET_INVALID;
    RemoteJobChanges changes;
    // Only retentionDays is filled in on this change.
    changes.retentionDays = editor_->GetValue();
    return Send(changes);
}
