/*
 * Reads the web server instance into RemoteServerSettings and writes its options back through the
 * provider's Set methods. Each setter fetches the method's input template from serviceClass_,
 * fills it, and executes it on the Http service path. Properties and parameters that newer servers
 * add are read or sent only when HasFeature reports them, and any field that is skipped keeps its
 * struct default. ListIPAddresses opens a separate connection to the standard namespace to list
 * the computer's adapter addresses.
 */
#include "manager/client/remote_settings.h"

#include "manager/client/exception.h"
#include "manager/client/remote_server.h"
#include "manager/client/wmi_connection.h"
#include "platform/wmi/locator.h"

namespace {

// AuthType is written only as 0 or 1. On read, any value other than 1 counts as not Windows
// authentication.
constexpr std::uint32_t kAuthTypeSubversion = 0;
constexpr std::uint32_t kAuthTypeWindows = 1;
// This is the upper bound checked when SSLCompatibilityLevel is read, so levels 0 to 2 are
// accepted.
constexpr std::uint32_t kHighestSslCompatibilityLevel = 2;

// A string the provider may leave NULL (a custom name never set, a certificate without an
// organization) reads as empty rather than failing the whole record.
std::string TextOrEmpty(const WMIObject& object, std::string_view name) {
    return object.GetOptionalString(name).value_or(std::string());
}

std::vector<std::string> StringsOrEmpty(const WMIObject& object, std::string_view name) {
    // NULL is checked first, so GetStringArray is never called on a missing array.
    if (object.IsNull(name)) return {};
    return object.GetStringArray(name);
}

// Properties read with the plain getters must be present. Only texts that the provider may leave
// NULL go through TextOrEmpty or stay optional.
RemoteServerSettings ReadSettings(const RemoteServer& server, const WMIObject& service) {
    RemoteServerSettings settings;
    settings.repositoriesRoot = TextOrEmpty(service, "RepositoriesRoot");
    settings.repositoriesUrlPrefix = TextOrEmpty(service, "RepositoriesURLPrefix");
    settings.useCustomServerName = service.GetBool("UseCustomServerName");
    settings.serverName = TextOrEmpty(service, "ServerName");
    settings.customServerName = TextOrEmpty(service, "CustomServerName");
    settings.isDomainController = service.GetBool("IsDomainController");
    settings.useSecureConnection = service.GetBool("UseSecureConnection");
    settings.unsecurePort = service.GetUInt32("UnsecurePort");
    settings.securePort = service.GetUInt32("SecurePort");
    // AuthType 0, and any value other than 1, yields false.
    settings.windowsAuthentication = service.GetUInt32("AuthType") == kAuthTypeWindows;
    settings.useUpnFormat = service.GetBool("UseUPNFormat");
    // The flag is inverted: ListenAllIPAddresses true gives listenOnSelectedAddresses false.
    settings.listenOnSelectedAddresses = !service.GetBool("ListenAllIPAddresses");
    // A server listening on every address may hold no list at all.
    settings.listenAddresses = StringsOrEmpty(service, "ListenIPAddressesArray");
    settings.windowsBasic = service.GetBool("AuthWindowsBasic");
    settings.windowsIntegrated = service.GetBool("AuthWindowsIntegrated");
    settings.accessLogging = service.GetBool("AccessLoggingEnabled");
    settings.operationalLogging = service.GetBool("OperationalLoggingEnabled");
    settings.adjustRepositoriesRootPermissions = service.GetBool("AdjustRepositoriesRootPermissions");
    settings.url = TextOrEmpty(service, "URL");
    settings.redirectFromLegacyWebInterface = service.GetBool("RedirectFromLegacyWebInterface");
    // Without the feature, redirectToHttps keeps its default of false.
    if (server.HasFeature(ServerFeature::HttpsRedirect)) settings.redirectToHttps = service.GetBool("RedirectToHTTPS");
    if (server.HasFeature(ServerFeature::PerformanceSettings)) {
        // Without the feature, the cache size stays at 0.
        settings.sharedObjectCacheSize = service.GetUInt32("SvnCacheSize");
    }
    if (server.HasFeature(ServerFeature::SslCompatibilityLevel)) {
        const std::uint32_t level = service.GetUInt32("SSLCompatibilityLevel");
        // For example, a level of 3 throws "Unexpected value of the 'SSLCompatibilityLevel'
        // property (3)." instead of being stored.
        if (level > kHighestSslCompatibilityLevel) {
            throw SimpleException("Unexpected value of the 'SSLCompatibilityLevel' property (%u).", level);
        }
        settings.sslCompatibilityLevel = level;
    }
    if (server.HasFeature(ServerFeature::RepositoryBackup)) {
        // The value stays optional, so a NULL folder is nullopt rather than an empty string. This
        // keeps "no default folder" distinct from an empty path.
        settings.defaultBackupDir = service.GetOptionalString("DefaultBackupDir");
    }
    if (server.HasFeature(ServerFeature::HttpCompression)) {
        // On servers without the feature, compression stays at its default of true.
        settings.useHttpCompression = service.GetBool("UseHTTPCompression");
    }
    if (server.HasFeature(ServerFeature::ServerComputerName)) {
        settings.computerName = service.GetOptionalString("ComputerName");
    }
    return settings;
}

} // namespace

RemoteServerSettings RemoteServer::GetServerSettings() {
    // Each call fetches the instance again, so nothing is cached between reads.
    return ReadSettings(*this, connection_.GetInstance(ServiceObjectPath(ServerService::Http)));
}

