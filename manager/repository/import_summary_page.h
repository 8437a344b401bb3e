#pragma once

#include "manager/repository/import_wizard_interface.h"
#include "platform/ui/summary_page.h"

/// The last page of the import wizard: what was imported, with the repository's URL as a link.
class CRepositoryImportSummaryPage final : public platform::SummaryPage {
public:
    /// `wizard` (not owned) outlives the page.
    explicit CRepositoryImportSummaryPage(IcRepositoryImportWizard& wizard);

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcRepositoryImportWizard& wizard_;
};
