#pragma once

// The subject of a new key's certificate or request, and the checks its texts pass before
// anything is created.

#include "provider/certs/openssl_handles.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace provider::certs {

struct CertificateSubject {
    std::string commonName;
    /// Host names and IP addresses the certificate also serves (subjectAltName).
    std::vector<std::string> additionalNames;
    std::string organization;
    std::string organizationUnit;
    /// Two letters, or empty.
    std::string countryCode;
    std::string state;
    std::string city;
};

/// The parameter names a caller knows the subject fields by, used in error messages.
struct SubjectParameterNames {
    std::string_view commonName = "CommonName";
    std::string_view additionalNames = "AdditionalNames";
    std::string_view organization = "Organization";
    std::string_view organizationUnit = "OrganizationUnit";
    std::string_view countryCode = "CountryCode";
    std::string_view state = "State";
    std::string_view city = "City";
};

/// Returns `value` without leading and trailing blanks after checking it: valid UTF-8, no
/// control characters, at most `maxLength` characters, and not empty when `required`. Throws
/// ProviderError(WBEM_E_INVALID_PARAMETER) naming `parameter`.
std::string CheckSubjectText(std::string_view parameter, std::string_view value, std::size_t maxLength, bool required);

/// Returns the subject with every text checked as above (common name required, the lengths
/// X.509 allows), the country code upper-case, and each additional name checked as a host
/// name (an optional leading "*." wildcard) or an IPv4/IPv6 address. Throws ProviderError
/// (WBEM_E_INVALID_PARAMETER) naming the offending parameter.
CertificateSubject CheckSubject(CertificateSubject subject, const SubjectParameterNames& names = {});

/// True when `name` is an IPv4 or IPv6 address.
bool IsIpAddress(std::string_view name);

/// The X.509 name C, ST, L, O, OU, CN of the subject's non-empty fields.
NamePtr BuildName(const CertificateSubject& subject);

/// The subjectAltName entries: the common name first when it is a host name or an address,
/// then the additional names, each once (host names compared without regard to case).
std::vector<std::string> AlternativeNames(const CertificateSubject& subject);

/// The subjectAltName extension of `names` (DNS entries and IP entries), or null when empty.
ExtensionPtr AlternativeNameExtension(const std::vector<std::string>& names);

} // namespace provider::certs
