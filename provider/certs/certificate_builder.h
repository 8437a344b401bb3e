#pragma once

// New keys, self-signed certificates and certificate requests.

#include "provider/certs/certificate_subject.h"
#include "provider/certs/openssl_handles.h"

#include <chrono>
#include <string>
#include <vector>

namespace provider::certs {

/// Certificate times: whole seconds, wide enough for every date X.509 can hold.
using TimePoint = std::chrono::sys_seconds;

/// The extended key usage given to server certificates and requests (TLS web server).
inline constexpr char kServerAuthenticationOid[] = "1.3.6.1.5.5.7.3.1";

/// A new RSA key of 2048 bits. Throws ProviderError(WBEM_E_FAILED) when libcrypto fails.
KeyPtr GenerateKey();

/// What a self-signed certificate holds besides its subject.
struct SelfSignedOptions {
    TimePoint notBefore;
    TimePoint notAfter;
    /// subjectAltName entries (host names and addresses); none when empty.
    std::vector<std::string> alternativeNames;
    /// Dotted object identifiers for extendedKeyUsage; none when empty.
    std::vector<std::string> extendedKeyUsages;
};

/// A certificate for `subject` signed with `key` itself (SHA-256, a random serial number, an
/// end-entity certificate with key identifiers and key usages for TLS). Throws ProviderError:
/// WBEM_E_INVALID_PARAMETER when an identifier is not a dotted OID or the validity cannot be
/// written, WBEM_E_FAILED when libcrypto fails.
CertificatePtr MakeSelfSignedCertificate(const CertificateSubject& subject, EVP_PKEY* key,
                                         const SelfSignedOptions& options);

/// A certificate request (PKCS#10, SHA-256) for `subject` with `key`, asking for the
/// subject's alternative names and server authentication.
RequestPtr MakeCertificateRequest(const CertificateSubject& subject, EVP_PKEY* key);

/// The object identifier of dotted text such as "1.3.6.1.5.5.7.3.2", or null when the text
/// is not one.
ObjectIdPtr ParseObjectId(const std::string& dotted);

} // namespace provider::certs
