/*
 * Reads an existing certificate back into display fields, its SHA-1 thumbprint and an expiry flag.
 * Name attributes are read as UTF-8 text, with fallbacks to other attributes or the whole name in
 * one line. Validity times are converted to UTC seconds. Any failure to read them throws, while
 * missing attributes and names only leave fields empty.
 */
#include "provider/certs/certificate_details.h"

#include "provider/certs/certificate_text.h"
#include "provider/core/provider_error.h"

#include <openssl/evp.h>

#include <ctime>

namespace provider::certs {

namespace {

// Only the first entry with the NID is read. A missing attribute and a failed UTF-8 conversion
// both return empty text, which makes callers fall back to another attribute.
std::string Entry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) {
        TakeOpenSslErrors();
        return {};
    }
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string OneLine(X509_NAME* name) {
    BioPtr bio = NewMemoryBio();
    // The flags print the name in RFC 2253 form but without escaping bytes above 0x7f, so UTF-8
    // characters stay readable instead of turning into escape sequences.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return MemoryBioText(bio.get());
}

std::chrono::sys_seconds TimeOf(const ASN1_TIME* time) {
    std::tm fields{};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1) {
        throw ProviderError(WBEM_E_FAILED, "The validity of the certificate cannot be read.", TakeOpenSslErrors());
    }
    // The tm fields are UTC, so timegm is needed: mktime would read them as local time and shift
    // the result by the zone offset.
    return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&fields)));
}

} // namespace

CertificateDetails DescribeCertificate(X509* certificate) {
    CertificateDetails details;
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME* issuer = X509_get_issuer_name(certificate);
    details.issuedTo = Entry(subject, NID_commonName);
    if (details.issuedTo.empty()) details.issuedTo = OneLine(subject);
    details.issuedBy = Entry(issuer, NID_commonName);
    if (details.issuedBy.empty()) details.issuedBy = Entry(issuer, NID_organizationName);
    if (details.issuedBy.empty()) details.issuedBy = OneLine(issuer);
    details.validFrom = TimeOf(X509_get0_notBefore(certificate));
    details.validTo = TimeOf(X509_get0_notAfter(certificate));
    details.organization = Entry(subject, NID_organizationName);
    details.organizationUnit = Entry(subject, NID_organizationalUnitName);
    details.countryCode = Entry(subject, NID_countryName);
    details.state = Entry(subject, NID_stateOrProvinceName);
    details.city = Entry(subject, NID_localityName);

    // A null result means the extension is absent or could not be decoded, and both cases leave
    // the name list empty. Only DNS entries are copied, each by its length, not up to a
    // terminator.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type != GEN_DNS) continue;
            const ASN1_IA5STRING* text = name->d.dNSName;
            details.alternativeDnsNames.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                                     static_cast<std::size_t>(ASN1_STRING_length(text)));
        }
        GENERAL_NAMES_free(names);
    }
    // Clears any errors the lookup above may have queued, so they do not attach to a later,
    // unrelated ProviderError.
    TakeOpenSslErrors();
    details.pem = CertificatePem(certificate);
    return details;
}

std::string CertificateThumbprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(certificate, EVP_sha1(), digest, &length)) {
        throw ProviderError(WBEM_E_FAILED, "The certificate's thumbprint cannot be computed.", TakeOpenSslErrors());
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high nibble first, so 0xa7 becomes "a7" and the 20-byte SHA-1
    // digest becomes 40 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Only a negative comparison counts as expired. A result of 0, which OpenSSL returns when the time
// cannot be compared, gives false.
bool HasExpired(X509* certificate) { return X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0; }

} // namespace provider::certs
