/*
 * Turns encoded certificate bytes into a CertificateContext and answers questions about it. Decode
 * accepts a bare DER X.509 certificate or a PKCS#7 signed-data bag, from which it picks the
 * end-entity certificate. It keeps the parsed X509 and its DER bytes in a shared State. Name,
 * EnhancedKeyUsages and Sha1Hash read that State through OpenSSL, each inside an ErrorQueueMark.
 * Text properties live in a map in the same State, guarded by its mutex.
 */
#include "platform/crypto/certificate.h"

#include "platform/base/utf.h"
#include "platform/base/win32_error.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <map>
#include <mutex>

namespace platform {

// Owns the parsed certificate, freed along with it, and the DER bytes that Encoded returns and
// Sha1Hash digests; the mutex guards only the property map.
struct CertificateContext::State {
    X509* x509 = nullptr;
    std::vector<std::uint8_t> der;
    mutable std::mutex mutex;
    std::map<std::uint32_t, std::string> properties;

    ~State() { X509_free(x509); }
};

namespace {

// Leaves the thread's OpenSSL error queue as it was, so that decoding attempts here never
// show up in the error messages of other OpenSSL users.
class ErrorQueueMark {
public:
    ErrorQueueMark() { ERR_set_mark(); }
    ~ErrorQueueMark() { ERR_pop_to_mark(); }
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};

struct GeneralNamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

struct KeyUsagesFree {
    void operator()(EXTENDED_KEY_USAGE* usages) const { EXTENDED_KEY_USAGE_free(usages); }
};

// The end-entity certificate of a PKCS#7 signed-data bag: the first one that issued none of
// the others.
X509* EndEntity(STACK_OF(X509)* certs) {
    // sk_X509_num gives -1 for a null stack, so a bag without certificates skips both loops and
    // yields null.
    const int count = sk_X509_num(certs);
    for (int i = 0; i < count; ++i) {
        X509* candidate = sk_X509_value(certs, i);
        bool issuedAnother = false;
        for (int j = 0; j < count && !issuedAnother; ++j) {
            // X509_check_issued(candidate, other) returning X509_V_OK means the candidate issued
            // the other. Example: in a bag of root, leaf and intermediate, the root issued the
            // intermediate and the intermediate issued the leaf, so the leaf is returned.
            issuedAnother = j != i && X509_check_issued(candidate, sk_X509_value(certs, j)) == X509_V_OK;
        }
        if (!issuedAnother) return candidate;
    }
    // When every certificate issued another, as in a cycle, the first is taken.
    return count > 0 ? sk_X509_value(certs, 0) : nullptr;
}

X509Ptr DecodeX509(const unsigned char* data, long length) {
    const unsigned char* p = data;
    X509Ptr x(d2i_X509(nullptr, &p, length));
    // Bytes left over after the certificate reject the input.
    if (!x || p != data + length) return nullptr;
    return x;
}

X509Ptr DecodePkcs7(const unsigned char* data, long length) {
    const unsigned char* p = data;
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, length));
    if (!p7 || p != data + length || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign) return nullptr;
    X509* chosen = EndEntity(p7->d.sign->cert);
    // The chosen certificate belongs to the PKCS#7 structure freed on return, so it gets its own
    // reference first; X509_up_ref returns 1 on success.
    if (!chosen || X509_up_ref(chosen) != 1) return nullptr;
    return X509Ptr(chosen);
}

// A UTF-8 value for display: control characters become '?'.
std::string Printable(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so multi-byte UTF-8 passes through unchanged.
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return text;
}

std::optional<std::string> StringText(const ASN1_STRING* value) {
    if (!value) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return Printable(std::move(text));
}

std::optional<std::string> Attribute(const X509_NAME* name, int nid) {
    if (!name) return std::nullopt;
    // Every entry of the attribute is tried in order; the first that converts to UTF-8 wins.
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
        if (auto text = StringText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)))) return text;
    }
    return std::nullopt;
}

// The first alternative name of `kind` (GEN_DNS, GEN_EMAIL) of the subject or the issuer.
std::optional<std::string> AlternativeName(X509* x, bool issuer, int kind) {
    int critical = -1;
    std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(x, issuer ? NID_issuer_alt_name : NID_subject_alt_name, &critical, nullptr)));
    // X509_get_ext_d2i gives null both when the extension is absent and when it cannot be parsed;
    // either way there is no name.
    if (!names) return std::nullopt;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), i);
        int type = 0;
        const void* value = GENERAL_NAME_get0_value(entry, &type);
        // Entries of other kinds are skipped. DNS and e-mail names hold an ASN1_STRING, so the
        // cast suits the kinds passed in.
        if (type != kind) continue;
        if (auto text = StringText(static_cast<const ASN1_STRING*>(value))) return text;
    }
    return std::nullopt;
}

