/*
 * Registers the three service classes. Each answers Get and Enumerate with a single object built
 * from the service's state and start mode, and offers start, stop and start-mode control. Web
 * server settings change only through ChangeSettings, which serialises changes, lets the web
 * server validate the new configuration and stores it afterwards. Replication settings are written
 * straight to the Halyx service's registry key, after which ReplicationServingChanged is called.
 */
#include "provider/handlers/handlers.h"
#include "provider/handlers/windows_account_list.h"

#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/auth/replication_store.h"
#include "provider/core/provider_error.h"
#include "provider/replication/replication_access.h"
#include "provider/services/service_control.h"
#include "provider/services/start_modes.h"
#include "provider/services/web_service.h"
#include "provider/web/setting_checks.h"
#include "provider/web/web_settings.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

// Applies `change` to the stored settings: the web server must accept the resulting
// configuration before anything is stored. One change at a time, so none overwrites another's.
template <typename Change>
void ChangeSettings(MethodCall& call, Change&& change) {
    // The lock spans the read, the install and the write; without it, two concurrent changes could
    // both start from the same settings and one would be lost.
    std::lock_guard lock(WebConfigurationMutex());
    const WebSettings before = ReadWebSettings();
    WebSettings after = before;
    // A change may throw to refuse the merged settings; nothing has been installed or stored at
    // that point.
    change(after);
    // An unchanged result skips reinstalling the web configuration.
    if (after == before) return;
    // Installing first means a configuration the web server refuses throws before WriteWebSettings
    // runs, leaving the stored settings as they were.
    InstallWebConfiguration(call.Context(), after);
    WriteWebSettings(after);
}

// Every service object starts here: the class for the id, its name, and the service's current
// state, exit code and stored start mode.
Object ServiceObject(Request& request, ServiceId id) {
    Object object = request.Spawn(ServiceClass(id));
    const ServiceStatus status = QueryService(request.Context(), id);
    object.Put("Name", Value::String(ServiceName(id)));
    object.Put("ServiceState", Value::UInt32(status.state));
    object.Put("ExitCode", Value::UInt32(status.exitCode));
    object.Put("StartMode", Value::UInt32(ReadStartMode(id)));
    return object;
}

Object WebServiceObject(Request& request) {
    Object object = ServiceObject(request, ServiceId::Web);
    const WebSettings s = ReadWebSettings();
    auto put = [&](const char* name, Value value) { object.Put(name, value); };
    put("RepositoriesRoot", Value::String(s.repositoriesRoot));
    put("RepositoriesURLPrefix", Value::String(s.urlPrefix));
    put("UseCustomServerName", Value::Boolean(s.useCustomServerName));
    put("ServerName", Value::String(s.serverName));
    put("CustomServerName", Value::String(s.customServerName));
    put("IsDomainController", Value::Boolean(false));
    put("UseSecureConnection", Value::Boolean(s.useSecureConnection));
    put("UnsecurePort", Value::UInt32(s.unsecurePort));
    put("SecurePort", Value::UInt32(s.securePort));
    put("AuthType", Value::UInt32(s.authType));
    put("UseUPNFormat", Value::Boolean(s.useUpnFormat));
    put("ListenAllIPAddresses", Value::Boolean(s.listenAllAddresses));
    put("ListenIPAddressesArray", Value::StringArray(s.listenAddresses));
    put("AuthWindowsBasic", Value::Boolean(s.authWindowsBasic));
    put("AuthWindowsIntegrated", Value::Boolean(s.authWindowsIntegrated));
    put("AccessLoggingEnabled", Value::Boolean(s.accessLogging));
    put("OperationalLoggingEnabled", Value::Boolean(s.operationalLogging));
    put("AdjustRepositoriesRootPermissions", Value::Boolean(s.adjustRepositoriesRootPermissions));
    put("URL", Value::String(s.Url()));
    put("RedirectFromLegacyWebInterface", Value::Boolean(s.redirectFromLegacyWebInterface));
    put("RedirectToHTTPS", Value::Boolean(s.redirectToHttps));
    put("SvnCacheSize", Value::UInt32(s.svnCacheSizeMb));
    put("SSLCompatibilityLevel", Value::UInt32(s.sslCompatibilityLevel));
    // An empty backup folder is reported as null rather than as an empty string.
    put("DefaultBackupDir", s.defaultBackupDir.empty() ? Value::Null() : Value::String(s.defaultBackupDir));
    put("UseHTTPCompression", Value::Boolean(s.useHttpCompression));
    put("ComputerName", Value::String(request.Context().ComputerName()));
    return object;
}

