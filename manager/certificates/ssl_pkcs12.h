#pragma once

// A PKCS#12 container (a ".pfx" or ".p12" file) with, once parsed, one certificate and one
// private key, either of which may be missing.

#include "manager/certificates/SSLPrivateKey.h"
#include "manager/certificates/ssl_certificate.h"

#include <optional>
#include <string>

struct PKCS12_st;

class SSLPkcs12 {
public:
    /// Reads the DER container of a file. Throws Win32Exception when the file cannot be opened,
    /// SSLException when it holds no container.
    static SSLPkcs12 ReadFile(const std::string& path);

    SSLPkcs12(SSLPkcs12&& other) noexcept;
    SSLPkcs12& operator=(SSLPkcs12&&) = delete;
    SSLPkcs12(const SSLPkcs12&) = delete;
    ~SSLPkcs12();

    /// Whether `password` (UTF-8) opens the container's integrity code. An empty password is
    /// also tried as no password at all, as containers made without one carry either. A container
    /// without an integrity code accepts any password.
    bool VerifyPassword(const std::string& password);
    /// Takes the certificate and the key out with `password`; without an end-entity certificate
    /// the first additional certificate stands in for it. Throws SSLException.
    void Parse(const std::string& password);

    bool HasCertificate() const { return certificate_.has_value(); }
    bool HasKey() const { return key_.has_value(); }
    /// Only when HasCertificate / HasKey.
    SSLCertificate Certificate() const { return *certificate_; }
    SSLPrivateKey Key() const { return *key_; }

private:
    explicit SSLPkcs12(PKCS12_st* container) : container_(container) {}
    /// The form of the password the integrity code accepted: an empty one may be no password.
    const char* PasswordArgument(const std::string& password) const;

    PKCS12_st* container_;
    bool emptyIsNull_ = false;
    std::optional<SSLCertificate> certificate_;
    std::optional<SSLPrivateKey> key_;
};