std::string RdnKey(const ASN1_OBJECT* object) {
    switch (OBJ_obj2nid(object)) {
    case NID_commonName: return "CN";
    case NID_organizationName: return "O";
    case NID_organizationalUnitName: return "OU";
    case NID_localityName: return "L";
    case NID_stateOrProvinceName: return "S";
    case NID_countryName: return "C";
    case NID_pkcs9_emailAddress: return "E";
    case NID_streetAddress: return "STREET";
    case NID_domainComponent: return "DC";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_initials: return "I";
    case NID_surname: return "SN";
    case NID_serialNumber: return "SERIALNUMBER";
    default: break;
    }
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    // OBJ_obj2txt returns the full length even when it truncates, so a dotted OID of 128
    // characters or more is written again into a buffer of length + 1. Example: a length of 130
    // gives a 131-byte buffer, cut back to 130 after the NUL.
    if (length <= 0) return "OID";
    if (static_cast<std::size_t>(length) < sizeof buffer) return "OID." + std::string(buffer, static_cast<std::size_t>(length));
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(large.data(), length + 1, object, 1);
    large.resize(static_cast<std::size_t>(length));
    return "OID." + large;
}

std::string RdnValue(std::string value) {
    const bool quote = value.find_first_of(",+=\"\r\n<>#;") != std::string::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    // Example: a"b,c needs quoting and becomes "a""b,c", with the inner quote doubled.
    if (!quote) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string RdnText(const X509_NAME* name) {
    std::string text;
    int previousSet = -1;
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        // Entries of one multi-valued RDN share a set number and are joined with " + ", while a
        // new set starts with ", ". Example: CN=a + OU=b, O=c.
        if (i > 0) text += set == previousSet ? " + " : ", ";
        previousSet = set;
        // A value that cannot be shown as text is left empty rather than dropping its key.
        const auto value = StringText(X509_NAME_ENTRY_get_data(entry)).value_or(std::string());
        text += RdnKey(X509_NAME_ENTRY_get_object(entry)) + "=" + RdnValue(value);
    }
    return text;
}

std::string SimpleDisplayName(X509* x, bool issuer) {
    const X509_NAME* name = issuer ? X509_get_issuer_name(x) : X509_get_subject_name(x);
    // Fallback order is common name, organizational unit, organization, the e-mail attribute, then
    // the first e-mail alternative name; the result is empty when none is there.
    for (const int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        if (auto text = Attribute(name, nid)) return *text;
    }
    return AlternativeName(x, issuer, GEN_EMAIL).value_or(std::string());
}

bool IsTextProperty(std::uint32_t id) {
    return id == CERT_FRIENDLY_NAME_PROP_ID || id == CERT_DESCRIPTION_PROP_ID ||
           (id >= CERT_FIRST_USER_PROP_ID && id <= CERT_LAST_USER_PROP_ID);
}

bool IsUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = DecodeUtf8(text, pos);
        // U+FFFD written out in the text is fine; produced from a malformed sequence it is not.
        if (c == U'\uFFFD' && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

} // namespace

std::optional<CertificateContext> CertificateContext::Decode(std::span<const std::uint8_t> der) {
    // OpenSSL takes lengths as long, so larger inputs are rejected instead of truncated; an empty
    // span is rejected too.
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
    ErrorQueueMark mark;
    const auto length = static_cast<long>(der.size());
    auto state = std::make_shared<State>();
    // A certificate keeps the bytes it came in (its hash is theirs); one taken out of PKCS#7
    // gets its own encoding.
    X509Ptr x = DecodeX509(der.data(), length);
    if (x) {
        state->der.assign(der.begin(), der.end());
    } else {
        // Errors left by the failed X509 attempt are discarded with the mark, and PKCS#7 is tried
        // on the same bytes.
        x = DecodePkcs7(der.data(), length);
        if (!x) return std::nullopt;
        unsigned char* encoded = nullptr;
        // i2d_X509 allocates the buffer when given a null pointer; the buffer is freed once copied
        // into the state.
        const int encodedLength = i2d_X509(x.get(), &encoded);
        if (encodedLength <= 0) return std::nullopt;
        state->der.assign(encoded, encoded + encodedLength);
        OPENSSL_free(encoded);
    }
    state->x509 = x.release();
    return CertificateContext(std::move(state));
}

