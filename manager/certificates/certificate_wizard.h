#pragma once

// The certificate wizard of the server's certificate page, built for one mode:
//   0 create a self-signed certificate, 1 obtain one from an ACME certification authority,
//   2 prepare a certificate request, 3 complete a request with the authority's answer,
//   4 import a certificate with its private key.
// It changes nothing on the server's installed certificate: the outcome becomes the page's
// pending change, applied with the property sheet.
//
// Usage, from the certificate page: CCertificateWizard(host, mode).DoModal(sheetWindow);

#include "manager/certificates/authority_page.h"
#include "manager/certificates/certificate_import_page.h"
#include "manager/certificates/certificate_open_page.h"
#include "manager/certificates/certificate_summary_page.h"
#include "manager/certificates/certificate_wizard_interface.h"
#include "manager/certificates/common_name_page.h"
#include "manager/certificates/distinguished_name_page.h"
#include "manager/certificates/import_confirmation_page.h"
#include "manager/certificates/request_content_page.h"
#include "manager/certificates/ssl_wizard_host.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <optional>

class CCertificateWizard final : public platform::Wizard, public IcCertificateWizard {
public:
    /// `host` (not owned) outlives the wizard; `mode` is one of certificate_wizard::k*Mode.
    CCertificateWizard(IcSSLWizardHost& host, int mode);
    ~CCertificateWizard() override;

    int GetMode() override { return mode_; }
    std::string GetCommonName() override;
    std::vector<std::string> GetAdditionalNames() override;
    std::string GetOrganization() override;
    std::string GetOrganizationUnit() override;
    std::string GetCountryDisplayName() override;
    std::string GetCountryCode() override;
    std::string GetState() override;
    std::string GetCity() override;
    CertificateDateTime GetValidFrom() override;
    CertificateDateTime GetValidTo() override;
    std::string GetServerName() override { return host_.GetServerName(); }
    std::uint32_t Validate() override;
    void CreateSelfSignedAndSummarise() override;
    void Install() override;
    void CreateRequest() override;
    const std::string& GetRequestText() override { return requestText_; }
    void ObtainFromAuthorityAndSummarise() override;
    const std::string& GetSummaryText() override { return summary_; }
    CertificateInfo GetHostCertificateInfo() override { return host_.GetCertificateInfo(); }
    std::vector<RemoteAcmeDirectory> ListAuthorities() override { return host_.ListAuthorities(); }
    void SetOpenedCertificate(const RecognisedCertificate& certificate) override { opened_ = certificate; }

private:
    bool OpensCertificate() const;
    /// The subject the name pages describe, without validity.
    RemoteCertificateSubject Subject();

    IcSSLWizardHost& host_;
    int mode_;
    std::unique_ptr<CAuthorityPage> authority_;
    std::unique_ptr<CCommonNamePage> commonName_;
    std::unique_ptr<CDistinguishedNamePage> distinguishedName_;
    std::unique_ptr<CCertificateSummaryPage> summaryPage_;
    std::unique_ptr<CRequestContentPage> requestContent_;
    std::unique_ptr<CCertificateOpenPage> open_;
    std::unique_ptr<CCertificateImportPage> import_;
    std::unique_ptr<CImportConfirmationPage> confirmation_;
    std::optional<RecognisedCertificate> opened_;
    std::string requestText_;
    std::string summary_;
};

/// The wizard's caption in `mode`.
QString CertificateWizardCaption(int mode);
