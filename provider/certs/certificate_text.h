#pragma once

// Certificates and keys as text: reading what an administrator or a certification authority
// supplies (PEM blocks, or the Base64 of a DER certificate) and writing PEM.

#include "provider/certs/openssl_handles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace provider::certs {

/// The largest certificate text accepted (a certificate with its chain and a key).
inline constexpr std::size_t kMaxCertificateTextSize = 256 * 1024;

/// What a certificate text holds. Reading never throws for bad content; it records it.
struct CertificateText {
    /// The certificates in the order given: the first is the server's, the rest its chain.
    std::vector<CertificatePtr> certificates;
    /// The private key, or null when the text has none or it cannot be read.
    KeyPtr key;
    /// True when the text has a private key block that cannot be used: damaged, encrypted,
    /// or more than one.
    bool keyUnreadable = false;
    /// True when some Base64 in the text is malformed (then `certificates` is empty).
    bool malformed = false;
};

/// Reads `text`: PEM blocks ("CERTIFICATE", "PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE
/// KEY"; other blocks and text between blocks are ignored), or when it has no PEM block, the
/// Base64 of one DER certificate (line breaks allowed). The caller checks the size first.
CertificateText ReadCertificateText(std::string_view text);

/// Strict Base64 (RFC 4648 alphabet with padding; blanks and line breaks ignored). False for
/// anything else.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes);

std::string CertificatePem(X509* certificate);
std::vector<std::uint8_t> CertificateDer(X509* certificate);
/// The key as unencrypted PKCS#8 PEM.
std::string PrivateKeyPem(EVP_PKEY* key);
std::string RequestPem(X509_REQ* request);
/// The key of a PEM text written by PrivateKeyPem, or null when it cannot be read.
KeyPtr ReadPrivateKeyPem(std::string_view pem);

/// True when `key` is the private key of the certificate's public key.
bool KeyMatches(X509* certificate, EVP_PKEY* key);

} // namespace provider::certs