const std::vector<std::uint8_t>& CertificateContext::Encoded() const { return state_->der; }

std::vector<std::uint8_t> CertificateContext::Sha1Hash() const {
    ErrorQueueMark mark;
    std::vector<std::uint8_t> hash(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // On failure the hash is empty. With SHA-1 it is 20 bytes, trimmed from the EVP_MAX_MD_SIZE
    // buffer.
    if (EVP_Digest(state_->der.data(), state_->der.size(), hash.data(), &length, EVP_sha1(), nullptr) != 1) return {};
    hash.resize(length);
    return hash;
}

std::string CertificateContext::Name(std::uint32_t type, std::uint32_t flags) const {
    ErrorQueueMark mark;
    X509* x = state_->x509;
    const bool issuer = (flags & CERT_NAME_ISSUER_FLAG) != 0;
    const X509_NAME* name = issuer ? X509_get_issuer_name(x) : X509_get_subject_name(x);
    switch (type) {
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
        return SimpleDisplayName(x, issuer);
    case CERT_NAME_FRIENDLY_DISPLAY_TYPE:
        // The stored friendly name applies to the subject only; the issuer, or a subject without
        // one, falls back to the simple display name.
        if (!issuer) {
            if (auto friendly = TextProperty(CERT_FRIENDLY_NAME_PROP_ID)) return *friendly;
        }
        return SimpleDisplayName(x, issuer);
    // The DNS type uses the first DNS alternative name, else the common name. The e-mail type
    // likewise prefers the alternative name over the e-mail attribute, and unknown types give an
    // empty string.
    case CERT_NAME_DNS_TYPE:
        if (auto dns = AlternativeName(x, issuer, GEN_DNS)) return *dns;
        return Attribute(name, NID_commonName).value_or(std::string());
    case CERT_NAME_EMAIL_TYPE:
        if (auto email = AlternativeName(x, issuer, GEN_EMAIL)) return *email;
        return Attribute(name, NID_pkcs9_emailAddress).value_or(std::string());
    case CERT_NAME_RDN_TYPE:
        return RdnText(name);
    default:
        return {};
    }
}

bool CertificateContext::EnhancedKeyUsages(std::vector<std::string>& oids) const {
    oids.clear();
    ErrorQueueMark mark;
    int critical = -1;
    std::unique_ptr<EXTENDED_KEY_USAGE, KeyUsagesFree> usages(static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(state_->x509, NID_ext_key_usage, &critical, nullptr)));
    // critical is -1 when the extension is absent; otherwise a null result means it is
    // malformed or present twice.
    if (!usages) return critical == -1;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(usages.get(), i);
        // A null buffer asks only for the length. The second call writes into length + 1 bytes to
        // fit the NUL, which is then cut off.
        const int length = OBJ_obj2txt(nullptr, 0, object, 1);
        // A failure part-way returns false with the OIDs converted so far still in oids.
        if (length <= 0) return false;
        std::string oid(static_cast<std::size_t>(length) + 1, '\0');
        OBJ_obj2txt(oid.data(), length + 1, object, 1);
        oid.resize(static_cast<std::size_t>(length));
        oids.push_back(std::move(oid));
    }
    return true;
}

std::uint32_t CertificateContext::SetTextProperty(std::uint32_t id, std::string_view text) {
    // Errors come back as Win32 codes: ERROR_INVALID_PARAMETER for an id outside the text
    // properties, ERROR_INVALID_DATA for malformed UTF-8.
    if (!IsTextProperty(id)) return ERROR_INVALID_PARAMETER;
    // Text is cut at its first NUL, so a value with an embedded NUL keeps only what precedes it;
    // setting the same id again replaces the earlier value.
    text = text.substr(0, text.find('\0'));
    if (!IsUtf8(text)) return ERROR_INVALID_DATA;
    std::lock_guard lock(state_->mutex);
    state_->properties[id] = std::string(text);
    return ERROR_SUCCESS;
}

std::optional<std::string> CertificateContext::TextProperty(std::uint32_t id) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->properties.find(id);
    if (found == state_->properties.end()) return std::nullopt;
    return found->second;
}

// The pointer stays owned by the State; callers must not free it.
x509_st* CertificateContext::Native() const { return state_->x509; }

} // namespace platform
