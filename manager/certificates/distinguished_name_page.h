#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QComboBox>
#include <QLineEdit>

#include <string>

/// The optional subject fields of the new certificate. Its Next makes the certificate (mode 0),
/// obtains it from the authority (mode 1) or creates the request (mode 2); the wizard stays here
/// when that fails.
class CDistinguishedNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kOrganizationEdit = 1065;
    static constexpr int kUnitEdit = 1066;
    static constexpr int kStateEdit = 1067;
    static constexpr int kCountryList = 1068;
    static constexpr int kCityEdit = 1069;

    /// `wizard` (not owned) outlives the page.
    explicit CDistinguishedNamePage(IcCertificateWizard& wizard);

    /// The fields, trimmed.
    std::string GetOrganization() const;
    std::string GetOrganizationUnit() const;
    std::string GetState() const;
    std::string GetCity() const;
    /// The code of the selected country; empty when none is selected.
    std::string GetCountryCode() const;

protected:
    void OnSetActive() override;
    int OnWizardNext() override;

private:
    /// Mode 1: obtains the certificate; a failure is shown in the authority's error box.
    bool Obtain();

    IcCertificateWizard& wizard_;
    QLineEdit* organization_;
    QLineEdit* unit_;
    QLineEdit* city_;
    QLineEdit* state_;
    QComboBox* country_;
};
