/*
 * Reads and writes the web service's server-wide settings as values of the server configuration
 * key, and derives from them the URL clients use and the local repositories folder.
 * ReadWebSettings opens the key read-only and gives each value its default when the key is absent
 * or the value cannot be read. WriteWebSettings writes the values in a fixed order, stops at the
 * first failure and throws naming that value. Flags are stored as DWORD numbers, so they go
 * through the same number reader and writer as ports and sizes.
 */
#include "provider/web/web_settings.h"

#include "platform/base/hresult.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provider {

namespace {

using platform::registry::Key;

// The fallback is used when the key is not open (as ReadWebSettings leaves it when the key does
// not exist) or when the value cannot be read as a string.
std::string ReadString(const Key& key, const char* name, std::string fallback) {
    std::string text;
    return key.IsOpen() && key.GetString(name, text) == ERROR_SUCCESS ? text : fallback;
}

std::uint32_t ReadNumber(const Key& key, const char* name, std::uint32_t fallback) {
    std::uint32_t number = 0;
    return key.IsOpen() && key.GetDword(name, number) == ERROR_SUCCESS ? number : fallback;
}

// The fallback goes in as 1 or 0, and any stored nonzero number reads as true, so a stored 2 is
// still true.
bool ReadFlag(const Key& key, const char* name, bool fallback) { return ReadNumber(key, name, fallback ? 1 : 0) != 0; }

} // namespace

std::string WebSettings::Url() const {
    const std::uint32_t port = ActivePort();
    std::string url = (useSecureConnection ? "https://" : "http://") + serverName;
    if (port != (useSecureConnection ? 443u : 80u)) url += ":" + std::to_string(port);
    return url + urlPrefix;
}

std::string HostName() {
    char host[256] = {};
    // Passing one byte less than the buffer, which starts zeroed, keeps a terminating zero even
    // when the name is cut short. A failed call or an empty name gives "localhost".
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    return host;
}

WebSettings ReadWebSettings() {
    using namespace platform::registry;
    Key key;
    const std::uint32_t error = Key::Open(Hive::LocalMachine, kServerConfigurationKey, Access::Read, key);
    // A missing key is not an error: `key` stays closed and every read below takes its default.
    // Any other failure to open it throws.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
        throw ProviderError(HResultFromWin32(error), "The server configuration cannot be read from the registry.",
                            std::string("HKEY_LOCAL_MACHINE\\") + kServerConfigurationKey);
    }
    WebSettings s;
    s.repositoriesRoot = ReadString(key, "RepositoriesRoot", kDefaultRepositoriesRoot);
    // An empty stored root is treated like a missing one.
    if (s.repositoriesRoot.empty()) s.repositoriesRoot = kDefaultRepositoriesRoot;
    s.urlPrefix = ReadString(key, "RepositoriesURLPrefix", kDefaultRepositoriesUrlPrefix);
    s.useCustomServerName = ReadFlag(key, "UseCustomServerName", false);
    s.customServerName = ReadString(key, "CustomServerName", "");
    s.serverName = ReadString(key, "ServerName", "");
    // A stored ServerName wins. Only when it is empty is the name derived, from the custom name or
    // else the host name, so with the custom flag set and no custom name it stays empty.
    if (s.serverName.empty()) s.serverName = s.useCustomServerName ? s.customServerName : HostName();
    s.useSecureConnection = ReadFlag(key, "UseSecureConnection", false);
    s.unsecurePort = ReadNumber(key, "UnsecurePort", 80);
    s.securePort = ReadNumber(key, "SecurePort", 443);
    s.authType = ReadNumber(key, "AuthType", kAuthSubversion);
    s.useUpnFormat = ReadFlag(key, "UseUPNFormat", false);
    s.listenAllAddresses = ReadFlag(key, "ListenAllIPAddresses", true);
    // This is read only when the key is open, and it has no fallback list.
    if (key.IsOpen()) key.GetMultiString("ListenIPAddresses", s.listenAddresses);
    s.authWindowsBasic = ReadFlag(key, "AuthWindowsBasic", true);
    s.authWindowsIntegrated = ReadFlag(key, "AuthWindowsIntegrated", false);
    s.accessLogging = ReadFlag(key, "AccessLoggingEnabled", true);
    s.operationalLogging = ReadFlag(key, "OperationalLoggingEnabled", false);
    s.adjustRepositoriesRootPermissions = ReadFlag(key, "AdjustRepositoriesRootPermissions", true);
    s.redirectFromLegacyWebInterface = ReadFlag(key, "RedirectFromLegacyWebInterface", false);
    s.redirectToHttps = ReadFlag(key, "RedirectToHTTPS", false);
    s.svnCacheSizeMb = ReadNumber(key, "SvnCacheSize", kDefaultSvnCacheSizeMb);
    s.sslCompatibilityLevel = ReadNumber(key, "SSLCompatibilityLevel", 0);
    s.defaultBackupDir = ReadString(key, "DefaultBackupDir", "");
    s.useHttpCompression = ReadFlag(key, "UseHTTPCompression", true);
    return s;
}

