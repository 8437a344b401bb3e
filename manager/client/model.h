#pragma once

// The per-console model: the session with the managed server, the listeners told about changes,
// and the answers to which features the connected server has. Every node, dialog and page of
// one console instance holds a pointer to the same CModel. Used on the user-interface thread
// only.
//
// States: no session (initially and after a deferred Connect), connected, failed (the failure of
// the last session creation is stored; no session). GetServer moves no-session to connected or
// failed; a deferred Connect moves any state to no-session; an immediate Connect moves any state
// to connected, or on failure leaves the previous session and server name in place (only a
// stored failure is dropped).

#include "manager/client/async_call_monitor.h"
#include "manager/client/exception.h"
#include "manager/client/file_downloader.h"
#include "manager/client/model_events.h"
#include "manager/client/remote_acme.h"
#include "manager/client/remote_backups.h"
#include "manager/client/remote_jobs.h"
#include "manager/client/registry_accessor.h"
#include "manager/client/remote_halyx_service.h"
#include "manager/client/remote_replication.h"
#include "manager/client/remote_server.h"
#include "manager/client/server_feature.h"
#include "manager/client/update_check.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CModel : public IcFileDownloaderEvents {
public:
    /// `localSettings` is the server configuration key of this computer; it must not be null.
    explicit CModel(std::unique_ptr<IcRegistryAccessor> localSettings = std::make_unique<RegistryAccessor>());
    ~CModel() override;

    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    /// Adds a listener (not owned) at the end of the list; one already in the list stays where it
    /// is. A listener added while an event is being raised hears the next event, not that one.
    /// Throws ComException(E_POINTER) for null.
    void Subscribe(IcModelEvents* listener);
    /// Removes a listener; unknown ones are ignored. Safe while an event is being raised, also by
    /// the listener being told or for a listener not told yet, which is then not told.
    void Unsubscribe(IcModelEvents* listener);

    /// Switches to a server (empty name: the local computer). Any stored failure is dropped.
    /// Deferred: the session is dropped and the next GetServer creates one. Immediate: a new
    /// session is created first; if that fails the failure is raised and everything else stays as
    /// it was. On success the update check is started with the server's version and, for a
    /// non-empty name, the name is recorded among the recent servers with the current time.
    /// Then the name is stored and OnServerChanged is raised to every listener; their failures
    /// are swallowed. A failure of the update check or of the recording is raised after that,
    /// with the new session and name in place.
    void Connect(const std::string& serverName, bool deferred);

    /// The session, created for the current server name on first use (as an immediate Connect
    /// does, without OnServerChanged). A failed creation is stored and raised; later calls raise
    /// a copy of it without contacting the server until the next Connect. A failure of the update
    /// check or the recording after a successful creation is raised once; the session is kept.
    RemoteServer& GetServer();

    /// GetServer(), then whether the server has the feature. Throws ComException(E_INVALIDARG)
    /// for a value that is not one of the 21 flags.
    bool IsFeatureSupported(ServerFeature feature);

    /// GetServer(), then the newest format number for repositories of the type: FSFS the latest
    /// FSFS format, HALYX master and slave the latest HALYX format, any other type 0.
    std::int32_t GetLatestFormatNumber(std::uint32_t repositoryType);

    /// The current server name; empty for the local computer.
    const std::string& GetServerName() const { return serverName_; }

    /// The server configuration key of this computer.
    const IcRegistryAccessor& GetLocalSettings() const { return *localSettings_; }

    /// The outcome of the last update check (status Unknown until one has ended).
    const UpdateRequestResult& GetUpdateInfo() const { return updateInfo_; }

    // Repositories, entries, hooks, accounts and permissions (model_repositories.cpp,
    // model_accounts.cpp). Each calls GetServer(), then the RemoteServer operation of the same
    // name, and raises its event only after that succeeded; a listener's failure is raised after
    // every listener was told. Asynchronous operations are handed to `monitor`, whose failure is
    // raised instead of the event.
    std::vector<std::string> ListRepositoryNames();
    std::vector<RemoteRepositoryInfo> ListRepositories();
    RemoteRepositoryInfo GetRepository(const std::string& name);
    bool RepositoryExists(const std::string& name);
    /// With the structure, "trunk", "branches" and "tags" are created in one commit "Initial
    /// structure."; when that fails, OnRepositoryAdded is still raised before the failure.
    void CreateRepository(const std::string& name, bool withStructure);
    void CreateHalyxMaster(const std::string& name, bool withStructure);
    void DeleteRepository(const std::string& name, IcAsyncCallMonitor& monitor);
    void RenameRepository(const std::string& oldName, const std::string& newName);
    void CreateFolders(const std::string& repository, const std::vector<std::string>& folders,
                       const std::string& message);
    void DeleteFolders(const std::string& repository, const std::vector<std::string>& folders,
                       const std::string& message);
    std::vector<RemoteRepositoryEntry> GetChildren(const std::string& repository, const std::string& path);
    RemoteRepositoryEntry GetEntry(const std::string& repository, const std::string& path);
    std::string GetUrl(const std::string& repository, const std::string& path);
    /// The URL a repository of that name has or will have, composed from the server settings
    /// (ComposeRepositoryUrl of remote_repositories.h).
    std::string ComposeRepositoryUrl(const std::string& name);
    RemoteHookScript GetHook(const std::string& repository, std::uint32_t kind);
    void SetHook(const std::string& repository, std::uint32_t kind, const std::string& text);
    void DeleteHook(const std::string& repository, std::uint32_t kind);
    std::uint32_t GetImportSourceType(const std::string& path);
    void ImportRepository(const std::string& name, const std::string& path, std::uint32_t mode,
                          IcAsyncCallMonitor& monitor);
    void ImportHalyxMaster(const std::string& name, const std::string& path, bool importPermissions,
                           bool importDelegation, bool importHooks, IcAsyncCallMonitor& monitor);
    /// OnRepositoryConverted only for the result 0.
    std::uint32_t ConvertToFsfs(const std::string& name);
    std::uint32_t ConvertToHalyx(const std::string& name);
    /// OnRepositoryUpgraded only for the result 0.
    std::uint32_t UpgradeRepository(const std::string& name);
    /// The running size computation; the caller subscribes to it and reads its result.
    std::unique_ptr<CRemoteActivity<RepositoryStorageStats>> GetRepositorySize(const std::string& name);

    std::vector<std::string> ListUsers();
    void CreateUser(const std::string& name, const std::string& password);
    void DeleteUser(const std::string& name);
    void SetPassword(const std::string& name, const std::string& password);
    std::vector<std::string> ListGroups();
    void CreateGroup(const std::string& name, const std::vector<RemoteGroupMember>& members);
    void DeleteGroup(const std::string& name);
    std::vector<RemoteGroupMember> GetMembers(const std::string& group);
    void SetMembers(const std::string& group, const std::vector<RemoteGroupMember>& members);
    /// The managed server computer's accounts for the account pickers (RemoteServer).
    RemoteSystemAccountSearch FindSystemAccounts(const std::string& prefix, std::uint32_t kinds,
                                                 std::uint32_t maxCount);
    std::optional<RemoteSystemAccount> LookupSystemAccount(const std::string& sid);
    std::vector<RemoteAccessRule> GetPermissions(const RemotePermissionLocation& location,
                                                 std::uint32_t authorizationSet);
    /// An empty list clears the explicit rules and still raises OnPermissionsChanged.
    void SetPermissions(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                        const std::vector<RemoteAccessRule>& rules);
    void SetActiveAuthorizationSet(const std::string& repository, std::uint32_t authorizationSet);
    RemoteDelegationSettings GetDelegationSettings(const std::string& repository);
    void SetDelegationSettings(const std::string& repository, bool enabled, const std::vector<std::string>& managers);
    std::vector<std::string> GetRepositorySupervisors();
    void SetRepositorySupervisors(const std::vector<std::string>& supervisors);
    std::vector<std::string> GetServerAdmins();
    void SetServerAdmins(const std::vector<std::string>& admins);
    RemoteReplicationSettings GetReplicationSettings(const std::string& repository);
    void SetReplicationSettings(const std::string& repository, bool enabled,
                                const std::vector<std::string>& windowsReplicators,
                                const std::vector<std::string>& certificateReplicators);

    // Replication (model_replication.cpp): the calls of the same name in remote_replication.h and
    // remote_halyx_service.h, whose contracts (feature gating, AuthOptions only to servers with
    // CertificateReplication) they keep. Provider failures propagate unchanged, with the
    // ProbableReason the console's advice is chosen by.

    /// OnRepositoryAdded(name) after the slave was created.
    void CreateHalyxSlave(const std::string& name, const std::string& masterServer,
                          const std::string& masterRepository, const RemoteHalyxAuthOptions& options);
    void ChangeMasterTo(const std::string& name, const std::string& masterServer,
                        const std::string& masterRepository, const RemoteHalyxAuthOptions& options);
    /// The master repository's number of revisions.
    std::uint32_t TestHalyxConnection(const std::string& masterServer, const std::string& repository,
                                      const RemoteHalyxAuthOptions& options);
    /// Returns when `monitor` saw the seed written.
    void ExportReplicationSeed(const std::string& repository, const std::string& destinationPath,
                               IcAsyncCallMonitor& monitor);
    /// Returns when `monitor` saw the check succeed: the slave agrees with its master.
    void CheckReplicationConsistency(const std::string& repository, IcAsyncCallMonitor& monitor);
    std::vector<std::string> GetReplicationPartners();
    RemoteHalyxServiceSettings GetHalyxServiceSettings();
    void SetHalyxServiceSettings(const RemoteHalyxServiceChanges& changes);

    // Server settings, services and certificates (model_settings.cpp, model_services.cpp,
    // model_certificates.cpp). Each calls GetServer(), then the RemoteServer operation of the same
    // name (one provider call on the web server's instance unless said otherwise); the setters
    // raise OnServerSettingsChanged only after that succeeded. Provider failures propagate as
    // WMIClientException or ComException.

    /// Settings an older server lacks read as that server behaves (remote_settings.h). A TLS
    /// level above 2 raises SimpleException "Unexpected value of the 'SSLCompatibilityLevel'
    /// property (%u).".
    RemoteServerSettings GetServerSettings();
    /// The settings and the web server's ServiceState from one read.
    RemoteServerStatus GetServerStatus();
    std::uint32_t GetServerServiceState();
    /// `windows` selects system accounts (AuthType 1) over the server's own users (0).
    void SetAuthenticationOptions(bool windows, bool basic, bool integrated, bool upn);
    /// The addresses are sent only when `selected`, else the server listens on every address;
    /// `redirect` only to servers with HttpsRedirect.
    void SetNetworkOptions(bool secure, std::uint32_t port, bool selected, const std::vector<std::string>& addresses,
                           bool redirect);
    void SetLoggingOptions(bool access, bool operational);
    /// `compression` is sent only to servers with HttpCompression.
    void SetPerformanceOptions(std::uint32_t cacheSize, bool compression);
    void SetSSLOptions(std::uint32_t level);
    void SetWebInterfaceOptions(bool redirect);
    /// The name is sent only with `useCustom`.
    void SetServerName(bool useCustom, const std::string& name);
    /// The provider's answer: kFolderSet, kFolderMissing (not created; call again with `force`
    /// to create it) or another code, passed on. OnServerSettingsChanged only for kFolderSet.
    std::uint32_t SetRepositoriesRoot(const std::string& path, bool adjust, bool force);
    void SetRepositoriesURLPrefix(const std::string& prefix);
    /// kFolderSet or kFolderMissing as SetRepositoriesRoot; any other answer raises
    /// SimpleException "Unexpected method return value (%u).". `skipCheck` is sent only to
    /// servers with BackupFolderCheckSkip. OnServerSettingsChanged only for kFolderSet.
    std::uint32_t SetDefaultBackupDir(const std::string& path, bool force, bool skipCheck);
    /// The IP addresses of the server computer's adapters, in adapter order, duplicates and IPv6
    /// included, read through a connection of its own to the standard namespace root\CIMV2.
    std::vector<std::string> ListIPAddresses();

    void StartService(ServerService service);
    void StopService(ServerService service);
    /// Restarts the web server.
    void RestartServer();
    /// Whether the service's ServiceState is `state`. A non-zero ExitCode of the service raises
    /// Win32Exception with that code and no context, whatever the state.
    bool IsServiceInState(ServerService service, std::uint32_t state);
    RemoteServiceState GetJobServiceState();
    RemoteServiceState GetHalyxServiceState();
    /// Sets the HALYX service to start automatically: `Set` on servers with
    /// CertificateReplication, else `ChangeStartMode`.
    void EnableHalyxService();

    /// The server certificate; nothing when the server has none.
    std::optional<RemoteCertificateInfo> GetCertificateInformation();
    /// Replaces the server certificate; the validity days are sent.
    void CreateSelfSignedCertificate(const RemoteCertificateSubject& subject);
    /// As CreateSelfSignedCertificate, for servers with CertificateValidityDays; returns the
    /// provider's answer text.
    std::string CreateSelfSignedCertificate2(const RemoteCertificateSubject& subject);
    /// The request text; the validity days are not sent. The private key stays on the server.
    std::string CreateCertificateRequest(const RemoteCertificateSubject& subject);
    void ImportCertificate(const std::string& base64Certificate);
    /// The provider's verdict code, passed on.
    std::uint32_t ValidateCertificate(const std::string& base64Certificate);
    /// The ACME directories the server knows, the default one included, in the provider's order
    /// (built-in ones first, then the added ones by name).
    std::vector<RemoteAcmeDirectory> ListAcmeDirectories();
    /// Adds a directory under a new name (`url` an https:// directory URL); `makeDefault` makes it
    /// the one the wizard selects first. The provider refuses a name in use or a bad URL.
    void AddAcmeDirectory(const std::string& name, const std::string& url, const std::string& description,
                          bool makeDefault);
    /// Removes a directory the administrator added; the provider refuses a built-in one.
    void RemoveAcmeDirectory(const std::string& name);
    /// Has the server obtain a certificate for the subject (its validity days are not sent) from
    /// the directory of that name, answering the authority's HTTP-01 challenge through the web
    /// server. The key stays on the server as the pending request key (replacing a pending
    /// request); nothing is installed: ImportCertificate of the returned PEM text (certificate,
    /// then its chain) installs it. An order the authority did not fulfil raises
    /// SubmitCertRequestException; other failures arrive as WMIClientException.
    std::string ObtainAcmeCertificate(const RemoteCertificateSubject& subject, const std::string& directoryName);
    /// The replication certificate store, in the provider's order.
    std::vector<RemoteReplicationCertificate> ListCertificates();
    /// The certificate with that identifier (CertificateIdText); nothing when it is missing and
    /// `missingAllowed`, else the provider's not-found failure.
    std::optional<RemoteReplicationCertificate> GetCertificate(const std::vector<std::uint8_t>& id,
                                                               bool missingAllowed);
    /// A new self-signed replication certificate (server and client authentication, friendly
    /// name kReplicationCertificateFriendlyName) valid from `start` to `end` (local dates).
    RemoteReplicationCertificate CreateReplicationCertificate(const std::string& commonName,
                                                              const std::string& organization,
                                                              const std::string& unit, const std::string& country,
                                                              const std::string& state, const std::string& city,
                                                              DATE start, DATE end);

    // Background jobs, backups and restores (model_jobs.cpp, model_backups.cpp). Each calls
    // GetServer(), then the call of the same name in remote_jobs.h or remote_backups.h, whose
    // contracts (read checks, feature gating, optional parameters) they keep. Jobs raise no event:
    // the jobs list reloads itself. Asynchronous operations are handed to `monitor`, whose failure
    // is raised.
    std::vector<std::unique_ptr<RemoteJobInfo>> ListJobs();
    std::unique_ptr<RemoteJobInfo> GetJob(const std::string& name);
    bool JobExists(const std::string& name);
    RemoteBackupJobInfo GetBackupJob(const std::string& name);
    RemoteVerifyJobInfo GetVerifyJob(const std::string& name);
    void CreateBackupJob(const RemoteNewBackupJob& job);
    void CreateVerifyJob(const std::string& name, const std::string& description, bool verifyAllRepositories,
                         const std::vector<std::string>& repositoryNames, const RemoteJobSchedule& schedule);
    /// The job as the server holds it after the update.
    RemoteBackupJobInfo UpdateBackupJob(const std::string& name, const RemoteJobChanges& changes);
    RemoteVerifyJobInfo UpdateVerifyJob(const std::string& name, const RemoteJobChanges& changes);
    void RenameJob(const std::string& oldName, const std::string& newName);
    void EnableJob(const std::string& name, bool enable);
    void StartJob(const std::string& name);
    /// Returns when the job has stopped.
    void StopJob(const std::string& name, IcAsyncCallMonitor& monitor);
    void DeleteJob(const std::string& name);

    void BackupRepository(const std::string& name, const std::string& backupPath, std::uint32_t encryptionMethod,
                          const std::optional<std::string>& password,
                          const std::optional<RemoteCredential>& credential, IcAsyncCallMonitor& monitor);
    RemoteBackupFileInfo GetBackup(const std::string& backupPath, const std::optional<std::string>& password,
                                   const std::optional<RemoteCredential>& credential);
    /// The running extraction; the caller runs it with a monitor and reads its result. The
    /// repository list does not change.
    std::unique_ptr<CRemoteActivity<RemoteExternalRepositoryInfo>> ExtractRepositoryBackup(
        const std::string& destinationPath, const std::string& backupPath, const std::optional<std::string>& password,
        const std::optional<RemoteCredential>& credential);
    /// The restored repository. OnRepositoryAdded(name) follows the monitor's success, also when
    /// the returned record cannot be read (that failure is raised after the event).
    RemoteRepositoryInfo RestoreRepository(const std::string& name, const std::string& backupPath,
                                           const std::optional<std::string>& password,
                                           const std::optional<RemoteCredential>& credential,
                                           IcAsyncCallMonitor& monitor);

