#pragma once

// One session with the management provider of one server: the connection to its namespace, the
// server version checked against the versions this console can manage, the features that
// version has, and one lazily loaded class definition per provider class the console uses.
// Created by CModel and never shared; used on the user-interface thread only.

#include "manager/client/account_object_factory.h"
#include "manager/client/remote_acme.h"
#include "manager/client/remote_activity.h"
#include "manager/client/remote_records.h"
#include "manager/client/remote_settings.h"
#include "manager/client/server_feature.h"
#include "manager/client/version.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // Repositories, entries, hooks, accounts and permissions (remote_repositories.cpp,
    // remote_accounts.cpp). Each is exactly the provider call its name says; failures arrive as
    // WMIClientException or ComException. Names are passed as given: the provider checks them,
    // and a name the object path parser refuses raises ComException(WBEM_E_INVALID_PARAMETER).
    std::vector<std::string> ListRepositoryNames();
    /// Read by ReadRepositoryInfo (remote_repositories.h) with this server's features.
    std::vector<RemoteRepositoryInfo> ListRepositories();
    RemoteRepositoryInfo GetRepository(const std::string& name);
    bool RepositoryExists(const std::string& name);
    void CreateRepository(const std::string& name);
    void CreateHalyxMaster(const std::string& name);
    /// Started asynchronously, without progress.
    std::unique_ptr<CRemoteActivity<void>> DeleteRepository(const std::string& name);
    void RenameRepository(const std::string& oldName, const std::string& newName);
    void CreateFolders(const std::string& repository, const std::vector<std::string>& folders,
                       const std::string& message);
    void DeleteFolders(const std::string& repository, const std::vector<std::string>& folders,
                       const std::string& message);
    /// In the provider's order; a NULL `Children` reads as none.
    std::vector<RemoteRepositoryEntry> GetChildren(const std::string& repository, const std::string& path);
    RemoteRepositoryEntry GetEntry(const std::string& repository, const std::string& path);
    /// The entry's URL; with an empty repository name the server's root URL.
    std::string GetUrl(const std::string& repository, const std::string& path);
    RemoteHookScript GetHook(const std::string& repository, std::uint32_t kind);
    void SetHook(const std::string& repository, std::uint32_t kind, const std::string& text);
    void DeleteHook(const std::string& repository, std::uint32_t kind);
    /// 0, 1 or 2 as the repository types.
    std::uint32_t GetImportSourceType(const std::string& path);
    /// Started asynchronously, with progress when the server has ImportProgress. `ImportMode`
    /// is sent only when `mode` is not 0.
    std::unique_ptr<CRemoteActivity<void>> ImportRepository(const std::string& name, const std::string& path,
                                                            std::uint32_t mode);
    std::unique_ptr<CRemoteActivity<void>> ImportHalyxMaster(const std::string& name, const std::string& path,
                                                             bool importPermissions, bool importDelegation,
                                                             bool importHooks);
    /// 0 done, 1 the server's services must be stopped first, 2 the disk cannot do it.
    std::uint32_t ConvertToFsfs(const std::string& name);
    std::uint32_t ConvertToHalyx(const std::string& name);
    /// 0 upgraded, 1 when the provider answers WBEM_E_NOT_FOUND.
    std::uint32_t UpgradeRepository(const std::string& name);
    /// Started asynchronously, without progress; the caller subscribes to it.
    std::unique_ptr<CRemoteActivity<RepositoryStorageStats>> GetRepositorySize(const std::string& name);

    std::vector<std::string> ListUsers();
    void CreateUser(const std::string& name, const std::string& password);
    void DeleteUser(const std::string& name);
    void SetPassword(const std::string& name, const std::string& password);
    std::vector<std::string> ListGroups();
    /// Members of kinds other than user and group are left out.
    void CreateGroup(const std::string& name, const std::vector<RemoteGroupMember>& members);
    void DeleteGroup(const std::string& name);
    /// Users and groups only; members of other classes are skipped.
    std::vector<RemoteGroupMember> GetMembers(const std::string& group);
    void SetMembers(const std::string& group, const std::vector<RemoteGroupMember>& members);
    /// The explicit rules at the location, in the provider's order. `authorizationSet` is sent
    /// only when the server has AuthorizationProfiles, as NULL when it is 0.
    std::vector<RemoteAccessRule> GetPermissions(const RemotePermissionLocation& location,
                                                 std::uint32_t authorizationSet);
    void SetPermissions(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                        const std::vector<RemoteAccessRule>& rules);
    void SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet);
    RemoteDelegationSettings GetDelegationSettings(const std::string& repository);
    void SetDelegationSettings(const std::string& repository, const RemoteDelegationSettings& settings);
    /// Security identifier strings.
    std::vector<std::string> GetRepositorySupervisors();
    void SetRepositorySupervisors(const std::vector<std::string>& supervisors);
    std::vector<std::string> GetServerAdmins();
    void SetServerAdmins(const std::vector<std::string>& admins);
    /// The server computer's accounts of `kinds` (RemoteSystemAccountKinds) whose name starts
    /// with `prefix` (empty: all), at most `maxCount` (1 to 1000).
    RemoteSystemAccountSearch FindSystemAccounts(const std::string& prefix, std::uint32_t kinds,
                                                 std::uint32_t maxCount);
    /// The server computer's account with the security identifier; nothing when it has none.
    std::optional<RemoteSystemAccount> LookupSystemAccount(const std::string& sid);

    // Server settings, services and certificates: one provider call each; contracts as the CModel
    // operations of the same names, which add the change events.
    RemoteServerSettings GetServerSettings();
    RemoteServerStatus GetServerStatus();
    std::uint32_t GetServerServiceState();
    void SetAuthenticationOptions(bool windows, bool basic, bool integrated, bool upn);
    void SetNetworkOptions(bool secure, std::uint32_t port, bool selected, const std::vector<std::string>& addresses,
                           bool redirect);
    void SetLoggingOptions(bool access, bool operational);
    void SetPerformanceOptions(std::uint32_t cacheSize, bool compression);
    void SetSSLOptions(std::uint32_t level);
    void SetWebInterfaceOptions(bool redirect);
    void SetServerName(bool useCustom, const std::string& name);
    std::uint32_t SetRepositoriesRoot(const std::string& path, bool adjust, bool force);
    void SetRepositoriesURLPrefix(const std::string& prefix);
    std::uint32_t SetDefaultBackupDir(const std::string& path, bool force, bool skipCheck);
    std::vector<std::string> ListIPAddresses();
    void StartService(ServerService service);
    void StopService(ServerService service);
    void RestartServer();
    bool IsServiceInState(ServerService service, std::uint32_t state);
    RemoteServiceState GetJobServiceState();
    RemoteServiceState GetHalyxServiceState();
    void EnableHalyxService();
    std::optional<RemoteCertificateInfo> GetCertificateInformation();
    void CreateSelfSignedCertificate(const RemoteCertificateSubject& subject);
    std::string CreateSelfSignedCertificate2(const RemoteCertificateSubject& subject);
    std::string CreateCertificateRequest(const RemoteCertificateSubject& subject);
    void ImportCertificate(const std::string& base64Certificate);
    std::uint32_t ValidateCertificate(const std::string& base64Certificate);
    std::vector<RemoteAcmeDirectory> ListAcmeDirectories();
    void AddAcmeDirectory(const std::string& name, const std::string& url, const std::string& description,
                          bool makeDefault);
    void RemoveAcmeDirectory(const std::string& name);
    std::string ObtainAcmeCertificate(const RemoteCertificateSubject& subject, const std::string& directoryName);
    std::vector<RemoteReplicationCertificate> ListCertificates();
    std::optional<RemoteReplicationCertificate> GetCertificate(const std::vector<std::uint8_t>& id, bool missingAllowed);
    RemoteReplicationCertificate CreateReplicationCertificate(const std::string& commonName,
                                                              const std::string& organization,
                                                              const std::string& unit, const std::string& country,
                                                              const std::string& state, const std::string& city,
                                                              DATE start, DATE end);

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
    WMIClassCache systemAccountClass_;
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
    WMIClassCache acmeDirectoryClass_;

    AccountObjectFactory accountObjects_;
};
