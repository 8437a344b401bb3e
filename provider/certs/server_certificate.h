#pragma once

// The web server's TLS certificate: creation, certificate requests whose private key waits on
// the server for the answer, import, validation and what the installed certificate says.
// Files: server_certificate_files.h. Every method is safe to call from several threads.

#include "provider/certs/certificate_details.h"
#include "provider/certs/certificate_subject.h"
#include "provider/core/install.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace provider::certs {

/// The answers of Validate.
enum class CertificateValidation : std::uint32_t {
    /// The certificate can be installed: with the private key the text holds, or with a key the
    /// server keeps (a pending request's, a pending self-signed certificate's or the installed one).
    Valid = 0,
    /// The text holds no private key and the certificate matches no key the server keeps.
    NoMatchingKey = 1,
    /// The text's private key is not the certificate's.
    KeyMismatch = 2,
    /// The text has a private key block that cannot be used (damaged, encrypted, or several).
    KeyUnreadable = 3,
    /// The text holds no readable certificate (malformed Base64 or PEM, or no certificate block).
    NoCertificate = 4,
};

/// The longest validity a new certificate may have, in days.
inline constexpr std::uint32_t kMaxValidityDays = 36500;

class ServerCertificateStore {
public:
    /// Makes the running web server pick up an installed certificate; throws when it cannot,
    /// and the store then puts the previous certificate and key back.
    using ApplyFunction = std::function<void()>;

    ServerCertificateStore(RootLayout layout, ApplyFunction apply);

    /// Creates a key and a self-signed certificate valid for `days` from now for the subject
    /// (checked by the caller) and installs them. Throws ProviderError: WBEM_E_INVALID_PARAMETER
    /// for `days` 0 or above kMaxValidityDays; what installing throws (see Import).
    void CreateSelfSigned(const CertificateSubject& subject, std::uint32_t days);

    /// As CreateSelfSigned, but installs nothing: the key waits on the server as the pending
    /// self-signed key (replacing an earlier one) and the certificate is returned as PEM, for a
    /// later Import of that text.
    std::string CreatePendingSelfSigned(const CertificateSubject& subject, std::uint32_t days);

    /// Creates a key and a PKCS#10 request for the subject; the key waits on the server as the
    /// pending request key (replacing an earlier one) until the answer is imported. Returns the
    /// request as PEM text ("\n" line ends).
    std::string CreateRequest(const CertificateSubject& subject);

    /// Installs the certificate of `text` (see ReadCertificateText) with the private key the
    /// text holds or, without one, with the server's key that matches it; a pending key that
    /// matches is used up. The certificate of that key goes first in the installed file, the
    /// text's other certificates follow in their order as its chain. Then applies the web
    /// configuration. Throws ProviderError(WBEM_E_INVALID_PARAMETER) naming "Base64Certificate"
    /// for text over kMaxCertificateTextSize, malformed Base64, no certificate, an unusable key,
    /// a key that is not the certificate's, a certificate that matches no key, or one whose
    /// validity has ended; WBEM_E_FAILED when a file cannot be written. On any failure the
    /// installed certificate, its key and the pending keys are as they were.
    void Import(std::string_view text);

    /// What Import would say about `text`, as a code; throws ProviderError
    /// (WBEM_E_INVALID_PARAMETER) for text over kMaxCertificateTextSize and for a certificate
    /// whose validity has ended. Changes nothing.
    CertificateValidation Validate(std::string_view text) const;

    /// The installed certificate, or nothing when none is installed. Throws
    /// ProviderError(WBEM_E_FAILED) when the installed file cannot be read.
    std::optional<CertificateDetails> Current() const;

private:
    void Install(const std::string& certificatePem, const std::string& keyPem);

    RootLayout layout_;
    ApplyFunction apply_;
};

} // namespace provider::certs
