/*
 * Implements the summary pages that close the one-off backup and restore wizards. A shared base
 * keeps a callback, and the page asks it for its text. The backup and restore pages only fix the
 * id, caption and header texts for their wizard.
 */
#include "manager/jobs/backup_summary_pages.h"

#include "manager/jobs/backup_wizard_interface.h"
#include "manager/jobs/restore_wizard_interface.h"
#include "manager/repository/repository_wizard_parts.h"

CTextSummaryPage::CTextSummaryPage(int id, const QString& caption, const QString& headerTitle,
                                   const QString& headerSubtitle, std::function<std::string()> summary)
    : SummaryPage(id, headerTitle, headerSubtitle), summary_(std::move(summary)) {
    SetTitle(caption);
    // PageLayout is called for its effect on the page; the returned layout is not used here.
    repository_wizard::PageLayout(this);
}

// The backup wizard's summary id and texts.
CBackupSummaryPage::CBackupSummaryPage(std::function<std::string()> summary)
    : CTextSummaryPage(backup_wizard::kSummaryPage, QStringLiteral("Backup Repository"),
                       QStringLiteral("Repository Backed Up Successfully"),
                       QStringLiteral("Please review the backup details."), std::move(summary)) {}

// The restore wizard's summary id and texts; the text itself comes from the callback.
CRestoreSummaryPage::CRestoreSummaryPage(std::function<std::string()> summary)
    : CTextSummaryPage(restore_wizard::kSummaryPage, QStringLiteral("Restore Repository"),
                       QStringLiteral("Repository Restored Successfully"),
                       QStringLiteral("Please review the details of the restored repository."), std::move(summary)) {}
