/*
 * Builds RSA keys, self-signed X.509 v3 certificates and PKCS#10 requests with libcrypto. A
 * subject passes through BuildName and AlternativeNames from the subject code. Extensions are made
 * either from config-style text through an X509V3_CTX or by encoding a stack directly. Every
 * libcrypto failure becomes a thrown ProviderError that carries the pending OpenSSL errors.
 * Handles own each object, so an exception at any step frees what was already built. Both builders
 * take the same key as the public key and as the signing key.
 */
#include "provider/certs/certificate_builder.h"

#include "provider/core/provider_error.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace provider::certs {

namespace {

// Drains the OpenSSL error queue into the exception, so the queued reasons travel with the message
// and do not linger for a later call.
[[noreturn]] void Fail(const std::string& what) {
    throw ProviderError(WBEM_E_FAILED, what, TakeOpenSslErrors());
}

// The null config is enough because every value passed here is plain text with no section
// references. The context must already point at the objects that key-identifier values read from.
ExtensionPtr ConfExtension(X509V3_CTX* context, int nid, const char* value) {
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
    if (!extension) Fail(std::string("The certificate extension '") + OBJ_nid2sn(nid) + "' cannot be made.");
    return extension;
}

// Encodes dotted OIDs into an extendedKeyUsage extension, marked non-critical by the 0 flag. The
// custom deleter frees the stack and every object pushed onto it.
ExtensionPtr ExtendedKeyUsageExtension(const std::vector<std::string>& oids) {
    std::unique_ptr<EXTENDED_KEY_USAGE, void (*)(EXTENDED_KEY_USAGE*)> usages(
        sk_ASN1_OBJECT_new_null(), [](EXTENDED_KEY_USAGE* p) { sk_ASN1_OBJECT_pop_free(p, ASN1_OBJECT_free); });
    if (!usages) throw std::bad_alloc();
    for (const auto& oid : oids) {
        ObjectIdPtr object = ParseObjectId(oid);
        if (!object) {
            throw ProviderError::InvalidParameter("EnhKeyUsageOIDs", "'" + oid + "' is not a dotted object identifier.");
        }
        // A successful push hands the object to the stack, so release() only runs after it. If the
        // push fails, the handle still owns the object and frees it.
        if (!sk_ASN1_OBJECT_push(usages.get(), object.get())) throw std::bad_alloc();
        object.release();
    }
    ExtensionPtr extension(X509V3_EXT_i2d(NID_ext_key_usage, 0, usages.get()));
    if (!extension) Fail("The extended key usage cannot be encoded.");
    return extension;
}

// The time_t is whole seconds since the epoch. ASN1_TIME_set picks UTCTime or GeneralizedTime from
// the year, and a date it cannot represent is reported as a bad parameter, not an internal
// failure.
void SetTime(ASN1_TIME* field, TimePoint when, const char* which) {
    const time_t seconds = static_cast<time_t>(when.time_since_epoch().count());
    if (!ASN1_TIME_set(field, seconds)) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER, std::string("The ") + which + " of the certificate cannot be written.",
                            TakeOpenSslErrors());
    }
}

void Add(X509* certificate, X509_EXTENSION* extension) {
    if (!X509_add_ext(certificate, extension, -1)) Fail("A certificate extension cannot be added.");
}

} // namespace

// Examples: "1.3.6.1.5.5.7.3.2" passes, while "1", "1..2", ".1.2" and "serverAuth" all fail the
// check and return null before OpenSSL sees them.
ObjectIdPtr ParseObjectId(const std::string& dotted) {
    // OBJ_txt2obj would also take names such as "serverAuth"; only numbers are accepted here.
    const bool numeric = !dotted.empty() && dotted.size() <= 200 && dotted.front() != '.' && dotted.back() != '.' &&
                         dotted.find("..") == std::string::npos && dotted.find('.') != std::string::npos &&
                         std::all_of(dotted.begin(), dotted.end(),
                                     [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (!numeric) return nullptr;
    // The flag 1 makes OpenSSL read only the numeric form. On failure its queued errors are
    // discarded, so a null result leaves nothing behind for the caller.
    ObjectIdPtr object(OBJ_txt2obj(dotted.c_str(), 1));
    if (!object) TakeOpenSslErrors();
    return object;
}

KeyPtr GenerateKey() {
    KeyContextPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* raw = nullptr;
    // The checks short-circuit, so the key is only produced when the context, initialisation and
    // the 2048-bit setting all succeed; raw is set only by a successful keygen.
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) <= 0 || EVP_PKEY_keygen(context.get(), &raw) <= 0) {
        Fail("A new private key cannot be generated.");
    }
    return KeyPtr(raw);
}