std::optional<Object> Lookup(Request& request, const Object& keys, ServiceId id) {
    const Value name = keys.Get("Name");
    // A missing name, or one that resolves to another service, means no such instance; the Web
    // service gets its full settings object.
    if (name.IsNull() || FindService(name.GetString()) != id) return std::nullopt;
    return id == ServiceId::Web ? WebServiceObject(request) : ServiceObject(request, id);
}

// 0 when the folder exists or was created, 1 when it does not exist and `create` is false.
std::uint32_t EnsureFolder(const DriveFolder& folder, bool create) {
    // An existing folder is accepted without being created or checked further.
    if (folder.exists) return 0;
    if (!create) return 1;
    std::error_code error;
    // create_directories also makes missing parents; the error_code form reports failure without
    // throwing, and the errno is converted to a Win32 error and then to an HRESULT.
    fs::create_directories(folder.local, error);
    if (error) {
        throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error.value())),
                            "The folder '" + folder.drivePath + "' cannot be created.", error.message());
    }
    return 0;
}

void RegisterControl(HandlerTable::ClassEntry entry, ServiceId id) {
    // Each lambda captures the service id by value, so one helper serves all three classes.
    entry.Method("StartService", [id](MethodCall& call) { StartService(call.Context(), id); })
        .Method("StopService", [id](MethodCall& call) { StopService(call.Context(), id); })
        .Method("ChangeStartMode",
                [id](MethodCall& call) { WriteStartMode(id, call.UInt32("StartMode")); });
}

Object HalyxObject(Request& request) {
    Object object = ServiceObject(request, ServiceId::Halyx);
    const replication::HalyxSettings settings = replication::ReadHalyxSettings();
    // CertificateId is not put at all when none is stored.
    if (!settings.certificateId.empty()) object.Put("CertificateId", Value::UInt8Array(settings.certificateId));
    object.Put("EnableSchannel", Value::Boolean(settings.enableSchannel));
    object.Put("SchannelReplicators", Value::StringArray(settings.schannelReplicators));
    object.Put("ReplicationPort", Value::UInt32(settings.replicationPort));
    return object;
}

// The replication port must be one the web server can listen on besides its own ports.
std::uint32_t CheckedReplicationPort(const MethodCall& call) {
    // CheckPort validates the range before the conflicts with the web server are checked.
    const std::uint32_t port = call.UInt32("ReplicationPort");
    CheckPort("ReplicationPort", port);
    const WebSettings web = ReadWebSettings();
    // The port may not be the web server's active port, nor its HTTP port while it redirects to
    // HTTPS, because the web server listens there too.
    if (port == web.ActivePort() || (web.useSecureConnection && web.redirectToHttps && port == web.unsecurePort)) {
        throw ProviderError::InvalidParameter("ReplicationPort", "The web server already serves the repositories on port " +
                                                                     std::to_string(port) + "; choose another port.");
    }
    // The port the replication listener already holds is in use by that listener, so only a
    // different port is checked for being free.
    if (port != replication::ListenerPort()) CheckPortFree("ReplicationPort", port);
    return port;
}

// The servers allowed to replicate by their Kerberos host identity: accounts "<host>$" of the
// name service (replication/host_identity.h says how they map to host principals).
constexpr char kPartnersValue[] = "WinNTReplicators";

// Reads the same WinNTReplicators value that SetReplicationPartners and SetHalyx write.
std::vector<std::string> ReadReplicationPartners() { return replication::ReadHalyxSettings().winntReplicators; }

void SetReplicationPartners(MethodCall& call) {
    // The list is taken from the call before the registry is opened.
    const std::vector<std::string> partners = ReadWindowsAccountList(call, "Partners");
    using namespace platform::registry;
    Key key;
    std::uint32_t error = Key::Create(Hive::LocalMachine, replication::kHalyxServiceKey, Access::ReadWrite, key);
    if (error == ERROR_SUCCESS) error = key.SetMultiString(kPartnersValue, partners);
    // A failure to open or create the key and a failure to write the value give the same error,
    // carrying the Win32 code as an HRESULT.
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The replication partners cannot be written to the registry.");
    }
    // Only a successful write is announced to the replication side.
    replication::ReplicationServingChanged(call.Context());
}

