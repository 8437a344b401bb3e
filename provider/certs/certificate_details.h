#pragma once

// What a certificate says about itself, in the terms the console shows.

#include "provider/certs/openssl_handles.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace provider::certs {

struct CertificateDetails {
    /// The subject's common name, else its whole name in one line.
    std::string issuedTo;
    /// The issuer's common name, else its organization, else its whole name in one line.
    std::string issuedBy;
    std::chrono::sys_seconds validFrom;
    std::chrono::sys_seconds validTo;
    std::string organization;
    std::string organizationUnit;
    std::string countryCode;
    std::string state;
    std::string city;
    /// The DNS entries of subjectAltName, in order (addresses are not listed).
    std::vector<std::string> alternativeDnsNames;
    /// The certificate as PEM text.
    std::string pem;
};

/// Throws ProviderError(WBEM_E_FAILED) when a validity date cannot be read.
CertificateDetails DescribeCertificate(X509* certificate);

/// The SHA-1 digest of the certificate's DER form in lower-case hexadecimal.
std::string CertificateThumbprint(X509* certificate);

/// True when the certificate's validity ended before now.
bool HasExpired(X509* certificate);

} // namespace provider::certs
