#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/summary_page.h"

/// Modes 0 and 1, the last page: what the new certificate says.
class CCertificateSummaryPage final : public platform::SummaryPage {
public:
    /// `wizard` (not owned) outlives the page.
    explicit CCertificateSummaryPage(IcCertificateWizard& wizard);

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcCertificateWizard& wizard_;
};