void SetHalyx(MethodCall& call) {
    const auto mode = call.OptionalUInt32("StartMode");
    // An out-of-range start mode is refused here, before any registry value is written; a valid
    // one is written only at the end.
    if (mode && (*mode < kStartAutomatic || *mode > kStartDisabled)) WriteStartMode(ServiceId::Halyx, *mode);  // throws
    std::optional<std::vector<std::string>> replicators;
    // Every supplied parameter is checked before the key is touched, so a refused value leaves the
    // registry unchanged.
    if (call.Has("SchannelReplicators")) {
        replicators = auth::CheckedReplicatorNames("SchannelReplicators", call.StringArray("SchannelReplicators"));
    }
    std::optional<std::uint32_t> port;
    if (call.Has("ReplicationPort")) port = CheckedReplicationPort(call);
    std::optional<std::vector<std::string>> partners;
    if (call.Has("WinNTReplicators")) partners = ReadWindowsAccountList(call, "WinNTReplicators");
    using namespace platform::registry;
    Key key;
    std::uint32_t error = Key::Create(Hive::LocalMachine, replication::kHalyxServiceKey, Access::ReadWrite, key);
    // Writes stop at the first failing value; values written before it stay written.
    if (error == ERROR_SUCCESS && call.Has("EnableSchannel")) error = key.SetDword("EnableSchannel", call.Bool("EnableSchannel"));
    if (error == ERROR_SUCCESS && call.Has("CertificateId")) error = key.SetBinary("CertificateId", call.ByteArray("CertificateId"));
    if (error == ERROR_SUCCESS && replicators) error = key.SetMultiString("SchannelReplicators", *replicators);
    if (error == ERROR_SUCCESS && port) error = key.SetDword("Port", *port);
    if (error == ERROR_SUCCESS && partners) error = key.SetMultiString(kPartnersValue, *partners);
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The replication settings cannot be written to the registry.");
    }
    // The start mode changes only once all registry values are stored.
    if (mode) WriteStartMode(ServiceId::Halyx, *mode);
    replication::ReplicationServingChanged(call.Context());
}

