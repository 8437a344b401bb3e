/*
 * Validates and normalises the subject a caller supplies, then turns it into OpenSSL objects.
 * CheckSubject runs each text through CheckSubjectText, which checks strict UTF-8, rejects control
 * characters, trims blanks and limits the length in characters, then applies stricter rules to the
 * country code and host names. The checked subject then feeds BuildName for the X.509 name and
 * AlternativeNames plus AlternativeNameExtension for subjectAltName. Every rejection throws
 * ProviderError naming the caller's parameter, taken from SubjectParameterNames.
 */
#include "provider/certs/certificate_subject.h"

#include "provider/core/provider_error.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace provider::certs {

namespace {

// Upper bounds of X.509 (RFC 5280 appendix A) for the attributes we write.
constexpr std::size_t kMaxCommonName = 64;
constexpr std::size_t kMaxOrganization = 64;
constexpr std::size_t kMaxOrganizationUnit = 64;
constexpr std::size_t kMaxStateOrCity = 128;
constexpr std::size_t kMaxHostName = 253;
// This caps how many entries AdditionalNames may hold. It is not a length limit.
constexpr std::size_t kMaxAdditionalNames = 100;

// Control bytes are shown as \xNN so error messages stay on one line: a newline becomes "\x0a".
// Bytes from 0x80 upward pass through unchanged.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            quoted += "\\x";
            quoted += hex[c >> 4];
            quoted += hex[c & 15];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "'";
}

// Counts the characters of strict UTF-8 text; returns false for malformed text or for a
// control character (C0, DEL, C1).
bool CountPrintableUtf8(std::string_view text, std::size_t& characters) {
    characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t code = 0;
        std::size_t length = 0;
        // The lead byte gives the sequence length and its payload bits. For "é" (C3 A9), 0xC3 &
        // 0x1f = 3, and after the continuation byte code = (3 << 6) | 0x29 = 0xE9, which counts as
        // one character from two bytes.
        if (lead < 0x80) { code = lead; length = 1; }
        else if ((lead & 0xe0) == 0xc0) { code = lead & 0x1f; length = 2; }
        else if ((lead & 0xf0) == 0xe0) { code = lead & 0x0f; length = 3; }
        else if ((lead & 0xf8) == 0xf0) { code = lead & 0x07; length = 4; }
        else return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Each length has a smallest code point, which rejects overlong forms. C0 80 decodes to 0,
        // below 0x80, and fails. Values beyond U+10FFFF and UTF-16 surrogates are rejected too.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        // This rejects C0 controls, DEL and C1 controls (0x80–0x9f) even when they are validly
        // encoded.
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f)) return false;
        ++characters;
        i += length;
    }
    return true;
}

