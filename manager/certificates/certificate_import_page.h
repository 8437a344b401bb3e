#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>

/// Mode 4: the file holding the certificate and its private key (PEM or PKCS#12).
class CCertificateImportPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFileEdit = 1074;
    static constexpr int kBrowseButton = 1075;

    /// `wizard` (not owned) outlives the page.
    explicit CCertificateImportPage(IcCertificateWizard& wizard);

protected:
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    IcCertificateWizard& wizard_;
    QLineEdit* file_;
};