void RegisterWebService(Registrar& registrar) {
    auto entry = registrar.Tessaro().Class("Tessaro_Service");
    entry.Get([](Request& request, const Object& keys) { return Lookup(request, keys, ServiceId::Web); })
        .Enumerate([](Request& request) { return std::vector<Object>{WebServiceObject(request)}; });
    RegisterControl(entry, ServiceId::Web);
    entry.Method("RestartService", [](MethodCall& call) { RestartService(call.Context(), ServiceId::Web); });

    entry.Method("SetAuthenticationOptions", [](MethodCall& call) {
        // Only kAuthSubversion and kAuthSystemAccounts are accepted, and this is checked before
        // the settings lock is taken.
        const std::uint32_t type = call.UInt32("AuthType");
        if (type != kAuthSubversion && type != kAuthSystemAccounts) {
            throw ProviderError::InvalidParameter("AuthType", "Use 0 (Subversion authentication) or 1 (system accounts).");
        }
        // Omitted options keep their stored values through value_or in the change.
        const auto basic = call.OptionalBool("WindowsBasic");
        const auto integrated = call.OptionalBool("WindowsIntegrated");
        const auto upn = call.OptionalBool("UseUPNFormat");
        ChangeSettings(call, [&](WebSettings& s) {
            s.authType = type;
            s.authWindowsBasic = basic.value_or(s.authWindowsBasic);
            s.authWindowsIntegrated = integrated.value_or(s.authWindowsIntegrated);
            s.useUpnFormat = upn.value_or(s.useUpnFormat);
            // This is checked inside the change because it needs the merged values: AuthType
            // system accounts with WindowsBasic omitted and stored false, and WindowsIntegrated
            // false, is refused.
            if (type == kAuthSystemAccounts && !s.authWindowsBasic && !s.authWindowsIntegrated) {
                throw ProviderError::InvalidParameter("WindowsBasic",
                                                      "Choose at least one authentication method for system accounts.");
            }
        });
    });

    entry.Method("SetNetworkOptions", [](MethodCall& call) {
        const bool secure = call.Bool("UseSecureConnection");
        const std::uint32_t port = call.UInt32("Port");
        // The port is range-checked before the settings lock; whether it is free depends on the
        // stored settings, so that is checked inside the change.
        CheckPort("Port", port);
        const auto addresses = call.OptionalStringArray("ListenIPAddressesArray");
        std::vector<std::string> checked;
        // An absent array means listening on all addresses; a present but empty one is refused.
        if (addresses && addresses->empty()) {
            throw ProviderError::InvalidParameter(
                "ListenIPAddressesArray", "no address is selected; select one or listen on all addresses.");
        }
        if (addresses) {
            const std::vector<std::string> local = LocalAddresses();
            for (const auto& address : *addresses) {
                std::string canonical = CheckListenAddress("ListenIPAddressesArray", address, local);
                // Addresses are compared in canonical form, so two spellings of the same address
                // are kept once.
                if (std::find(checked.begin(), checked.end(), canonical) == checked.end()) checked.push_back(canonical);
            }
        }
        const auto redirect = call.OptionalBool("RedirectToHTTPS");
        ChangeSettings(call, [&](WebSettings& s) {
            // A newly chosen port must be free, unless the running server already listens on it
            // (its redirection from HTTP).
            const std::uint32_t held = s.useSecureConnection ? s.securePort : s.unsecurePort;
            // For example, when the server serves HTTPS on 443 with redirection from 80 and is
            // running, a request for port 80 skips the free check because the server itself holds
            // 80.
            const bool redirecting = s.useSecureConnection && s.redirectToHttps && port == s.unsecurePort &&
                                     QueryService(call.Context(), ServiceId::Web).state == kServiceRunning;
            if (port != held && !redirecting) CheckPortFree("Port", port);
            s.useSecureConnection = secure;
            (secure ? s.securePort : s.unsecurePort) = port;
            // When the array is absent the stored address list keeps its contents and only stops
            // being used.
            s.listenAllAddresses = !addresses.has_value();
            if (addresses) s.listenAddresses = checked;
            if (redirect) s.redirectToHttps = *redirect;
            // With redirection on, the stored HTTP port must itself be valid and must differ from
            // the HTTPS port, so both set to 443 is refused.
            if (secure && s.redirectToHttps) {
                CheckPort("RedirectToHTTPS", s.unsecurePort);
                if (s.unsecurePort == s.securePort) {
                    throw ProviderError::InvalidParameter(
                        "RedirectToHTTPS", "The redirection from HTTP listens on port " + std::to_string(s.unsecurePort) +
                                               ", the same port as HTTPS; choose another HTTPS port.");
                }
            }
        });
    });

    entry.Method("SetLoggingOptions", [](MethodCall& call) {
        const bool access = call.Bool("EnableAccessLogging");
        const bool operational = call.Bool("EnableOperationalLogging");
        ChangeSettings(call, [&](WebSettings& s) {
            s.accessLogging = access;
            s.operationalLogging = operational;
        });
    });

    entry.Method("SetPerformanceOptions", [](MethodCall& call) {
        const std::uint32_t size = call.UInt32("SvnCacheSize");
        // The bounds are inclusive: 16 and 65536 are accepted, 15 is refused.
        if (size < 16 || size > 65536) {
            throw ProviderError::InvalidParameter("SvnCacheSize", "The cache size " + std::to_string(size) +
                                                                      " MB is not valid; use 16 to 65536 MB.");
        }
        const auto compression = call.OptionalBool("UseHTTPCompression");
        ChangeSettings(call, [&](WebSettings& s) {
            s.svnCacheSizeMb = size;
            if (compression) s.useHttpCompression = *compression;
        });
    });

    entry.Method("SetSSLOptions", [](MethodCall& call) {
        const std::uint32_t level = call.UInt32("SSLCompatibilityLevel");
        // Levels 0 to 2 are accepted; 3 and above are refused.
        if (level > 2) {
            throw ProviderError::InvalidParameter("SSLCompatibilityLevel",
                                                  "Use 0 (intermediate), 1 (legacy) or 2 (modern).");
        }
        ChangeSettings(call, [&](WebSettings& s) { s.sslCompatibilityLevel = level; });
    });

    entry.Method("SetWebInterfaceOptions", [](MethodCall& call) {
        const bool redirect = call.Bool("RedirectFromLegacyWebInterface");
        ChangeSettings(call, [&](WebSettings& s) { s.redirectFromLegacyWebInterface = redirect; });
    });

    entry.Method("SetServerName", [](MethodCall& call) {
        const bool custom = call.Bool("UseCustom");
        std::string name;
        if (custom) {
            name = call.String("CustomServerName");
            CheckServerName("CustomServerName", name);
        }
        ChangeSettings(call, [&](WebSettings& s) {
            s.useCustomServerName = custom;
            if (custom) s.customServerName = name;
            // Without a custom name, serverName follows the host name, and the stored custom name
            // is kept.
            s.serverName = custom ? name : HostName();
        });
    });

    entry.Method("SetRepositoriesURLPrefix", [](MethodCall& call) {
        const std::string prefix = CheckUrlPrefix("RepositoriesURLPrefix", call.String("RepositoriesURLPrefix"));
        ChangeSettings(call, [&](WebSettings& s) { s.urlPrefix = prefix; });
    });

    entry.Method("SetRepositoriesRoot", [](MethodCall& call) {
        // CheckDriveFolder gives both the drive path that is stored and the local folder that
        // EnsureFolder tests.
        const DriveFolder folder = CheckDriveFolder("RepositoriesRoot", call.String("RepositoriesRoot"));
        const auto adjust = call.OptionalBool("AdjustPermissions");
        const bool force = call.OptionalBool("ForceCreate").value_or(false);
        // Return value 1 reports a missing folder that was not created, and the settings are left
        // unchanged; 0 means the root was stored.
        if (EnsureFolder(folder, force) == 1) {
            call.SetReturnValue(Value::UInt32(1));
            return;
        }
        ChangeSettings(call, [&](WebSettings& s) {
            s.repositoriesRoot = folder.drivePath;
            if (adjust) s.adjustRepositoriesRootPermissions = *adjust;
        });
        call.SetReturnValue(Value::UInt32(0));
    });

    entry.Method("SetDefaultBackupDir", [](MethodCall& call) {
        const std::string text = call.String("BackupDir");
        const bool force = call.OptionalBool("ForceCreate").value_or(false);
        const bool skipCheck = call.OptionalBool("SkipCheck").value_or(false);
        std::string stored;
        // An empty BackupDir clears the default, which WebServiceObject then reports as null.
        if (!text.empty()) {
            const DriveFolder folder = CheckDriveFolder("BackupDir", text);
            // SkipCheck stores the path without checking or creating the folder.
            if (!skipCheck && EnsureFolder(folder, force) == 1) {
                call.SetReturnValue(Value::UInt32(1));
                return;
            }
            stored = folder.drivePath;
        }
        ChangeSettings(call, [&](WebSettings& s) { s.defaultBackupDir = stored; });
        call.SetReturnValue(Value::UInt32(0));
    });
}

} // namespace

