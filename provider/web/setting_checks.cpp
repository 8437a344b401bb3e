/*
 * Checks the values the settings methods receive and turns each failure into
 * ProviderError::InvalidParameter, naming the parameter and giving a text for the user. Any part
 * of the input that a message echoes goes through Shown first. CheckListenAddress takes the list
 * that LocalAddresses builds, and both sides hold inet_ntop text, so they compare as plain
 * strings. CheckDriveFolder maps a drive path to this machine and uses IsConfigSafe on the result.
 * The functions share no state, so they can be called in any order.
 */
#include "provider/web/setting_checks.h"

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <cerrno>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char keeps bytes from 0x80 up, such as UTF-8 letters, from counting as
// control characters. Only 0x00–0x1F and DEL count.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Keeps at most 200 characters of the input and turns each control character into '?', so an
// echoed value cannot break a message across lines.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, 200)) shown += IsControl(c) ? '?' : c;
    return shown;
}

} // namespace

void CheckPort(std::string_view parameter, std::uint32_t port) {
    // The parameter is 32 bits wide, so both 0 and values such as 70000 can arrive and are
    // rejected here.
    if (port < 1 || port > 65535) {
        throw ProviderError::InvalidParameter(std::string(parameter), "The port " + std::to_string(port) +
                                                                          " is not valid; use a port from 1 to 65535.");
    }
    // Ports below 1024 can only be bound by root, and the effective user is read at the time of
    // the call.
    if (port < 1024 && ::geteuid() != 0) {
        throw ProviderError::InvalidParameter(
            std::string(parameter), "The port " + std::to_string(port) +
                                        " is reserved for the system administrator; the server does not run as root, "
                                        "so use a port from 1024 to 65535.");
    }
}

void CheckPortFree(std::string_view parameter, std::uint32_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If no socket can be made, the check is skipped rather than failed.
    if (fd < 0) return;
    // Dual-stack: a listener on any IPv4 or IPv6 address of the port makes the bind fail.
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // SO_REUSEADDR stops leftover TIME_WAIT connections of an earlier server from counting as a
    // listener.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    // Only EADDRINUSE means the port is in use; any other bind failure lets the check pass. errno
    // is read only when bind has failed.
    const bool inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    if (inUse) {
        throw ProviderError::InvalidParameter(std::string(parameter), "The port " + std::to_string(port) +
                                                                          " is in use by another program; choose another port.");
    }
}

std::vector<std::string> LocalAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // If getifaddrs fails, the list is empty and CheckListenAddress then rejects every address.
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Interfaces without an address are skipped, and so are families other than IPv4 and IPv6
        // at the else branch.
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        // An address held by several interfaces is listed only once.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string CheckListenAddress(std::string_view parameter, std::string_view address,
                               const std::vector<std::string>& localAddresses) {
    const std::string text(address);
    char canonical[INET6_ADDRSTRLEN] = {};
    in6_addr v6{};
    in_addr v4{};
    // Parsing and printing again gives the canonical form, e.g. "::0001" becomes "::1", which is
    // the text LocalAddresses holds. A scoped form such as "fe80::1%eth0" fails to parse and is
    // rejected.
    if (text.size() < INET6_ADDRSTRLEN && ::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        ::inet_ntop(AF_INET, &v4, canonical, sizeof canonical);
    } else if (text.size() < INET6_ADDRSTRLEN && ::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        ::inet_ntop(AF_INET6, &v6, canonical, sizeof canonical);
    } else {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "'" + Shown(address) + "' is not an IPv4 or IPv6 address.");
    }
    if (std::find(localAddresses.begin(), localAddresses.end(), canonical) == localAddresses.end()) {
        throw ProviderError::InvalidParameter(std::string(parameter), "The address " + std::string(canonical) +
                                                                          " does not belong to this computer.");
    }
    return canonical;
}

std::string CheckUrlPrefix(std::string_view parameter, std::string_view prefix) {
    std::string result(prefix);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (result == "/" || result.empty()) return "";
    auto bad = [&](const std::string& why) {
        return ProviderError::InvalidParameter(std::string(parameter),
                                               "The URL prefix '" + Shown(prefix) + "' is not valid: " + why);
    };
    // The length limit applies after trimming.
    if (result.size() > 255) throw bad("it is longer than 255 characters.");
    if (result.front() != '/') throw bad("it must start with '/'.");
    std::size_t start = 1;
    // The test uses <= so that the segment after the last slash is checked too. For "/a/b": start
    // 1 gives end 2 and "a"; start 3 finds no slash, so end 4 gives "b"; start 5 ends the loop.
    // "/a//b" yields an empty segment.
    while (start <= result.size()) {
        const std::size_t end = std::min(result.find('/', start), result.size());
        const std::string_view segment = std::string_view(result).substr(start, end - start);
        if (segment.empty()) throw bad("it contains an empty segment.");
        if (segment == "." || segment == "..") throw bad("it contains '.' or '..'.");
        for (const char c : segment) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            std::strchr("-._~", c) != nullptr;
            if (!ok) throw bad("use only letters, digits and - . _ ~ between the slashes.");
        }
        start = end + 1;
    }
    return result;
}

void CheckServerName(std::string_view parameter, std::string_view name) {
    if (name.empty() || name.size() > 253) {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "The server name must have 1 to 253 characters.");
    }
    for (const char c : name) {
        // Only single characters are checked, and dots and label lengths are not. '$', '/' and ':'
        // are refused along with quotes and backslashes.
        if (IsControl(c) || c == ' ' || c == '"' || c == '\\' || c == '$' || c == '/' || c == ':') {
            throw ProviderError::InvalidParameter(std::string(parameter),
                                                  "The server name '" + Shown(name) +
                                                      "' contains a character a host name cannot have.");
        }
    }
}

DriveFolder CheckDriveFolder(std::string_view parameter, std::string_view drivePath) {
    const auto parsed = platform::ParseDrivePath(drivePath);
    if (!parsed) {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "'" + Shown(drivePath) + "' is not a full path on one of the server's drives.");
    }
    DriveFolder folder;
    // The stored drivePath is the parser's normalised form, so later messages and callers see that
    // form rather than the raw input.
    folder.drivePath = platform::FormatDrivePath(*parsed);
    const auto local = platform::ToLocalPath(platform::CurrentDriveMap(), folder.drivePath);
    if (!local) {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "The drive of '" + folder.drivePath + "' does not exist on the server.");
    }
    // The mapped local path is tested, not the drive path.
    if (!IsConfigSafe(local->string())) {
        throw ProviderError::InvalidParameter(std::string(parameter),
                                              "The path '" + folder.drivePath + "' contains characters the web server cannot use.");
    }
    folder.local = *local;
    std::error_code error;
    // With the error_code overload, a failing status or a missing path leaves exists false without
    // throwing, so a folder that does not exist yet is accepted.
    const auto status = fs::status(folder.local, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            throw ProviderError::InvalidParameter(std::string(parameter), "'" + folder.drivePath + "' is not a folder.");
        }
        folder.exists = true;
    }
    return folder;
}

bool IsConfigSafe(std::string_view text) {
    for (const char c : text) {
        if (IsControl(c) || c == '"' || c == '\\') return false;
    }
    // A lone '$' passes and only the "${" pair fails: "a$b" is allowed, "a${b}" is not.
    return text.find("${") == std::string_view::npos;
}

} // namespace provider