RemoteServerStatus RemoteServer::GetServerStatus() {
    // A single GetInstance feeds both the settings and the state, so they describe the same
    // moment. Separate calls to GetServerSettings and GetServerServiceState could straddle a
    // change.
    const WMIObject service = connection_.GetInstance(ServiceObjectPath(ServerService::Http));
    RemoteServerStatus status;
    status.settings = ReadSettings(*this, service);
    status.serviceState = service.GetUInt32("ServiceState");
    return status;
}

std::uint32_t RemoteServer::GetServerServiceState() {
    return connection_.GetInstance(ServiceObjectPath(ServerService::Http)).GetUInt32("ServiceState");
}

void RemoteServer::SetAuthenticationOptions(bool windows, bool basic, bool integrated, bool upn) {
    // Each setter fetches the input template from the class, so parameters it does not set are
    // sent as NULL.
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetAuthenticationOptions");
    // A false windows flag sends AuthType 0, the server's own users.
    in.SetUInt32("AuthType", windows ? kAuthTypeWindows : kAuthTypeSubversion);
    in.SetBool("WindowsBasic", basic);
    in.SetBool("WindowsIntegrated", integrated);
    in.SetBool("UseUPNFormat", upn);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetAuthenticationOptions", in);
}

void RemoteServer::SetNetworkOptions(bool secure, std::uint32_t port, bool selected,
                                     const std::vector<std::string>& addresses, bool redirect) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetNetworkOptions");
    in.SetBool("UseSecureConnection", secure);
    in.SetUInt32("Port", port);
    // Left NULL, the list tells the server to listen on every address.
    if (selected) in.SetStringArray("ListenIPAddressesArray", addresses);
    // On older servers the parameter is left out and redirect is ignored.
    if (HasFeature(ServerFeature::HttpsRedirect)) in.SetBool("RedirectToHTTPS", redirect);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetNetworkOptions", in);
}

void RemoteServer::SetLoggingOptions(bool access, bool operational) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetLoggingOptions");
    in.SetBool("EnableAccessLogging", access);
    in.SetBool("EnableOperationalLogging", operational);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetLoggingOptions", in);
}

void RemoteServer::SetPerformanceOptions(std::uint32_t cacheSize, bool compression) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetPerformanceOptions");
    in.SetUInt32("SvnCacheSize", cacheSize);
    // On servers without HTTP compression, the compression argument is ignored.
    if (HasFeature(ServerFeature::HttpCompression)) in.SetBool("UseHTTPCompression", compression);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetPerformanceOptions", in);
}

void RemoteServer::SetSSLOptions(std::uint32_t level) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetSSLOptions");
    in.SetUInt32("SSLCompatibilityLevel", level);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetSSLOptions", in);
}

void RemoteServer::SetWebInterfaceOptions(bool redirect) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetWebInterfaceOptions");
    in.SetBool("RedirectFromLegacyWebInterface", redirect);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetWebInterfaceOptions", in);
}

void RemoteServer::SetServerName(bool useCustom, const std::string& name) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetServerName");
    in.SetBool("UseCustom", useCustom);
    // When useCustom is false, the name is ignored and CustomServerName stays NULL.
    if (useCustom) in.SetString("CustomServerName", name);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetServerName", in);
}

std::uint32_t RemoteServer::SetRepositoriesRoot(const std::string& path, bool adjust, bool force) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetRepositoriesRoot");
    in.SetString("RepositoriesRoot", path);
    in.SetBool("AdjustPermissions", adjust);
    in.SetBool("ForceCreate", force);
    // The caller receives ReturnValue as it is, for example kFolderMissing (1) when the folder
    // does not exist.
    return connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetRepositoriesRoot", in)
        .GetUInt32("ReturnValue");
}

void RemoteServer::SetRepositoriesURLPrefix(const std::string& prefix) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetRepositoriesURLPrefix");
    in.SetString("RepositoriesURLPrefix", prefix);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetRepositoriesURLPrefix", in);
}

std::uint32_t RemoteServer::SetDefaultBackupDir(const std::string& path, bool force, bool skipCheck) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("SetDefaultBackupDir");
    in.SetString("BackupDir", path);
    in.SetBool("ForceCreate", force);
    // SkipCheck is sent only to servers with the feature. Elsewhere it stays NULL and skipCheck is
    // ignored.
    if (HasFeature(ServerFeature::BackupFolderCheckSkip)) in.SetBool("SkipCheck", skipCheck);
    const WMIObject out = connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "SetDefaultBackupDir", in);
    const std::uint32_t result = out.GetUInt32("ReturnValue");
    // Only 0 or 1 is returned. For example, 2 throws "Unexpected method return value (2)."
    if (result != kFolderSet && result != kFolderMissing) {
        throw SimpleException("Unexpected method return value (%u).", result);
    }
    return result;
}

std::vector<std::string> RemoteServer::ListIPAddresses() {
    // A connection of its own, for this call only; the standard namespace needs no delegation.
    WMIConnection standard;
    standard.Connect(rootPath_ + "\\CIMV2", platform::wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
    // This walks every adapter configuration on the computer, not only the enabled ones.
    WMIInstanceEnumerator adapters = standard.EnumerateInstances("Win32_NetworkAdapterConfiguration");
    std::vector<std::string> addresses;
    // The same object is refilled by each call to Next.
    WMIObject adapter;
    while (adapters.Next(adapter)) {
        // Adapters without addresses have a NULL IPAddress and are skipped. The other adapters'
        // addresses are appended in enumeration order, and duplicates are kept.
        if (adapter.IsNull("IPAddress")) continue;
        for (std::string& address : adapter.GetStringArray("IPAddress")) addresses.push_back(std::move(address));
    }
    return addresses;
}