// The web service is registered first; the job service gets only Get, Enumerate and the control
// methods.
void RegisterServices(Registrar& registrar) {
    RegisterWebService(registrar);

    auto jobs = registrar.Tessaro().Class("Tessaro_JobService");
    jobs.Get([](Request& request, const Object& keys) { return Lookup(request, keys, ServiceId::Jobs); })
        .Enumerate([](Request& request) { return std::vector<Object>{ServiceObject(request, ServiceId::Jobs)}; });
    RegisterControl(jobs, ServiceId::Jobs);

    auto halyx = registrar.Tessaro().Class("Tessaro_HalyxService");
    // GetWinNTReplicators and GetReplicationPartners return the same stored list under different
    // output parameter names.
    halyx
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            // Lookup only validates the key here; the object returned is the one carrying the
            // replication settings.
            if (!Lookup(request, keys, ServiceId::Halyx)) return std::nullopt;
            return HalyxObject(request);
        })
        .Enumerate([](Request& request) { return std::vector<Object>{HalyxObject(request)}; })
        .Method("Set", SetHalyx)
        .Method("GetWinNTReplicators",
                [](MethodCall& call) { WriteWindowsAccountList(call, "WinNTReplicators", ReadReplicationPartners()); })
        .Method("GetReplicationPartners",
                [](MethodCall& call) { WriteWindowsAccountList(call, "Partners", ReadReplicationPartners()); })
        .Method("SetReplicationPartners", SetReplicationPartners);
    // The control methods are added after Set, so the Halyx class also has StartService,
    // StopService and ChangeStartMode.
    RegisterControl(halyx, ServiceId::Halyx);
}

} // namespace provider
