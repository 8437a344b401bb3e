#pragma once

// One session with the management provider of one server: the connection to its namespace, the
// server version checked against the versions this console can manage, the features that
// version has, and one lazily loaded class definition per provider class the console uses.
// Created by CModel and never shared; used on the user-interface thread only.

#include "manager/client/account_object_factory.h"
#include "manager/client/server_feature.h"
#include "manager/client/version.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_connection.h"

#include <cstdint>
#include <string>

/// This console's own version, as it names itself to the user.
inline constexpr const char* kManagerVersion = "3.9.1";

/// The oldest server version the console manages, and the first one it does not.
inline constexpr Version kOldestSupportedServer{3, 5, 0, 0};
inline constexpr Version kFirstUnsupportedServer{3, 10, 0, 0};

/// Newest repository format numbers before and from server version 3.9.
inline constexpr std::int32_t kFsfsFormatBefore39 = 7;
inline constexpr std::int32_t kFsfsFormatFrom39 = 8;
inline constexpr std::int32_t kHalyxFormatBefore39 = 107;
inline constexpr std::int32_t kHalyxFormatFrom39 = 108;

/// The provider's root path for a server name: \\.\root for the empty name (the local computer),
/// else \\NAME\root with the name as given.
std::string ServerRootPath(const std::string& serverName);

class RemoteServer {
public:
    /// Connects to ServerRootPath(serverName) + \Tessaro asking for delegation, reads the
    /// `Version` of the singleton Tessaro_VersionInfo=@ and derives the features and latest format
    /// numbers from it. On failure nothing is kept and one of these is raised:
    ///  - ServerNotInstalledException(serverName) when the namespace, the class or the singleton
    ///    is missing (connecting or reading fails with 0x8004100E, 0x80041010 or 0x80041002, or
    ///    the singleton is absent);
    ///  - SimpleException "Cannot parse version string '%s'. Number of groups exceeds 4." for a
    ///    version of more than four parts;
    ///  - SimpleException "You are connecting to Tessaro Server <version>. Tessaro Server Manager
    ///    3.9.1 can manage Tessaro Server 3.9 or older." for 3.10 and newer;
    ///  - SimpleException "You are connecting to an unsupported version of Tessaro Server. ..."
    ///    naming the version, for versions older than 3.5;
    ///  - ComException "Cannot connect to WMI namespace '%s'" (E_INVALIDARG) for a name that is not
    ///    a host name (letters, digits, '.', '-', '_', not starting with '-');
    ///  - every other failure of the connection (wmi_connection.h) unchanged.
    explicit RemoteServer(std::string serverName);

    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    /// The name as given; empty for the local computer.
    const std::string& GetServerName() const { return serverName_; }
    /// \\.\root or \\NAME\root.
    const std::string& GetRootPath() const { return rootPath_; }
    /// The `Version` text the server reported, and its parsed value.
    const std::string& GetVersionString() const { return versionString_; }
    const Version& GetVersion() const { return version_; }

    const ServerFeatures& GetFeatures() const { return features_; }
    /// Throws ComException(E_INVALIDARG) for a value that is not one of the 21 flags.
    bool HasFeature(ServerFeature feature) const;
    /// 7, or 8 from server version 3.9.
    std::int32_t GetLatestFsfsFormat() const { return latestFsfsFormat_; }
    /// 107, or 108 from server version 3.9.
    std::int32_t GetLatestHalyxFormat() const { return latestHalyxFormat_; }

    WMIConnection& GetConnection() { return connection_; }

    // One class definition per provider class, loaded on first use.
    WMIClassCache& GetUserClass() { return userClass_; }
    WMIClassCache& GetGroupClass() { return groupClass_; }
    WMIClassCache& GetEveryoneClass() { return everyoneClass_; }
    WMIClassCache& GetWindowsAccountClass() { return windowsAccountClass_; }
    WMIClassCache& GetPermissionEntryClass() { return permissionEntryClass_; }
    WMIClassCache& GetRepositoryEntryClass() { return repositoryEntryClass_; }
    WMIClassCache& GetRepositoryClass() { return repositoryClass_; }
    WMIClassCache& GetServiceClass() { return serviceClass_; }
    WMIClassCache& GetHalyxServiceClass() { return halyxServiceClass_; }
    WMIClassCache& GetSecurityDescriptorClass() { return securityDescriptorClass_; }
    WMIClassCache& GetActivityClass() { return activityClass_; }
    WMIClassCache& GetJobServiceClass() { return jobServiceClass_; }
    WMIClassCache& GetJobClass() { return jobClass_; }
    WMIClassCache& GetBackupJobClass() { return backupJobClass_; }
    WMIClassCache& GetFullBackupPolicyClass() { return fullBackupPolicyClass_; }
    WMIClassCache& GetIncrementalBackupPolicyClass() { return incrementalBackupPolicyClass_; }
    WMIClassCache& GetBackupJobScheduleClass() { return backupJobScheduleClass_; }
    WMIClassCache& GetVerifyJobClass() { return verifyJobClass_; }
    WMIClassCache& GetVerifyJobScheduleClass() { return verifyJobScheduleClass_; }
    WMIClassCache& GetRepositoryBackupClass() { return repositoryBackupClass_; }
    WMIClassCache& GetHalyxWinNTAuthOptionsClass() { return halyxWinNTAuthOptionsClass_; }
    WMIClassCache& GetHalyxSchannelAuthOptionsClass() { return halyxSchannelAuthOptionsClass_; }
    WMIClassCache& GetCertificateClass() { return certificateClass_; }
    WMIClassCache& GetCredentialClass() { return credentialClass_; }

    AccountObjectFactory& GetAccountObjectFactory() { return accountObjects_; }

private:
    void Open();

    std::string serverName_;
    std::string rootPath_;
    std::string versionString_;
    Version version_;
    ServerFeatures features_;
    std::int32_t latestFsfsFormat_ = kFsfsFormatBefore39;
    std::int32_t latestHalyxFormat_ = kHalyxFormatBefore39;

    // Declared before the caches, which keep its address.
    WMIConnection connection_;

    WMIClassCache userClass_;
    WMIClassCache groupClass_;
    WMIClassCache everyoneClass_;
    WMIClassCache windowsAccountClass_;
    WMIClassCache permissionEntryClass_;
    WMIClassCache repositoryEntryClass_;
    WMIClassCache repositoryClass_;
    WMIClassCache serviceClass_;
    WMIClassCache halyxServiceClass_;
    WMIClassCache securityDescriptorClass_;
    WMIClassCache activityClass_;
    WMIClassCache jobServiceClass_;
    WMIClassCache jobClass_;
    WMIClassCache backupJobClass_;
    WMIClassCache fullBackupPolicyClass_;
    WMIClassCache incrementalBackupPolicyClass_;
    WMIClassCache backupJobScheduleClass_;
    WMIClassCache verifyJobClass_;
    WMIClassCache verifyJobScheduleClass_;
    WMIClassCache repositoryBackupClass_;
    WMIClassCache halyxWinNTAuthOptionsClass_;
    WMIClassCache halyxSchannelAuthOptionsClass_;
    WMIClassCache certificateClass_;
    WMIClassCache credentialClass_;

    AccountObjectFactory accountObjects_;
};
