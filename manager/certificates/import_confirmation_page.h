#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/static_text_with_icon.h"

#include <QLineEdit>

/// Modes 3 and 4, the last page: what the opened certificate says and whether the server can
/// install it; Finish (offered only then) makes it the page's pending change.
class CImportConfirmationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kCommonName = 1063;
    static constexpr int kOrganization = 1065;
    static constexpr int kUnit = 1066;
    static constexpr int kState = 1067;
    static constexpr int kCountry = 1068;
    static constexpr int kCity = 1069;
    static constexpr int kValidFrom = 1051;
    static constexpr int kValidTo = 1052;
    static constexpr int kStatusLine = 1078;

    /// `wizard` (not owned) outlives the page.
    explicit CImportConfirmationPage(IcCertificateWizard& wizard);

protected:
    void OnSetActive() override;
    bool OnWizardFinish() override;

private:
    void Fill();
    /// The status line and the Finish button for the server's verdict.
    void ShowVerdict(std::uint32_t code);

    IcCertificateWizard& wizard_;
    platform::CStaticTextWithIcon* status_;
};
