/*
 * Parses and builds URLs. CrackUrl splits a URL into scheme, user, password, host, port, path and
 * extra info (query and fragment), checking each part; CreateUrl assembles one from the same
 * UrlComponents. DefaultPort decides both which schemes count as network schemes (those need a
 * host) and which port is assumed when none is written or omitted when writing. Decode and Encode
 * handle percent escapes for ICU_DECODE and ICU_ESCAPE.
 */
#include "platform/shell/url.h"

#include "platform/base/ascii.h"

#include "platform/base/text_format.h"
#include "platform/base/win32_error.h"

#include <arpa/inet.h>
#include <cstring>

namespace platform {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }


bool HasControl(std::string_view text) {
    for (char c : text)
        if (IsControl(static_cast<unsigned char>(c))) return true;
    return false;
}

// ASCII-only case folding, independent of the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Must start with a letter: "svn+ssh" passes, "1x" fails.
bool IsValidScheme(std::string_view scheme) {
    if (scheme.empty() || !platform::IsAsciiAlpha(scheme[0])) return false;
    for (char c : scheme)
        if (!platform::IsAsciiAlpha(c) && !platform::IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool IsHostNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and up pass, so raw UTF-8 names are accepted; ':', '@', '/' and brackets are
    // not host characters. strchr also matches the terminating zero, which is why IsHostName
    // refuses '\0' itself.
    return platform::IsAsciiAlpha(c) || platform::IsAsciiDigit(c) || u >= 0x80 || std::strchr("-._~%!$&'()*+,;=", c) != nullptr;
}

bool IsHostName(std::string_view host) {
    for (char c : host)
        if (c == '\0' || !IsHostNameChar(c)) return false;
    return true;
}

// An IPv6 address, optionally with a zone ("%25zone" or "%zone"), without brackets.
bool IsIpv6Address(std::string_view text) {
    std::string_view zone;
    if (const auto percent = text.find('%'); percent != std::string_view::npos) {
        zone = text.substr(percent + 1);
        if (zone.starts_with("25")) zone.remove_prefix(2);
        text = text.substr(0, percent);
        // "%25" is the escaped form of '%', so both "%eth0" and "%25eth0" give the zone "eth0";
        // inet_pton does not accept zones, hence the split.
        if (zone.empty()) return false;
        for (char c : zone)
            if (!platform::IsAsciiAlpha(c) && !platform::IsAsciiDigit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    }
    // 45 is the longest textual form (six groups plus a dotted IPv4 tail); inet_pton needs a
    // zero-terminated copy.
    if (text.empty() || text.size() > 45) return false;
    const std::string address(text);
    unsigned char binary[16];
    return inet_pton(AF_INET6, address.c_str(), binary) == 1;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        char32_t value;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; value = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; }
        else return false;
        // The last continuation byte would lie at i + extra, so it must be inside the text.
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms fail: C0 80 decodes to 0, below the minimum 0x80 for two bytes.
        // Surrogates and values above 0x10FFFF fail too.
        if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool StartsEscape(std::string_view text, std::size_t i) {
    // "%" must be followed by two hex digits that lie inside the text.
    return i + 2 < text.size() && platform::HexDigitValue(text[i + 1]) >= 0 && platform::HexDigitValue(text[i + 2]) >= 0;
}

// Decodes runs of percent escapes; a run that would give a control character or bytes that
// are not UTF-8 stays as written.
std::string Decode(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%' || !StartsEscape(text, i)) {
            out += text[i++];
            continue;
        }
        // A whole run is decoded together so that a character split across escapes is checked as
        // one: "%C3%A9" becomes é, while "%0A" or a lone "%FF" stays as written.
        const std::size_t start = i;
        std::string bytes;
        while (i < text.size() && text[i] == '%' && StartsEscape(text, i)) {
            bytes += static_cast<char>(platform::HexDigitValue(text[i + 1]) * 16 + platform::HexDigitValue(text[i + 2]));
            i += 3;
        }
        if (!HasControl(bytes) && IsValidUtf8(bytes)) out += bytes;
        else out.append(text.substr(start, i - start));
    }
    return out;
}

// Appends the text, escaping the unsafe characters and those in `structural` when `escape` is
// set; without it, answers false when the text holds a control character or one of `structural`.
bool Encode(std::string_view text, bool escape, const char* structural, std::string& out) {
    static constexpr char kUnsafe[] = " \"<>\\^`{|}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Without escaping, non-ASCII and other unsafe characters pass through raw; only controls
        // and `structural` ones are refused.
        const bool breaks = IsControl(u) || std::strchr(structural, c) != nullptr;  // NUL is a control
        const bool unsafe = breaks || u >= 0x80 || std::strchr(kUnsafe, c) != nullptr ||
                            (c == '%' && !StartsEscape(text, i));
        if (escape && unsafe) out += Format("%%%02X", static_cast<unsigned>(u));
        else if (!escape && breaks) return false;
        else out += c;
    }
    return true;
}

} // namespace

std::uint16_t DefaultPort(std::string_view scheme) {
    if (EqualsNoCase(scheme, "http")) return 80;
    if (EqualsNoCase(scheme, "https")) return 443;
    if (EqualsNoCase(scheme, "ftp")) return 21;
    if (EqualsNoCase(scheme, "svn")) return 3690;
    // Zero marks a scheme as non-network for CrackUrl and CreateUrl.
    return 0;
}

