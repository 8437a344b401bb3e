/*
 * Wraps the platform certificate context and turns each failure it reports into a Win32Exception
 * with a fixed context text. The failures are an empty decode result, an empty hash, a false usage
 * result and a nonzero error code. Names cannot fail and are passed straight through.
 */
#include "manager/client/certificate_context.h"

#include "manager/client/encoding.h"
#include "manager/client/exception.h"
#include "platform/base/win32_error.h"

CertificateContext CertificateFromBytes(std::span<const std::uint8_t> bytes) {
    auto certificate = CertificateContext::Decode(bytes);
    if (!certificate) throw Win32Exception(ERROR_INVALID_DATA, "Cannot create certificate context");
    return *certificate;
}

CertificateContext CertificateFromPem(std::string_view text) {
    return CertificateFromBytes(PemDecode(text));
}

std::vector<std::uint8_t> CertificateHash(const CertificateContext& certificate) {
    auto hash = certificate.Sha1Hash();
    // An empty hash is the platform's only sign of failure here.
    if (hash.empty()) throw Win32Exception(ERROR_NOT_SUPPORTED, "Cannot get certificate hash");
    return hash;
}

std::string CertificateName(const CertificateContext& certificate, std::uint32_t type, std::uint32_t flags) {
    return certificate.Name(type, flags);
}

std::vector<std::string> CertificateUsages(const CertificateContext& certificate) {
    std::vector<std::string> usages;
    if (!certificate.EnhancedKeyUsages(usages)) throw Win32Exception(ERROR_INVALID_DATA, "Cannot get certificate key usage");
    return usages;
}

void SetCertificateText(CertificateContext& certificate, std::uint32_t propertyId, std::uint32_t /*flags*/,
                        std::string_view text) {
    // SetTextProperty reports through its Win32 return code, which becomes the exception's code.
    const std::uint32_t error = certificate.SetTextProperty(propertyId, text);
    if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot set certificate property");
}
