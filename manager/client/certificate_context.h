#pragma once

// Certificate contexts: certificates decoded from provider data, with the names, hash and
// usages the certificate pages and choosers show.

#include "platform/crypto/certificate.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using CertificateContext = platform::CertificateContext;

/// Decodes a DER certificate (or DER PKCS#7 signed data carrying one). Throws Win32Exception
/// "Cannot create certificate context" (ERROR_INVALID_DATA) for anything else.
CertificateContext CertificateFromBytes(std::span<const std::uint8_t> bytes);

/// Decodes Base64 text, with or without PEM header and footer lines, then the certificate.
/// Throws Win32Exception "Cannot decode data" (ERROR_INVALID_DATA) for text that is not Base64,
/// then as CertificateFromBytes.
CertificateContext CertificateFromPem(std::string_view text);

/// The SHA-1 hash of the certificate's DER encoding (20 bytes). Throws Win32Exception
/// "Cannot get certificate hash" when it cannot be computed.
std::vector<std::uint8_t> CertificateHash(const CertificateContext& certificate);

/// A name of the subject (or of the issuer with CERT_NAME_ISSUER_FLAG): `type` is one of the
/// CERT_NAME_*_TYPE kinds of platform/crypto/certificate.h. Empty when there is none; never
/// fails.
std::string CertificateName(const CertificateContext& certificate, std::uint32_t type, std::uint32_t flags = 0);

/// The extended key usage object identifiers in stored order; empty when the certificate has no
/// usage restriction. Throws Win32Exception "Cannot get certificate key usage"
/// (ERROR_INVALID_DATA) when the extension is malformed.
std::vector<std::string> CertificateUsages(const CertificateContext& certificate);

/// Sets a text property of the context (CERT_FRIENDLY_NAME_PROP_ID, CERT_DESCRIPTION_PROP_ID or
/// a user property), seen by every copy of the context; `flags` are accepted and ignored. The
/// text ends at its first zero character. Throws Win32Exception "Cannot set certificate
/// property" (ERROR_INVALID_PARAMETER for another id, ERROR_INVALID_DATA for text that is not
/// UTF-8).
void SetCertificateText(CertificateContext& certificate, std::uint32_t propertyId, std::uint32_t flags,
                        std::string_view text);
