/*
 * Opens one RemoteServer session. The constructor stores the name and root path, binds every class
 * cache to the connection and then calls Open. Open checks the host name, connects to the Tessaro
 * namespace and reads the singleton version. It rejects versions outside the managed range before
 * deriving the features and format numbers. Provider codes that signal a missing namespace, class
 * or instance become ServerNotInstalledException, and HasFeature checks a flag value before
 * testing it.
 */
#include "manager/client/remote_server.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_object_path.h"
#include "platform/wmi/error.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/object_path.h"

namespace {

constexpr const char* kVersionInfoClass = "Tessaro_VersionInfo";
// Appended to the root path; for example server build01 gives \\build01\root\Tessaro.
constexpr const char* kNamespaceName = "\\Tessaro";

// The codes by which a computer without the server answers.
bool MeansNotInstalled(HRESULT hr) {
    return hr == WBEM_E_INVALID_NAMESPACE || hr == WBEM_E_INVALID_CLASS || hr == WBEM_E_NOT_FOUND;
}

// Uses the object path's own server-name check as the validator: SetServer throws
// platform::wmi::Error for a name it refuses, and the temporary path is discarded.
bool IsHostName(const std::string& name) {
    try {
        platform::wmi::ObjectPath().SetServer(name);
        return true;
    } catch (const platform::wmi::Error&) {
        return false;
    }
}

} // namespace

std::string ServerRootPath(const std::string& serverName) {
    // The dot stands for the local computer, so an empty name never reaches the locator as an
    // empty server.
    if (serverName.empty()) return "\\\\.\\root";
    return "\\\\" + serverName + "\\root";
}

// Members initialize in declaration order: rootPath_ reads serverName_ because the parameter has
// already been moved from. Open runs last, after every cache and the account factory exist.
RemoteServer::RemoteServer(std::string serverName)
    : serverName_(std::move(serverName)),
      rootPath_(ServerRootPath(serverName_)),
      userClass_("Tessaro_User", &connection_),
      groupClass_("Tessaro_Group", &connection_),
      everyoneClass_("Tessaro_Everyone", &connection_),
      windowsAccountClass_("Tessaro_WindowsAccount", &connection_),
      systemAccountClass_("Tessaro_SystemAccount", &connection_),
      permissionEntryClass_("Tessaro_PermissionEntry", &connection_),
      repositoryEntryClass_("Tessaro_RepositoryEntry", &connection_),
      repositoryClass_("Tessaro_Repository", &connection_),
      serviceClass_("Tessaro_Service", &connection_),
      halyxServiceClass_("Tessaro_HalyxService", &connection_),
      securityDescriptorClass_("Tessaro_SecurityDescriptor", &connection_),
      activityClass_("Tessaro_Activity", &connection_),
      jobServiceClass_("Tessaro_JobService", &connection_),
      jobClass_("Tessaro_Job", &connection_),
      backupJobClass_("Tessaro_BackupJob", &connection_),
      fullBackupPolicyClass_("Tessaro_FullBackupPolicy", &connection_),
      incrementalBackupPolicyClass_("Tessaro_IncrementalBackupPolicy", &connection_),
      backupJobScheduleClass_("Tessaro_BackupJobSchedule", &connection_),
      verifyJobClass_("Tessaro_VerifyJob", &connection_),
      verifyJobScheduleClass_("Tessaro_VerifyJobSchedule", &connection_),
      repositoryBackupClass_("Tessaro_RepositoryBackup", &connection_),
      halyxWinNTAuthOptionsClass_("Tessaro_HalyxWinNTAuthOptions", &connection_),
      halyxSchannelAuthOptionsClass_("Tessaro_HalyxSchannelAuthOptions", &connection_),
      certificateClass_("Tessaro_Certificate", &connection_),
      credentialClass_("Tessaro_Credential", &connection_),
      acmeDirectoryClass_("Tessaro_AcmeDirectory", &connection_),
      accountObjects_(userClass_, groupClass_, everyoneClass_, windowsAccountClass_, permissionEntryClass_) {
    Open();
}

void RemoteServer::Open() {
    const std::string namespacePath = rootPath_ + kNamespaceName;
    // The locator refuses such a name as a missing namespace, which would read as "not
    // installed" on a computer that may not even exist.
    if (!serverName_.empty() && !IsHostName(serverName_)) {
        throw ComException(E_INVALIDARG, nullptr, "Cannot connect to WMI namespace '%s'", namespacePath.c_str());
    }

    try {
        connection_.Connect(namespacePath, platform::wmi::RPC_C_IMP_LEVEL_DELEGATE);
        const WMIObject versionInfo =
            connection_.GetInstance(WMIObjectPath::SingletonPath(kVersionInfoClass), /*missingAllowed=*/true);
        if (versionInfo.IsEmpty()) throw ServerNotInstalledException(serverName_);
        versionString_ = versionInfo.GetString("Version");
    } catch (const ComException& error) {
        // Only the three not-installed codes are translated; any other connection or read failure
        // is rethrown as it is.
        if (MeansNotInstalled(error.GetHResult())) throw ServerNotInstalledException(serverName_);
        throw;
    }

    version_ = ParseVersion(versionString_);
    if (version_ >= kFirstUnsupportedServer) {
        throw SimpleException("You are connecting to Tessaro Server %s. Tessaro Server Manager %s can manage Tessaro "
                              "Server %d.%d or older.",
                              versionString_.c_str(), kManagerVersion, 3, 9);
    }
    if (version_ < kOldestSupportedServer) {
        throw SimpleException(
            "You are connecting to an unsupported version of Tessaro Server. Your version of Tessaro Server Manager "
            "only supports remote administration of Tessaro Server versions 3.5 and newer, while you are trying to "
            "connect to version %s. Please consider upgrading the remote Tessaro Server instance to a newer version.",
            versionString_.c_str());
    }

    features_ = FeaturesForVersion(version_);
    if (version_ >= Version{3, 9, 0, 0}) {
        latestFsfsFormat_ = kFsfsFormatFrom39;
        latestHalyxFormat_ = kHalyxFormatFrom39;
    }
}

bool RemoteServer::HasFeature(ServerFeature feature) const {
    // Checks the value first, so a number outside the defined flags fails as E_INVALIDARG rather
    // than reaching the flag set's test.
    if (!IsServerFeature(feature)) Raise(E_INVALIDARG);
    return features_.test(static_cast<std::size_t>(feature));
}
