#pragma once

// Client-side records of the server-wide settings, the server's three services and its
// certificates, as the session reads them from the provider and the model hands them to pages.

#include "manager/client/datetime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The server's services, each one provider instance addressed by its `Name`.
enum class ServerService {
    Http,  ///< the web server: Tessaro_Service "TessaroServer"
    Job,   ///< background jobs: Tessaro_JobService "tsrojobsvc"
    Halyx, ///< HALYX replication: Tessaro_HalyxService "halyxsvc"
};

/// The provider class and instance name of a service. Throws ComException(E_INVALIDARG) for a
/// value outside the enumeration.
const char* ServiceClassName(ServerService service);
const char* ServiceInstanceName(ServerService service);
/// The object path of the service's instance, e.g. Tessaro_Service.Name="TessaroServer".
std::string ServiceObjectPath(ServerService service);

/// `ServiceState` values (Windows service states).
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;

/// `StartMode` values (Windows service start types).
inline constexpr std::uint32_t kStartModeAutomatic = 2;
inline constexpr std::uint32_t kStartModeManual = 3;
inline constexpr std::uint32_t kStartModeDisabled = 4;

/// `ReturnValue` of SetRepositoriesRoot and SetDefaultBackupDir.
inline constexpr std::uint32_t kFolderSet = 0;
inline constexpr std::uint32_t kFolderMissing = 1;

/// The friendly name every replication certificate made by the console carries.
inline constexpr const char* kReplicationCertificateFriendlyName = "Tessaro Server self-signed replication certificate";

/// The server-wide settings of the web server instance. Settings an older server does not have
/// hold the value that server behaves with: no redirect to HTTPS, cache size 0, TLS level 0, no
/// default backup folder, HTTP compression on, no computer name.
struct RemoteServerSettings {
    std::string repositoriesRoot;
    std::string repositoriesUrlPrefix;
    bool useCustomServerName = false;
    std::string serverName;
    std::string customServerName;
    bool isDomainController = false;
    bool useSecureConnection = false;
    std::uint32_t unsecurePort = 0;
    std::uint32_t securePort = 0;
    /// System accounts (`AuthType` 1) rather than the server's own users.
    bool windowsAuthentication = false;
    bool useUpnFormat = false;
    /// False when the server listens on every address of the computer.
    bool listenOnSelectedAddresses = false;
    /// The selected addresses; may be filled even when listening on every address.
    std::vector<std::string> listenAddresses;
    bool windowsBasic = false;
    bool windowsIntegrated = false;
    bool accessLogging = false;
    bool operationalLogging = false;
    bool adjustRepositoriesRootPermissions = false;
    std::string url;
    bool redirectFromLegacyWebInterface = false;
    bool redirectToHttps = false;
    /// Megabytes.
    std::uint32_t sharedObjectCacheSize = 0;
    /// 0 to 2.
    std::uint32_t sslCompatibilityLevel = 0;
    std::optional<std::string> defaultBackupDir;
    bool useHttpCompression = true;
    std::optional<std::string> computerName;

    friend bool operator==(const RemoteServerSettings&, const RemoteServerSettings&) = default;
};

/// The settings and the web server's `ServiceState`, read together.
struct RemoteServerStatus {
    RemoteServerSettings settings;
    std::uint32_t serviceState = 0;
};

/// State and start mode of the job or HALYX service.
struct RemoteServiceState {
    std::uint32_t serviceState = 0;
    std::uint32_t startMode = 0;

    friend bool operator==(const RemoteServiceState&, const RemoteServiceState&) = default;
};

/// What a new server certificate or certificate request names.
struct RemoteCertificateSubject {
    std::string commonName;
    std::vector<std::string> additionalNames;
    std::string organization;
    std::string organizationUnit;
    std::string countryCode;
    std::string state;
    std::string city;
    /// Validity of a self-signed certificate; not part of a request.
    std::uint32_t validityDays = 0;
};

/// The server's TLS certificate. Texts the certificate lacks are empty.
struct RemoteCertificateInfo {
    std::string issuedTo;
    std::string issuedBy;
    /// Local dates and times.
    DATE validFrom = 0;
    DATE validTo = 0;
    std::string organization;
    std::string organizationUnit;
    std::string countryCode;
    std::string state;
    std::string city;
    /// Read only from servers with `CertificateAlternativeNames`; else empty.
    std::vector<std::string> alternativeDnsNames;
    std::string base64Certificate;
};

/// One certificate of the server's replication certificate store (Tessaro_Certificate).
struct RemoteReplicationCertificate {
    /// The identifier as lower-case hexadecimal (the instance key).
    std::string id;
    /// The encoded certificate.
    std::vector<std::uint8_t> data;
    bool hasPrivateKey = false;
    std::optional<std::string> friendlyName;
    std::optional<std::string> description;

    friend bool operator==(const RemoteReplicationCertificate&, const RemoteReplicationCertificate&) = default;
};

/// The instance key of a certificate identifier: its bytes as lower-case hexadecimal without
/// separators. An empty identifier raises Win32Exception(ERROR_INVALID_PARAMETER) "Cannot encode
/// data".
std::string CertificateIdText(const std::vector<std::uint8_t>& id);
