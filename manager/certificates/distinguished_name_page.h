#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "manager/certificates/distinguished_name_fields.h"
#include "platform/ui/base_property_page.h"

#include <memory>

/// The optional subject fields of the new certificate. Its Next makes the certificate (mode 0),
/// obtains it from the authority (mode 1) or creates the request (mode 2); the wizard stays here
/// when that fails.
class CDistinguishedNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kOrganizationEdit = CDistinguishedNameFields::kOrganizationEdit;
    static constexpr int kCityEdit = CDistinguishedNameFields::kCityEdit;
    static constexpr int kCountryList = CDistinguishedNameFields::kCountryList;

    /// `wizard` (not owned) outlives the page.
    explicit CDistinguishedNamePage(IcCertificateWizard& wizard);

    /// The subject fields.
    const CDistinguishedNameFields& Fields() const { return *fields_; }

protected:
    void OnSetActive() override;
    int OnWizardNext() override;

private:
    /// Mode 1: obtains the certificate; a failure is shown in the authority's error box.
    bool Obtain();

    IcCertificateWizard& wizard_;
    std::unique_ptr<CDistinguishedNameFields> fields_;
};
