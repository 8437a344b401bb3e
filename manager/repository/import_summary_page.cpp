/*
 * Builds the last page; its text is the wizard's summary, which RunImport prepares before this
 * page is reached.
 */
#include "manager/repository/import_summary_page.h"

#include "manager/repository/repository_wizard_parts.h"

CRepositoryImportSummaryPage::CRepositoryImportSummaryPage(IcRepositoryImportWizard& wizard)
    : SummaryPage(import_wizard::kSummaryPage, QStringLiteral("Repository Imported Successfully"),
                  QStringLiteral("Please review the imported repository details.")),
      wizard_(wizard) {
    // Called for its effect on the page; the returned layout is not kept.
    repository_wizard::PageLayout(this);
}
