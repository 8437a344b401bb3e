/*
 * Pairs link captions with help page addresses. The *Text values are captions written as an anchor
 * with no target, and the others are the pages those links open. A page passes one caption and one
 * address together, as in kChangeCertificateText with kImport.
 */
#pragma once

// Help pages the certificate windows link to.

namespace certificate_help_links {

inline constexpr const char* kServerCertificatesText = "<a>Learn more about server certificates</a>";
inline constexpr const char* kServerCertificates = "https://help.tessaro-server.com/kb/server-certificates";
inline constexpr const char* kChangeCertificateText = "<a>Learn more about changing the server certificate</a>";
inline constexpr const char* kSelfSigned = "https://help.tessaro-server.com/kb/create-self-signed-certificate";
inline constexpr const char* kAuthority = "https://help.tessaro-server.com/kb/obtain-certificate-from-acme-authority";
inline constexpr const char* kRequest = "https://help.tessaro-server.com/kb/prepare-certificate-request";
inline constexpr const char* kAuthorityList = "https://help.tessaro-server.com/kb/acme-certification-authorities";
inline constexpr const char* kImport = "https://help.tessaro-server.com/kb/import-server-certificate";

} // namespace certificate_help_links