void WriteWebSettings(const WebSettings& s) {
    using namespace platform::registry;
    Key key;
    // Creating opens the key if it already exists.
    std::uint32_t error = Key::Create(Hive::LocalMachine, kServerConfigurationKey, Access::ReadWrite, key);
    const char* failed = kServerConfigurationKey;
    // Once `error` holds a failure, every later put returns at once, so `failed` keeps the first
    // failing value's name. If Create itself failed, `failed` stays the key path.
    auto put = [&](const char* name, auto&& write) {
        if (error != ERROR_SUCCESS) return;
        error = write(name);
        if (error != ERROR_SUCCESS) failed = name;
    };
    auto text = [&](const char* name, const std::string& value) {
        put(name, [&](const char* n) { return key.SetString(n, value); });
    };
    auto number = [&](const char* name, std::uint32_t value) {
        put(name, [&](const char* n) { return key.SetDword(n, value); });
    };
    text("RepositoriesRoot", s.repositoriesRoot);
    text("RepositoriesURLPrefix", s.urlPrefix);
    // Each bool is stored as the number 1 or 0.
    number("UseCustomServerName", s.useCustomServerName);
    text("CustomServerName", s.customServerName);
    text("ServerName", s.serverName);
    number("UseSecureConnection", s.useSecureConnection);
    number("UnsecurePort", s.unsecurePort);
    number("SecurePort", s.securePort);
    number("AuthType", s.authType);
    number("UseUPNFormat", s.useUpnFormat);
    number("ListenAllIPAddresses", s.listenAllAddresses);
    put("ListenIPAddresses", [&](const char* n) { return key.SetMultiString(n, s.listenAddresses); });
    number("AuthWindowsBasic", s.authWindowsBasic);
    number("AuthWindowsIntegrated", s.authWindowsIntegrated);
    number("AccessLoggingEnabled", s.accessLogging);
    number("OperationalLoggingEnabled", s.operationalLogging);
    number("AdjustRepositoriesRootPermissions", s.adjustRepositoriesRootPermissions);
    number("RedirectFromLegacyWebInterface", s.redirectFromLegacyWebInterface);
    number("RedirectToHTTPS", s.redirectToHttps);
    number("SvnCacheSize", s.svnCacheSizeMb);
    number("SSLCompatibilityLevel", s.sslCompatibilityLevel);
    text("DefaultBackupDir", s.defaultBackupDir);
    number("UseHTTPCompression", s.useHttpCompression);
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The server settings cannot be written to the registry.",
                            std::string("Value '") + failed + "': Win32 error " + std::to_string(error));
    }
}

std::uint32_t FreeHighPort() {
    // If the socket cannot be made, 8080 is returned, as it is when bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 8080;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 makes the kernel choose an unused port, which getsockname then reads back. The port
    // is closed again before returning, so it is only known to be free at this moment.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::uint32_t port = 8080;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::filesystem::path LocalRepositoriesRoot(const WebSettings& settings, const std::filesystem::path& fallback) {
    // The drive path is mapped through the current drive map, and `fallback` is used when it maps
    // to no local folder.
    if (auto local = platform::ToLocalPath(platform::CurrentDriveMap(), settings.repositoriesRoot)) return *local;
    return fallback;
}

} // namespace provider
