#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>

#include <string>
#include <vector>

/// The names of the new certificate: the common name first, alternative names after it, all in
/// one edit separated by commas. Starts with the names of the certificate the page shows and the
/// server's name.
class CCommonNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNamesEdit = 1063;

    /// `wizard` (not owned) outlives the page.
    explicit CCommonNamePage(IcCertificateWizard& wizard);

    /// The pieces of the edit between commas, trimmed, empty ones dropped, in order.
    std::vector<std::string> GetNames() const;

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;

private:
    IcCertificateWizard& wizard_;
    QLineEdit* names_;
};

/// The names the common name page starts with: the alternative names without the issued-to
/// name, the issued-to name first, and the server name last when it is not among them (names
/// compare exactly).
std::vector<std::string> InitialCertificateNames(const CertificateInfo& info, const std::string& serverName);
