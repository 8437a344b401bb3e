#pragma once

// One parsed X.509 certificate of the cryptographic library.

#include "manager/certificates/certificate_info.h"
#include "manager/certificates/ssl_bio.h"

#include <cstdint>
#include <string>
#include <vector>

struct x509_st;

class SSLCertificate {
public:
    /// Takes `certificate` (not null).
    explicit SSLCertificate(x509_st* certificate) : certificate_(certificate) {}
    /// A copy duplicates the certificate. Throws SSLException when it cannot.
    SSLCertificate(const SSLCertificate& other);
    SSLCertificate& operator=(const SSLCertificate& other);
    SSLCertificate(SSLCertificate&& other) noexcept;
    SSLCertificate& operator=(SSLCertificate&& other) noexcept;
    ~SSLCertificate();

    /// The first PEM certificate of the stream (other blocks before it are skipped). Throws
    /// SSLException when there is none.
    static SSLCertificate ReadPem(SSLBio& bio);
    /// A DER certificate. Throws SSLException for anything else.
    static SSLCertificate ReadDer(SSLBio& bio);

    /// Appends the certificate as PEM. Throws SSLException.
    void WritePem(SSLBio& bio) const;
    /// The certificate as PEM text. Throws SSLException.
    std::string PemText() const;

    /// The first subject (or issuer) attribute with the library's name id `nid`, decoded as
    /// UTF-8; empty when there is none.
    std::string SubjectAttribute(int nid) const;
    std::string IssuerAttribute(int nid) const;
    /// The DNS names of the subject alternative name extension, in order; empty without it.
    std::vector<std::string> AlternativeDnsNames() const;
    /// The SHA-1 hash of the DER form (20 bytes). Throws SSLException.
    std::vector<std::uint8_t> Sha1Hash() const;

    /// Every field, the text being the PEM of the certificate. Throws SSLException for a
    /// malformed validity time.
    CertificateInfo Info() const;

    x509_st* Native() const { return certificate_; }

private:
    x509_st* certificate_;
};
