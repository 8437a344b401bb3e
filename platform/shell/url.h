#pragma once

// Taking URLs apart and putting them together, in the shape the console uses: scheme, host,
// port, user, password, path and extra information (the query and fragment, with their leading
// "?" or "#").
//
// Accepted form: scheme ":" [ "//" [ user [ ":" password ] "@" ] host [ ":" port ] ] path extra.
// The scheme is a letter followed by letters, digits, "+", "-" or "."; the host is a name
// (letters, digits, "-", ".", "_", "~", "%", characters beyond ASCII and the sub-delimiters
// "!$&'()*+,;=") or an IPv6 address in brackets; the port is 1 to 65535. Control characters
// (below 0x20, and 0x7F) are refused everywhere.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Error codes of URL handling.
inline constexpr std::uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr std::uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;

/// Cracking: decode percent escapes in user, password, path and extra information. Escapes that
/// would decode to a control character or to bytes that are not UTF-8 stay as they are.
inline constexpr std::uint32_t ICU_DECODE = 0x10000000;
/// Composing: escape the characters that may not stand in a URL as they are (blanks, controls,
/// characters beyond ASCII, "\"<>\\^`{|}", a "%" not starting an escape, "?" and "#" inside the
/// path, and the delimiters inside user and password).
inline constexpr std::uint32_t ICU_ESCAPE = 0x80000000;

struct UrlComponents {
    std::string scheme;       ///< as written (for example "https")
    std::string host;         ///< IPv6 addresses without their brackets
    std::uint16_t port = 0;   ///< 0: none (composing leaves it out); cracking fills the default
    std::string user;
    std::string password;
    std::string path;         ///< from the "/" after the authority up to "?" or "#"
    std::string extraInfo;    ///< from "?" or "#" to the end

    friend bool operator==(const UrlComponents&, const UrlComponents&) = default;
};

/// The usual port of a scheme (http 80, https 443, ftp 21, svn 3690; case ignored); 0 for others.
std::uint16_t DefaultPort(std::string_view scheme);

/// Splits the URL. Without a port in the URL, the port is the scheme's default. Returns
/// ERROR_SUCCESS, or ERROR_INTERNET_INVALID_URL for a malformed URL and
/// ERROR_INTERNET_UNRECOGNIZED_SCHEME for a missing or malformed scheme.
std::uint32_t CrackUrl(std::string_view url, std::uint32_t flags, UrlComponents& out);

/// Composes a URL. The port is left out when it is 0 or the scheme's default; an IPv6 host is
/// put in brackets. Without ICU_ESCAPE, components that would change the URL's structure or
/// hold control characters are refused (ERROR_INVALID_PARAMETER); a bad host is refused with or
/// without it, and a bad scheme with ERROR_INTERNET_UNRECOGNIZED_SCHEME. A path without its
/// leading "/" after a host gets one; extra information without its leading "?" or "#" gets "?".
/// An empty host is allowed only for schemes without a default port and without user,
/// password or port ("file" keeps its empty authority: file:///path).
std::uint32_t CreateUrl(const UrlComponents& components, std::uint32_t flags, std::string& out);

} // namespace platform
