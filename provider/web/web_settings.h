#pragma once

// The server-wide settings of the web service as stored in the server configuration key
// (HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\Tessaro Server). Every value has a default, so a key
// written by an older installation reads completely.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace provider {

struct RootLayout;

inline constexpr std::uint32_t kAuthSubversion = 0;
inline constexpr std::uint32_t kAuthSystemAccounts = 1;
inline constexpr std::uint32_t kDefaultSvnCacheSizeMb = 16;

struct WebSettings {
    std::string repositoriesRoot;  // drive path, e.g. C:\Repositories
    std::string urlPrefix;         // "/svn"; "" serves at the site's root
    bool useCustomServerName = false;
    std::string customServerName;
    std::string serverName;        // the name in use: the custom one or the host name
    bool useSecureConnection = false;
    std::uint32_t unsecurePort = 80;
    std::uint32_t securePort = 443;
    std::uint32_t authType = kAuthSubversion;
    bool useUpnFormat = false;
    bool listenAllAddresses = true;
    std::vector<std::string> listenAddresses;
    bool authWindowsBasic = true;
    bool authWindowsIntegrated = false;
    bool accessLogging = true;
    bool operationalLogging = false;
    bool adjustRepositoriesRootPermissions = true;
    bool redirectFromLegacyWebInterface = false;
    bool redirectToHttps = false;
    std::uint32_t svnCacheSizeMb = kDefaultSvnCacheSizeMb;
    std::uint32_t sslCompatibilityLevel = 0;
    std::string defaultBackupDir;  // drive path; empty when none was set
    bool useHttpCompression = true;

    /// The port clients connect to: the secure one with HTTPS, else the plain one.
    std::uint32_t ActivePort() const { return useSecureConnection ? securePort : unsecurePort; }
    /// "http[s]://name[:port]/prefix" (the port left out when it is the scheme's default).
    std::string Url() const;

    bool operator==(const WebSettings&) const = default;
};

/// This machine's host name.
std::string HostName();

/// Reads the settings; missing or unreadable values take their defaults. Throws ProviderError
/// when the configuration key exists but cannot be opened.
WebSettings ReadWebSettings();

/// Writes every setting. Throws ProviderError naming the value that could not be written.
void WriteWebSettings(const WebSettings& settings);

/// The local folder of the settings' repositories root, or `fallback` when the drive path maps
/// to none.
std::filesystem::path LocalRepositoriesRoot(const WebSettings& settings, const std::filesystem::path& fallback);

/// A TCP port nobody listens on now, above 1024 (for installations by an ordinary user).
std::uint32_t FreeHighPort();

} // namespace provider
