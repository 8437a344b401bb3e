#include "provider/backup/smb_path.h"

#include "provider/backup/backup_storage.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace provider::backup {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Empty pieces from leading, doubled or trailing separators are dropped: "\share\\a/" gives
// "share" and "a".
std::vector<std::string_view> SplitNames(std::string_view rest) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || IsSeparator(rest[i])) {
            if (i > start) names.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

/// `text` with control characters shown as '?', for quoting untrusted paths in messages.
std::string PrintablePath(const std::string& text) {
    std::string out = text;
    std::replace_if(out.begin(), out.end(), IsControl, '?');
    return out;
}

/// `path` for a message, without what precedes an '@' in the server name: "user:password@host"
/// is how URLs carry credentials.
std::string QuotablePath(const std::string& path) {
    const std::size_t serverEnd = std::min(path.find_first_of("\\/", 2), path.size());
    const std::size_t at = path.rfind('@', serverEnd);
    if (path.size() < 2 || at == std::string::npos || at < 2) return PrintablePath(path);
    return PrintablePath(path.substr(0, 2) + "..." + path.substr(at));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw ProviderError(WBEM_E_INVALID_PARAMETER,
                        "The network path '" + QuotablePath(path) + "' is not valid: " + why + ".");
}

void ParseServer(const std::string& path, std::string_view server, SmbPath& result) {
    if (server.find('@') != std::string_view::npos) {
        Refuse(path, "the server name may not carry a user name or password");
    }
    const std::size_t colon = server.find(':');
    const std::string_view host = server.substr(0, colon);
    // A host may not be empty, be ".", or start with '-', and it may hold only ASCII letters,
    // digits, '-', '.' and '_'.
    const bool hostValid = !host.empty() && host != "." && host.front() != '-' &&
                           std::all_of(host.begin(), host.end(),
                                       [](char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; });
    if (!hostValid) Refuse(path, "the server name '" + PrintablePath(std::string(host)) + "' is not a host name");
    result.host = host;
    if (colon == std::string_view::npos) return;
    const std::string_view digits = server.substr(colon + 1);
    unsigned port = 0;
    // from_chars must consume every digit: "1445" gives port 1445, while "", "14x5", "0" and
    // "70000" are refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
        Refuse(path, "the port '" + PrintablePath(std::string(digits)) + "' is not a number from 1 to 65535");
    }
    result.port = static_cast<std::uint16_t>(port);
}

void CheckName(const std::string& path, std::string_view name, std::string_view forbidden, const char* what) {
    if (name == "." || name == "..") Refuse(path, "it contains '" + std::string(name) + "'");
    if (name.find_first_of(forbidden) != std::string_view::npos) {
        Refuse(path, std::string(what) + " '" + std::string(name) + "' contains one of the characters " +
                         std::string(forbidden));
    }
}

std::string PercentEncode(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // The characters RFC 3986 leaves unreserved pass as they are. Each other byte becomes '%'
        // and two upper-case hex digits, so "a b" becomes "a%20b" and a '%' in a name becomes
        // "%25".
        if (IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string ServerDisplay(const SmbPath& path) {
    return path.port ? path.host + ":" + std::to_string(*path.port) : path.host;
}

} // namespace

SmbPath SmbPath::Parse(const std::string& path) {
    if (!IsNetworkPath(path)) Refuse(path, "it is not of the form \\\\server\\share\\folder");
    if (std::any_of(path.begin(), path.end(), IsControl)) Refuse(path, "it contains a control character");
    const std::string_view text(path);
    // IsNetworkPath has already found a separator after the server, so serverEnd is a real
    // position here.
    const std::size_t serverEnd = text.find_first_of("\\/", 2);
    SmbPath result;
    ParseServer(path, text.substr(2, serverEnd - 2), result);
    const std::vector<std::string_view> names = SplitNames(text.substr(serverEnd));
    // "\\host\\" passes IsNetworkPath but splits into no names.
    if (names.empty()) Refuse(path, "it names no share");
    // The share name has a wider set of forbidden characters than the names below it.
    CheckName(path, names.front(), "\"*+,:;<=>?[]|", "the share name");
    result.share = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        CheckName(path, names[i], "\"*:<>?|", "the name");
        result.names.emplace_back(names[i]);
    }
    return result;
}

std::string SmbPath::Url() const {
    std::string url = "smb://" + ServerDisplay(*this) + "/" + PercentEncode(share);
    for (const std::string& name : names) url += "/" + PercentEncode(name);
    return url;
}

SmbPath SmbPath::Prefix(std::size_t count) const {
    SmbPath prefix = *this;
    // The count is clamped, so a count beyond the names gives the whole path and 0 gives the share
    // itself.
    prefix.names.resize(std::min(count, names.size()));
    return prefix;
}

SmbPath SmbPath::Sibling(const std::string& name) const {
    SmbPath sibling = *this;
    // names must not be empty; the writer calls this only on paths from ParseFilePath, which
    // refuses a bare share.
    sibling.names.back() = name;
    return sibling;
}

std::string SmbPath::ShareDisplay() const { return "\\\\" + ServerDisplay(*this) + "\\" + share; }

std::string SmbPath::Display() const {
    std::string display = ShareDisplay();
    for (const std::string& name : names) display += "\\" + name;
    return display;
}

bool IsNetworkPath(const std::string& path) {
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
    const std::size_t serverEnd = path.find_first_of("\\/", 2);
    // A server with nothing after its separator, as in "\\host\", is not a network path.
    if (serverEnd == std::string::npos || serverEnd + 1 >= path.size()) return false;
    const std::string_view server = std::string_view(path).substr(2, serverEnd - 2);
    // The "\\.\" and "\\?\" forms are refused here even though they have the same shape.
    return !server.empty() && server != "." && server != "?";
}

} // namespace provider::backup
