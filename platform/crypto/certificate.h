#pragma once

// An X.509 certificate held in memory with a bag of text properties, the way the console hands
// certificates around (decoded from provider data, shown, named, hashed).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct x509_st;

// Kinds of certificate names (numbered as the system certificate API numbers them).
inline constexpr std::uint32_t CERT_NAME_EMAIL_TYPE = 1;
inline constexpr std::uint32_t CERT_NAME_RDN_TYPE = 2;
inline constexpr std::uint32_t CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
inline constexpr std::uint32_t CERT_NAME_FRIENDLY_DISPLAY_TYPE = 5;
inline constexpr std::uint32_t CERT_NAME_DNS_TYPE = 6;
/// Name the issuer instead of the subject.
inline constexpr std::uint32_t CERT_NAME_ISSUER_FLAG = 1;

// Text properties a certificate context can carry.
inline constexpr std::uint32_t CERT_FRIENDLY_NAME_PROP_ID = 11;
inline constexpr std::uint32_t CERT_DESCRIPTION_PROP_ID = 13;
/// Application-defined properties: CERT_FIRST_USER_PROP_ID to CERT_LAST_USER_PROP_ID.
inline constexpr std::uint32_t CERT_FIRST_USER_PROP_ID = 0x8000;
inline constexpr std::uint32_t CERT_LAST_USER_PROP_ID = 0xFFFF;

namespace platform {

/// A decoded certificate. Copies share the certificate and its properties (a copy is another
/// reference to the same context); the last copy frees it. Safe to use from several threads.
class CertificateContext {
public:
    /// Decodes DER bytes: an X.509 certificate, or PKCS#7 signed data carrying certificates, of
    /// which the end-entity one is taken (the first that issued none of the others). Empty for
    /// anything else, including bytes left over after the encoding.
    static std::optional<CertificateContext> Decode(std::span<const std::uint8_t> der);

    /// The certificate's DER encoding.
    const std::vector<std::uint8_t>& Encoded() const;
    /// The SHA-1 hash of the DER encoding (20 bytes); empty if hashing is unavailable.
    std::vector<std::uint8_t> Sha1Hash() const;

    /// A name of the subject, or of the issuer with CERT_NAME_ISSUER_FLAG in `flags`; empty
    /// when there is none. Kinds:
    ///  - CERT_NAME_SIMPLE_DISPLAY_TYPE: the first of common name, organizational unit,
    ///    organization and e-mail attribute, then the first e-mail alternative name;
    ///  - CERT_NAME_FRIENDLY_DISPLAY_TYPE: the friendly name property (subject only), else the
    ///    simple display name;
    ///  - CERT_NAME_DNS_TYPE: the first DNS alternative name, else the common name;
    ///  - CERT_NAME_EMAIL_TYPE: the first e-mail alternative name, else the e-mail attribute;
    ///  - CERT_NAME_RDN_TYPE: every attribute in encoded order as KEY=value joined by ", "
    ///    (" + " inside a multi-valued RDN); keys CN, O, OU, L, S, C, E, STREET, DC, T, G, I,
    ///    SN, SERIALNUMBER, else OID.<dotted>; values with separators, quotes or outer blanks
    ///    are quoted with inner quotes doubled.
    /// Control characters in a value become '?'. Unknown kinds give an empty text.
    std::string Name(std::uint32_t type, std::uint32_t flags) const;

    /// The extended key usage object identifiers (dotted form) in stored order, empty when the
    /// certificate has no such extension. False when the extension is malformed.
    bool EnhancedKeyUsages(std::vector<std::string>& oids) const;

    /// Sets a text property: CERT_FRIENDLY_NAME_PROP_ID, CERT_DESCRIPTION_PROP_ID or a user
    /// property. The text ends at its first zero character. Returns ERROR_SUCCESS,
    /// ERROR_INVALID_PARAMETER for other ids, or ERROR_INVALID_DATA for text that is not UTF-8.
    std::uint32_t SetTextProperty(std::uint32_t id, std::string_view text);
    /// A text property, empty when it was never set.
    std::optional<std::string> TextProperty(std::uint32_t id) const;

    /// The OpenSSL certificate, owned by the context, for code that works with OpenSSL itself.
    x509_st* Native() const;

private:
    struct State;
    explicit CertificateContext(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace platform