protected:
    /// Starts the update check for a server reporting `serverVersion` (model_update.cpp): the
    /// check reads DisableUpdateCheck itself and makes no request when it is set (a failure to
    /// read it becomes the check's failed outcome); otherwise it asks the update service through
    /// the model's downloader, which supersedes a check still running. The outcome arrives later
    /// through OnUpdateInfoChanged. Without a user-interface thread (no dispatcher installed) no
    /// check is made, as nothing could receive its outcome. Raises only when the check cannot be
    /// started.
    virtual void StartUpdateCheck(const std::string& serverVersion);

    /// The update service's answer, read into the update information; OnUpdateInfoChanged.
    void OnDownloadCompleted(const std::string& filePath) override;
    /// The update check failed; OnUpdateInfoChanged.
    void OnDownloadFailed(HRESULT hr) override;

    /// Tells every listener, in subscription order, through `event(listener)`. A listener's
    /// Exception does not stop the others; once all were told the first such failure is raised.
    template <class Event>
    void Notify(Event&& event) {
        if (std::unique_ptr<Exception> failure = TellListeners(event)) failure->Rethrow();
    }

private:
    struct Subscription {
        IcModelEvents* listener;
        std::uint64_t serial;
    };

    template <class Event>
    std::unique_ptr<Exception> TellListeners(Event& event) {
        const std::vector<Subscription> listeners = listeners_;
        std::unique_ptr<Exception> firstFailure;
        for (const Subscription& subscription : listeners) {
            if (!IsSubscribed(subscription.serial)) continue;
            try {
                event(*subscription.listener);
            } catch (const Exception& failure) {
                if (!firstFailure) firstFailure = failure.Clone();
            }
        }
        return firstFailure;
    }

    bool IsSubscribed(std::uint64_t serial) const;
    // The update check and the recent-server record for a session just created.
    void SessionOpened(const RemoteServer& session);

    std::unique_ptr<IcRegistryAccessor> localSettings_;
    std::vector<Subscription> listeners_;
    std::uint64_t nextSerial_ = 1;
    std::string serverName_;
    std::unique_ptr<Exception> storedFailure_;
    std::unique_ptr<RemoteServer> session_;
    UpdateRequestResult updateInfo_;
    // Created with the first check; stopped and joined before the rest of the model goes.
    std::unique_ptr<CFileDownloader> downloader_;
};
