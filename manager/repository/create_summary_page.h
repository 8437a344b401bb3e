#pragma once

#include "manager/repository/repository_wizard_interface.h"
#include "platform/ui/summary_page.h"

/// The last page of the create repository wizard: what was created, with the repository's URL
/// as a link.
class CSummaryPage final : public platform::SummaryPage {
public:
    /// `wizard` (not owned) outlives the page.
    explicit CSummaryPage(IcRepositoryWizard& wizard);

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcRepositoryWizard& wizard_;
};
