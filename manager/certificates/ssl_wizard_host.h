#pragma once

// What a certificate wizard may ask of the certificate page that started it. The page keeps the
// outcome as its pending change; nothing reaches the server's installed certificate before the
// property sheet applies.

#include "manager/certificates/certificate_info.h"
#include "manager/client/remote_acme.h"
#include "manager/client/remote_settings.h"

#include <cstdint>
#include <string>
#include <vector>

class IcSSLWizardHost {
public:
    virtual ~IcSSLWizardHost() = default;

    /// The server name as the property sheet has it now.
    virtual std::string GetServerName() = 0;
    /// What the page shows: the installed certificate or the pending one.
    virtual CertificateInfo GetCertificateInfo() = 0;
    /// Keeps a PEM certificate (a private key may come first) as the pending import. Throws
    /// SSLException when the text holds no certificate.
    virtual void SetCertificateText(const std::string& text) = 0;
    /// The server's verdict on `text` (0 installable; 1 no matching key; 2 the key is not the
    /// certificate's; 3 unusable key; 4 no certificate). May throw.
    virtual std::uint32_t ValidateCertificate(const std::string& text) = 0;
    /// Makes the pending change a new self-signed certificate for `subject`. May throw.
    virtual void CreateSelfSigned(const RemoteCertificateSubject& subject) = 0;
    /// A certificate request the server made for `subject` (its key waits on the server).
    virtual std::string CreateRequest(const RemoteCertificateSubject& subject) = 0;
    /// The certification authorities the server can obtain a certificate from. May throw.
    virtual std::vector<RemoteAcmeDirectory> ListAuthorities() = 0;
    /// Has the server obtain a certificate for `subject` from the authority named `authority`
    /// and keeps it as the pending change. Throws SubmitCertRequestException when the authority
    /// did not issue one.
    virtual void ObtainFromAuthority(const RemoteCertificateSubject& subject, const std::string& authority) = 0;
};
