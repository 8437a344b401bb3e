#pragma once

// What the pages of the certificate wizard may ask of the wizard, its modes and page ids.

#include "manager/certificates/certificate_info.h"
#include "manager/certificates/certificate_recognition.h"
#include "manager/client/remote_acme.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace certificate_wizard {

/// Modes, numbered as the page's menu commands start them.
inline constexpr int kSelfSignedMode = 0;
inline constexpr int kAuthorityMode = 1;
inline constexpr int kRequestMode = 2;
inline constexpr int kCompleteMode = 3;
inline constexpr int kImportMode = 4;

/// Page ids.
inline constexpr int kCommonNamePage = 221;
inline constexpr int kDistinguishedNamePage = 222;
inline constexpr int kSummaryPage = 223;
inline constexpr int kImportConfirmationPage = 225;
inline constexpr int kRequestContentPage = 226;
inline constexpr int kAuthorityResponsePage = 227;
inline constexpr int kFileToImportPage = 243;
inline constexpr int kAuthorityPage = 283;

/// The "Learn more" link of the pages (and of the certificate page).
inline constexpr int kHelpLinkId = 1128;

} // namespace certificate_wizard

class IcCertificateWizard {
public:
    virtual ~IcCertificateWizard() = default;

    virtual int GetMode() = 0;
    /// Modes 3 and 4: of the opened certificate; else the first name of the common name page.
    virtual std::string GetCommonName() = 0;
    /// Modes 3 and 4: none; else the names after the first.
    virtual std::vector<std::string> GetAdditionalNames() = 0;
    virtual std::string GetOrganization() = 0;
    virtual std::string GetOrganizationUnit() = 0;
    /// The country list's name for GetCountryCode(); empty when it is not in the list.
    virtual std::string GetCountryDisplayName() = 0;
    virtual std::string GetCountryCode() = 0;
    virtual std::string GetState() = 0;
    virtual std::string GetCity() = 0;
    /// Modes 3 and 4: of the opened certificate; else null.
    virtual CertificateDateTime GetValidFrom() = 0;
    virtual CertificateDateTime GetValidTo() = 0;
    virtual std::string GetServerName() = 0;
    /// Modes 3 and 4: the server's verdict on the opened certificate; else 0. May throw.
    virtual std::uint32_t Validate() = 0;

    /// Mode 0: has the host make the certificate and prepares the summary. May throw.
    virtual void CreateSelfSignedAndSummarise() = 0;
    /// Modes 3 and 4: hands the opened certificate to the host. May throw.
    virtual void Install() = 0;
    /// Mode 2: has the server create the request and keeps its text. May throw.
    virtual void CreateRequest() = 0;
    virtual const std::string& GetRequestText() = 0;
    /// Mode 1: obtains the certificate from the authority chosen on the authority page and
    /// prepares the summary. May throw SubmitCertRequestException.
    virtual void ObtainFromAuthorityAndSummarise() = 0;
    virtual const std::string& GetSummaryText() = 0;

    /// The host's certificate information and server name, for the common name page.
    virtual CertificateInfo GetHostCertificateInfo() = 0;
    /// Mode 1: the authorities the server knows. May throw.
    virtual std::vector<RemoteAcmeDirectory> ListAuthorities() = 0;
    /// Modes 3 and 4: what the file or text page recognised.
    virtual void SetOpenedCertificate(const RecognisedCertificate& certificate) = 0;
};
