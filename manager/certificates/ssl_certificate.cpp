/*
 * Wraps one library certificate object with value semantics: a copy duplicates it, a move hands
 * the pointer over, and destruction frees it. Certificates are read from a stream as PEM or DER
 * and written back out as PEM, with PemText going through a memory stream. Name attributes and DNS
 * alternative names are decoded to UTF-8, and the library's error queue is cleared where a lookup
 * or decode fails quietly, so those errors never turn up in a later SSLException message. Info
 * gathers all of these into one CertificateInfo.
 */
#include "manager/certificates/ssl_certificate.h"

#include "manager/certificates/asn1_time.h"
#include "manager/certificates/ssl_exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

namespace {

// Throws rather than returning null, so a copied SSLCertificate never holds a null certificate.
x509_st* Duplicate(x509_st* certificate) {
    X509* copy = X509_dup(certificate);
    if (!copy) throw SSLException();
    return copy;
}

// The search starts after index -1, so only the first entry with `nid` is read; a name holding two
// common-name entries yields the first. A null name or a missing entry gives an empty string.
std::string NameAttribute(const X509_NAME* name, int nid) {
    if (!name) return {};
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // A value that cannot be converted leaves an entry in the error queue; clearing it keeps it
    // out of the next SSLException.
    if (length < 0) {
        ERR_clear_error();
        return {};
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    // The library allocated the UTF-8 buffer; it is freed only after its bytes are copied into
    // `text`.
    OPENSSL_free(utf8);
    return text;
}

} // namespace

SSLCertificate::SSLCertificate(const SSLCertificate& other) : certificate_(Duplicate(other.certificate_)) {}

SSLCertificate& SSLCertificate::operator=(const SSLCertificate& other) {
    if (this != &other) {
        // The duplicate is made before the old certificate is freed, so a failing copy throws and
        // leaves this object unchanged.
        X509* copy = Duplicate(other.certificate_);
        X509_free(certificate_);
        certificate_ = copy;
    }
    return *this;
}

// The moved-from object holds null, which its destructor hands to X509_free; that function does
// nothing for null.
SSLCertificate::SSLCertificate(SSLCertificate&& other) noexcept : certificate_(std::exchange(other.certificate_, nullptr)) {}

SSLCertificate& SSLCertificate::operator=(SSLCertificate&& other) noexcept {
    // Swapping gives this object's old certificate to `other`, whose destructor frees it.
    std::swap(certificate_, other.certificate_);
    return *this;
}

SSLCertificate::~SSLCertificate() { X509_free(certificate_); }

SSLCertificate SSLCertificate::ReadPem(SSLBio& bio) {
    // On success the new certificate is owned by the returned object; on failure the library's
    // queued errors become the exception text.
    X509* certificate = PEM_read_bio_X509(bio.Get(), nullptr, nullptr, nullptr);
    if (!certificate) throw SSLException();
    return SSLCertificate(certificate);
}

SSLCertificate SSLCertificate::ReadDer(SSLBio& bio) {
    X509* certificate = d2i_X509_bio(bio.Get(), nullptr);
    if (!certificate) throw SSLException();
    return SSLCertificate(certificate);
}

void SSLCertificate::WritePem(SSLBio& bio) const {
    if (!PEM_write_bio_X509(bio.Get(), certificate_)) throw SSLException();
}

std::string SSLCertificate::PemText() const {
    SSLBioMemory memory;
    WritePem(memory);
    return memory.Text();
}

std::string SSLCertificate::SubjectAttribute(int nid) const {
    return NameAttribute(X509_get_subject_name(certificate_), nid);
}

std::string SSLCertificate::IssuerAttribute(int nid) const {
    return NameAttribute(X509_get_issuer_name(certificate_), nid);
}

std::vector<std::string> SSLCertificate::AlternativeDnsNames() const {
    std::vector<std::string> names;
    // A null result covers both a missing extension and one that cannot be decoded; either gives
    // an empty list.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate_, NID_subject_alt_name, nullptr, nullptr));
    if (!general) {
        ERR_clear_error();
        return names;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name->type != GEN_DNS) continue;
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, name->d.dNSName);
        // A DNS name that cannot be converted is skipped; the error it leaves is cleared after the
        // loop.
        if (length < 0) continue;
        names.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    }
    GENERAL_NAMES_free(general);
    ERR_clear_error();
    return names;
}

std::vector<std::uint8_t> SSLCertificate::Sha1Hash() const {
    // The buffer is sized for the largest digest and then shrunk to the length the library
    // reports, 20 for SHA-1.
    std::vector<std::uint8_t> hash(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!X509_digest(certificate_, EVP_sha1(), hash.data(), &length)) throw SSLException();
    hash.resize(length);
    return hash;
}

CertificateInfo SSLCertificate::Info() const {
    CertificateInfo info;
    info.issuedTo = SubjectAttribute(NID_commonName);
    info.issuedBy = IssuerAttribute(NID_commonName);
    info.validFrom = Asn1TimeToLocal(X509_get0_notBefore(certificate_));
    info.validTo = Asn1TimeToLocal(X509_get0_notAfter(certificate_));
    info.organization = SubjectAttribute(NID_organizationName);
    info.organizationalUnit = SubjectAttribute(NID_organizationalUnitName);
    info.country = SubjectAttribute(NID_countryName);
    info.state = SubjectAttribute(NID_stateOrProvinceName);
    info.locality = SubjectAttribute(NID_localityName);
    info.alternativeNames = AlternativeDnsNames();
    info.certificateText = PemText();
    return info;
}
