#include "provider/replication/master_address.h"

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstring>

namespace provider::replication {

namespace {

// Longest text ParseMasterServer accepts, counted after trimming.
constexpr std::size_t kMaxAddress = 255;

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Only a leading '-' or '.' is refused; the rest is checked character by character, so "a..b" or a
// trailing '.' pass.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '.') return false;
    for (const char c : text) {
        if (!IsHostNameCharacter(c)) return false;
    }
    return true;
}

// The copy gives inet_pton the NUL-terminated string it needs; text of INET6_ADDRSTRLEN characters
// or more cannot be an address and is refused first.
bool IsIpv6Address(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
    const std::string address(text);
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// Five digits at most keeps from_chars from overflowing, and the whole text must be digits: "8080"
// gives 8080, while "0", "65536", "+80" or "80x" give nothing.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1 || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

// Only spaces and tabs are trimmed, not line ends.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A ':' can only come from an IPv6 address, since IsHostName refuses it: "::1" becomes "[::1]",
// "build01" stays as it is.
std::string HostForUrl(std::string_view host) {
    return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
}

} // namespace

std::string EncodeUrlPath(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are tested before isalnum so that no locale counts them as letters;
        // the '\0' test is needed because strchr would match the terminator. "team a/ü" becomes
        // "team%20a/%C3%BC".
        if ((byte < 0x80 && std::isalnum(byte)) || (c != '\0' && std::strchr("-._~/!$&'()*+,;=:@", c))) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// The port is always written, the default included.
std::string MasterAddress::BaseUrl() const { return "https://" + HostForUrl(host) + ":" + std::to_string(port); }

std::string MasterAddress::SyncUrl(const std::string& repository) const {
    return BaseUrl() + "/.halyx/sync/" + EncodeUrlPath(repository);
}

std::string MasterAddress::InfoUrl(const std::string& repository) const {
    return BaseUrl() + "/.halyx/info/" + EncodeUrlPath(repository);
}

std::string MasterAddress::WaitUrl(const std::string& repository, std::uint64_t after, std::uint64_t generation) const {
    return BaseUrl() + "/.halyx/wait/" + EncodeUrlPath(repository) + "?after=" + std::to_string(after) +
           "&generation=" + std::to_string(generation);
}

std::string MasterAddress::FindUrl(const std::string& uuid) const {
    return BaseUrl() + "/.halyx/find?uuid=" + EncodeUrlPath(uuid);
}

std::optional<std::string> WithHost(std::string_view url, std::string_view host) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    const std::size_t authorityStart = scheme + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const auto at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    std::size_t hostEnd = 0;
    if (hostStart < authority.size() && authority[hostStart] == '[') {
        hostEnd = authority.find(']', hostStart);
        if (hostEnd == std::string_view::npos) return std::nullopt;
        ++hostEnd;
    } else {
        hostEnd = authority.find(':', hostStart);
        if (hostEnd == std::string_view::npos) hostEnd = authority.size();
    }
    if (hostEnd == hostStart) return std::nullopt;
    return std::string(url.substr(0, authorityStart + hostStart)) + HostForUrl(host) +
           std::string(url.substr(authorityStart + hostEnd));
}

std::optional<MasterAddress> ParseMasterServer(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.size() > kMaxAddress) return std::nullopt;
    MasterAddress address;
    std::string_view host = text;
    std::string_view rest;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets are dropped; "[]" leaves an empty host, which IsIpv6Address refuses.
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!IsIpv6Address(host)) return std::nullopt;
        // After ']' only nothing or ":port" may follow, so "[::1]x" is refused.
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        // The first colon splits, so an unbracketed "::1" leaves an empty host and is refused.
        const auto colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            rest = text.substr(colon);
        }
        if (!IsHostName(host)) return std::nullopt;
    }
    if (!rest.empty()) {
        // `rest` starts with the colon, which is skipped; "host:" leaves empty port text and is
        // refused.
        const auto port = ParsePort(rest.substr(1));
        if (!port) return std::nullopt;
        address.port = *port;
    }
    // Without a port the default kDefaultReplicationPort stays.
    address.host = std::string(host);
    return address;
}

} // namespace provider::replication