std::uint32_t CrackUrl(std::string_view url, std::uint32_t flags, UrlComponents& out) {
    if (url.find('\0') != std::string_view::npos || HasControl(url)) return ERROR_INTERNET_INVALID_URL;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !IsValidScheme(url.substr(0, colon))) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;

    // Parts are collected locally, so `out` is left untouched on every error return.
    UrlComponents parts;
    parts.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    const bool network = DefaultPort(parts.scheme) != 0;

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The authority ends at the first '/', '?' or '#'.
        const auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

        bool hasUserInfo = false;
        // The last '@' is used, so "a@b@host" gives user "a@b"; the password is split at the first
        // ':', so "u:p:q" gives password "p:q".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            hasUserInfo = true;
            const auto separator = userInfo.find(':');
            parts.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) parts.password = std::string(userInfo.substr(separator + 1));
            if (userInfo.find_first_of("[]") != std::string_view::npos) return ERROR_INTERNET_INVALID_URL;
        }

        std::string_view port;
        bool hasPort = false;
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return ERROR_INTERNET_INVALID_URL;
            const std::string_view address = authority.substr(1, close - 1);
            if (!IsIpv6Address(address)) return ERROR_INTERNET_INVALID_URL;
            parts.host = std::string(address);
            authority.remove_prefix(close + 1);
            // After the closing bracket only ":port" may follow.
            if (!authority.empty()) {
                if (authority[0] != ':') return ERROR_INTERNET_INVALID_URL;
                port = authority.substr(1);
                hasPort = true;
            }
        } else {
            const auto separator = authority.find(':');
            const std::string_view host = authority.substr(0, separator);
            if (!IsHostName(host)) return ERROR_INTERNET_INVALID_URL;
            parts.host = std::string(host);
            if (separator != std::string_view::npos) {
                port = authority.substr(separator + 1);
                hasPort = true;
            }
        }
        if (parts.host.empty() && (network || hasUserInfo || hasPort)) return ERROR_INTERNET_INVALID_URL;

        if (!port.empty()) {
            // At most five digits are summed, so value cannot overflow; "65536" and "0" still
            // fail. "host:" leaves the port empty, and the default applies.
            if (port.size() > 5) return ERROR_INTERNET_INVALID_URL;
            unsigned value = 0;
            for (char c : port) {
                if (!platform::IsAsciiDigit(c)) return ERROR_INTERNET_INVALID_URL;
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (value == 0 || value > 65535) return ERROR_INTERNET_INVALID_URL;
            parts.port = static_cast<std::uint16_t>(value);
        }
    } else if (network) {
        return ERROR_INTERNET_INVALID_URL;
    }

    const auto extra = rest.find_first_of("?#");
    parts.path = std::string(rest.substr(0, extra));
    // extraInfo keeps its leading '?' or '#'.
    if (extra != std::string_view::npos) parts.extraInfo = std::string(rest.substr(extra));
    if (parts.port == 0) parts.port = DefaultPort(parts.scheme);

    // The host is never decoded.
    if (flags & ICU_DECODE) {
        parts.user = Decode(parts.user);
        parts.password = Decode(parts.password);
        parts.path = Decode(parts.path);
        parts.extraInfo = Decode(parts.extraInfo);
    }
    out = std::move(parts);
    return ERROR_SUCCESS;
}

std::uint32_t CreateUrl(const UrlComponents& c, std::uint32_t flags, std::string& out) {
    if (!IsValidScheme(c.scheme)) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    const bool escape = (flags & ICU_ESCAPE) != 0;
    const bool network = DefaultPort(c.scheme) != 0;
    // User info counts only when the user or the password is non-empty.
    const bool hasUserInfo = !c.user.empty() || !c.password.empty();

    std::string url = c.scheme + ":";
    bool authority = false;
    if (!c.host.empty()) {
        authority = true;
        url += "//";
        if (hasUserInfo) {
            // ':' is structural in the user so that it is not read back as the password separator;
            // the password may hold ':' because CrackUrl splits at the first one.
            if (!Encode(c.user, escape, ":@/?#[]", url)) return ERROR_INVALID_PARAMETER;
            if (!c.password.empty()) {
                url += ':';
                if (!Encode(c.password, escape, "@/?#[]", url)) return ERROR_INVALID_PARAMETER;
            }
            url += '@';
        }
        // A ':' in the host can only be an IPv6 address, which is written in brackets.
        if (c.host.find(':') != std::string::npos) {
            if (!IsIpv6Address(c.host)) return ERROR_INVALID_PARAMETER;
            url += "[" + c.host + "]";
        } else {
            if (!IsHostName(c.host)) return ERROR_INVALID_PARAMETER;
            url += c.host;
        }
        // The scheme's default port is omitted: https with 443 gives no port, while 8443 gives
        // ":8443".
        if (c.port != 0 && c.port != DefaultPort(c.scheme)) url += Format(":%u", static_cast<unsigned>(c.port));
    } else {
        // Without a host there is no authority to hold user info or a port, and network schemes
        // need one.
        if (network || hasUserInfo || c.port != 0) return ERROR_INVALID_PARAMETER;
        if (EqualsNoCase(c.scheme, "file")) {
            authority = true;
            url += "//";
        }
    }

    if (authority && !c.path.empty() && c.path[0] != '/') url += '/';
    if (!Encode(c.path, escape, "?#", url)) return ERROR_INVALID_PARAMETER;
    if (!c.extraInfo.empty()) {
        if (c.extraInfo[0] != '?' && c.extraInfo[0] != '#') url += '?';
        // No structural characters here, so '?' and '#' may appear freely in the extra info.
        if (!Encode(c.extraInfo, escape, "", url)) return ERROR_INVALID_PARAMETER;
    }
    out = std::move(url);
    return ERROR_SUCCESS;
}

} // namespace platform