CertificatePtr MakeSelfSignedCertificate(const CertificateSubject& subject, EVP_PKEY* key,
                                         const SelfSignedOptions& options) {
    CertificatePtr certificate(X509_new());
    if (!certificate) throw std::bad_alloc();
    // X.509 versions count from zero, so 2 writes a v3 certificate, which extensions require.
    if (!X509_set_version(certificate.get(), 2)) Fail("The certificate version cannot be set.");

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) Fail("No random serial number can be made.");
    // The DER INTEGER is two's complement, so clearing the top bit keeps it positive. Setting 0x40
    // keeps the first byte non-zero, so all 16 bytes survive: a first byte of 0xff becomes 0x7f
    // and 0x00 becomes 0x40.
    serial[0] &= 0x7f;  // a positive INTEGER
    serial[0] |= 0x40;  // of full length
    BigNumPtr number(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()))) {
        Fail("The serial number cannot be set.");
    }

    SetTime(X509_getm_notBefore(certificate.get()), options.notBefore, "start of validity");
    SetTime(X509_getm_notAfter(certificate.get()), options.notAfter, "end of validity");
    const NamePtr name = BuildName(subject);
    if (!X509_set_subject_name(certificate.get(), name.get()) || !X509_set_issuer_name(certificate.get(), name.get()) ||
        !X509_set_pubkey(certificate.get(), key)) {
        Fail("The certificate cannot be assembled.");
    }

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both the certificate itself, which makes the key identifiers refer to
    // its own key.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    Add(certificate.get(), ConfExtension(&context, NID_basic_constraints, "critical,CA:FALSE").get());
    Add(certificate.get(), ConfExtension(&context, NID_key_usage, "critical,digitalSignature,keyEncipherment").get());
    // The subject key identifier must be added before the authority key identifier, because
    // "keyid:always" copies the issuer's identifier and fails when it cannot find one.
    Add(certificate.get(), ConfExtension(&context, NID_subject_key_identifier, "hash").get());
    Add(certificate.get(), ConfExtension(&context, NID_authority_key_identifier, "keyid:always").get());
    // The alternative names are the caller's list as given. An empty list yields a null extension
    // and no subjectAltName.
    if (const auto names = AlternativeNameExtension(options.alternativeNames)) Add(certificate.get(), names.get());
    if (!options.extendedKeyUsages.empty()) {
        Add(certificate.get(), ExtendedKeyUsageExtension(options.extendedKeyUsages).get());
    }

    // Signing comes last, because any extension added afterwards would not be covered by the
    // signature.
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0) Fail("The certificate cannot be signed.");
    return certificate;
}

RequestPtr MakeCertificateRequest(const CertificateSubject& subject, EVP_PKEY* key) {
    RequestPtr request(X509_REQ_new());
    if (!request) throw std::bad_alloc();
    const NamePtr name = BuildName(subject);
    if (!X509_REQ_set_version(request.get(), 0) || !X509_REQ_set_subject_name(request.get(), name.get()) ||
        !X509_REQ_set_pubkey(request.get(), key)) {
        Fail("The certificate request cannot be assembled.");
    }

    // A request cannot carry extensions directly. They are gathered here and then written as one
    // extension-request attribute by X509_REQ_add_extensions.
    ExtensionStackPtr extensions(sk_X509_EXTENSION_new_null());
    if (!extensions) throw std::bad_alloc();
    // Taking the handle by value means a failed push still frees the extension when the lambda
    // returns.
    const auto push = [&](ExtensionPtr extension) {
        if (!sk_X509_EXTENSION_push(extensions.get(), extension.get())) throw std::bad_alloc();
        extension.release();
    };
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Only the request is set in the context, since no value here needs an issuer certificate.
    X509V3_set_ctx(&context, nullptr, nullptr, request.get(), nullptr, 0);
    push(ConfExtension(&context, NID_key_usage, "critical,digitalSignature,keyEncipherment"));
    push(ExtendedKeyUsageExtension({kServerAuthenticationOid}));
    // Unlike the certificate, the request derives its names from the subject: the common name if
    // it looks like a host or address, plus the additional names, without duplicates.
    if (auto names = AlternativeNameExtension(AlternativeNames(subject))) push(std::move(names));
    if (!X509_REQ_add_extensions(request.get(), extensions.get())) Fail("The request extensions cannot be added.");

    if (X509_REQ_sign(request.get(), key, EVP_sha256()) <= 0) Fail("The certificate request cannot be signed.");
    return request;
}

} // namespace provider::certs