// Only spaces and tabs are trimmed. Other whitespace is left in place, and control characters were
// already rejected.
std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool IsHostLabel(std::string_view label) {
    // A label has 1 to 63 letters, digits or hyphens, and cannot start or end with a hyphen.
    // Underscores are rejected.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

bool IsHostName(std::string_view name) {
    // Only one leading "*." is allowed as a wildcard, and the length limit then applies to the
    // rest. "*.a-b.c" checks the labels "a-b" and "c". A trailing dot leaves an empty final label,
    // so "example.com." fails.
    if (name.starts_with("*.")) name.remove_prefix(2);
    if (name.empty() || name.size() > kMaxHostName) return false;
    while (true) {
        const auto dot = name.find('.');
        if (!IsHostLabel(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

// Lowers case byte by byte, which only folds ASCII letters. It is used only as a key for comparing
// duplicates.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Empty fields are skipped. Position -1 appends the entry and 0 starts a new RDN. Libcrypto
// refusals become bad-parameter errors, because they come from the caller's value.
void AddEntry(X509_NAME* name, int nid, const std::string& value) {
    if (value.empty()) return;
    if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER, "The certificate subject cannot hold the value " + Quoted(value) + ".",
                            TakeOpenSslErrors());
    }
}

} // namespace

std::string CheckSubjectText(std::string_view parameter, std::string_view value, std::size_t maxLength, bool required) {
    std::size_t characters = 0;
    if (!CountPrintableUtf8(value, characters)) {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "The value " + Quoted(value) +
                                                  " contains control characters or is not valid UTF-8 text.");
    }
    std::string text = Trimmed(value);
    // The count is redone on the trimmed text so the limit ignores surrounding blanks. Trimming
    // ASCII blanks cannot make valid text invalid, so the result needs no check.
    CountPrintableUtf8(text, characters);
    if (required && text.empty()) throw ProviderError::InvalidParameter(std::string(parameter), "A value is required.");
    if (characters > maxLength) {
        throw ProviderError::InvalidParameter(std::string(parameter), "The value is longer than " +
                                                                          std::to_string(maxLength) + " characters.");
    }
    return text;
}

bool IsIpAddress(std::string_view name) {
    const std::string text(name);
    // inet_pton needs a NUL-terminated string, hence the copy. Sixteen bytes fit an IPv6 address
    // and the output itself is discarded.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

CertificateSubject CheckSubject(CertificateSubject subject, const SubjectParameterNames& names) {
    subject.commonName = CheckSubjectText(names.commonName, subject.commonName, kMaxCommonName, true);
    subject.organization = CheckSubjectText(names.organization, subject.organization, kMaxOrganization, false);
    subject.organizationUnit =
        CheckSubjectText(names.organizationUnit, subject.organizationUnit, kMaxOrganizationUnit, false);
    subject.state = CheckSubjectText(names.state, subject.state, kMaxStateOrCity, false);
    subject.city = CheckSubjectText(names.city, subject.city, kMaxStateOrCity, false);
    subject.countryCode = CheckSubjectText(names.countryCode, subject.countryCode, 2, false);
    // The character limit lets "Dé" through, because it is two characters in three bytes. The
    // byte-size test and isalpha reject it. A valid "de" is stored as "DE".
    if (!subject.countryCode.empty()) {
        if (subject.countryCode.size() != 2 || !std::isalpha(static_cast<unsigned char>(subject.countryCode[0])) ||
            !std::isalpha(static_cast<unsigned char>(subject.countryCode[1]))) {
            throw ProviderError::InvalidParameter(std::string(names.countryCode),
                                                  "The value " + Quoted(subject.countryCode) +
                                                      " is not a two-letter country code.");
        }
        for (char& c : subject.countryCode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The count is checked before any name is examined, so an oversized list fails without
    // per-name work.
    if (subject.additionalNames.size() > kMaxAdditionalNames) {
        throw ProviderError::InvalidParameter(std::string(names.additionalNames),
                                              "At most " + std::to_string(kMaxAdditionalNames) + " names are allowed.");
    }
    // Each name is trimmed and stored back, so later stages see the trimmed form, and an empty
    // entry is rejected.
    for (auto& name : subject.additionalNames) {
        name = CheckSubjectText(names.additionalNames, name, kMaxHostName, true);
        if (!IsIpAddress(name) && !IsHostName(name)) {
            throw ProviderError::InvalidParameter(std::string(names.additionalNames),
                                                  "The name " + Quoted(name) + " is neither a host name nor an IP address.");
        }
    }
    return subject;
}

// Entries are appended from country down to common name, so the name prints as C, ST, L, O, OU,
// CN, and empty fields leave no entry.
NamePtr BuildName(const CertificateSubject& subject) {
    NamePtr name(X509_NAME_new());
    if (!name) throw std::bad_alloc();
    AddEntry(name.get(), NID_countryName, subject.countryCode);
    AddEntry(name.get(), NID_stateOrProvinceName, subject.state);
    AddEntry(name.get(), NID_localityName, subject.city);
    AddEntry(name.get(), NID_organizationName, subject.organization);
    AddEntry(name.get(), NID_organizationalUnitName, subject.organizationUnit);
    AddEntry(name.get(), NID_commonName, subject.commonName);
    return name;
}

std::vector<std::string> AlternativeNames(const CertificateSubject& subject) {
    std::vector<std::string> names;
    std::vector<std::string> seen;
    // The first spelling wins and later ones differing only in case are dropped. Insertion order
    // is kept in names.
    const auto add = [&](const std::string& name) {
        const std::string key = Lower(name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(key);
        names.push_back(name);
    };
    if (IsIpAddress(subject.commonName) || IsHostName(subject.commonName)) add(subject.commonName);
    for (const auto& name : subject.additionalNames) add(name);
    return names;
}

ExtensionPtr AlternativeNameExtension(const std::vector<std::string>& names) {
    if (names.empty()) return nullptr;
    std::unique_ptr<GENERAL_NAMES, OpenSslFree> entries(sk_GENERAL_NAME_new_null());
    if (!entries) throw std::bad_alloc();
    for (const auto& name : names) {
        // Each value is handed to the entry by set0, and the entry to the stack by the push. Until
        // those succeed, the code frees what it created itself before throwing.
        GENERAL_NAME* entry = GENERAL_NAME_new();
        if (!entry) throw std::bad_alloc();
        // Addresses are stored as their 4 or 16 raw bytes. Every other name becomes an IA5String
        // of its bytes as given.
        if (IsIpAddress(name)) {
            ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str());
            if (!address) {
                GENERAL_NAME_free(entry);
                throw ProviderError(WBEM_E_INVALID_PARAMETER, "The address " + Quoted(name) + " cannot be encoded.",
                                    TakeOpenSslErrors());
            }
            GENERAL_NAME_set0_value(entry, GEN_IPADD, address);
        } else {
            ASN1_IA5STRING* text = ASN1_IA5STRING_new();
            if (!text || ASN1_STRING_set(text, name.data(), static_cast<int>(name.size())) != 1) {
                ASN1_IA5STRING_free(text);
                GENERAL_NAME_free(entry);
                throw std::bad_alloc();
            }
            GENERAL_NAME_set0_value(entry, GEN_DNS, text);
        }
        if (!sk_GENERAL_NAME_push(entries.get(), entry)) {
            GENERAL_NAME_free(entry);
            throw std::bad_alloc();
        }
    }
    // The stack is encoded into a new, non-critical extension; the stack itself is released when
    // entries leaves scope.
    ExtensionPtr extension(X509V3_EXT_i2d(NID_subject_alt_name, 0, entries.get()));
    if (!extension) throw ProviderError(WBEM_E_FAILED, "The alternative names cannot be encoded.", TakeOpenSslErrors());
    return extension;
}

} // namespace provider::certs
