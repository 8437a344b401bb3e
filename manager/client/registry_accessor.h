#pragma once

// The server's own configuration on this computer: the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\Tessaro Server, written by the server's installation.
//
// Conventions of every operation:
// - each opens and closes the key itself, holding nothing between calls;
// - reading: a key or value that does not exist gives the value's default; a value of another
//   type than its own fails with ERROR_INVALID_DATA;
// - writing never creates the key: a missing key fails like any other open failure;
// - strings are REG_SZ, numbers REG_DWORD.
//
// Failures are Win32Exception with the registry's error code and these texts, unless stated:
//   "Cannot open registry key HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\Tessaro Server"
//   "Cannot read configuration parameter '<value name>' from registry"
//   "Data type of '<value name>' value is unexpected"   (ERROR_INVALID_DATA; string lists)
//   "Cannot write registry value"                       (ERROR_INVALID_PARAMETER for a value out
//                                                        of its range)
//   "Cannot set registry '<value name>' value"          (restoring from a journal)
//   "Can't delete registry value '<value name>'"        (restoring an absent value)
// and, for SaveToJournal and RestoreFromJournal, the journal failures of registry_journal.h.

#include "manager/client/byte_block.h"
#include "manager/client/registry_journal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// The server configuration key, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kServerSettingsKeyPath = "SOFTWARE\\Tessaro\\Tessaro Server";

/// The values that can be saved to and restored from a journal.
enum class JournaledValue { DefaultBackupDir, HalyxAdminSD, HalyxReplicationPartnersSID };

/// The registry value name of `value`.
const char* JournaledValueName(JournaledValue value);

/// Whether this computer runs a server edition of the system: true unless the system starts a
/// graphical login, that is unless `root`/etc/systemd/system/display-manager.service exists (as
/// a file or a link, which is how a display manager is enabled). `root` lets tests use a tree of
/// their own.
bool IsServerEdition(const std::filesystem::path& root = "/");

/// Typed access to the server configuration key. Readers return the stored value or its default;
/// booleans stored as text are true for any text other than exactly "0" and written as "1" or
/// "0"; booleans stored as numbers are true when non-zero and written as 1 or 0. "Adjust" and
/// "redirect" readers of DoNotAdjust... and Disable... values are true when the value is 0.
class IcRegistryAccessor {
public:
    virtual ~IcRegistryAccessor() = default;

    // REG_SZ texts.
    virtual std::string GetServerName() const = 0;                      ///< default ""
    virtual void SetServerName(const std::string& name) const = 0;
    /// `SSLServerPort` when `secure`, else `ServerPort`: REG_SZ decimal text, default 0; an empty
    /// text reads as 0, any other text that is not a number from 0 to 65535 fails the read with
    /// ERROR_INVALID_DATA. Ports above 65535 are not written (ERROR_INVALID_PARAMETER).
    virtual std::uint32_t GetServerPort(bool secure) const = 0;
    virtual void SetServerPort(bool secure, std::uint32_t port) const = 0;
    virtual std::string GetRepositoriesRoot(const std::string& defaultRoot) const = 0;
    virtual void SetRepositoriesRoot(const std::string& path) const = 0;
    virtual std::string GetRepositoriesURLPrefix() const = 0;            ///< default "/svn"
    virtual void SetRepositoriesURLPrefix(const std::string& prefix) const = 0;
    virtual std::string GetInstallDir() const = 0;                       ///< default ""
    virtual std::string GetJobsDir() const = 0;                          ///< default ""
    virtual std::string GetBackupCollectionDir() const = 0;              ///< default ""
    virtual std::string GetDefaultBackupDir() const = 0;                 ///< default ""
    virtual void SetDefaultBackupDir(const std::string& path) const = 0;
    virtual void SetHalyxAdminSD(const std::string& descriptor) const = 0;
    virtual void SetHalyxReplicationPartnersSID(const std::string& sid) const = 0;
    virtual std::string GetSelfSignedCertificateSignatureAlgorithm() const = 0; ///< default "sha256"
    virtual std::string GetCertificateRequestSignatureAlgorithm() const = 0;    ///< default "sha256"

    // REG_SZ booleans, default "0".
    virtual bool GetUseSSL() const = 0;
    virtual void SetUseSSL(bool use) const = 0;
    virtual bool GetUseWindowsAuth() const = 0;
    virtual void SetUseWindowsAuth(bool use) const = 0;
    virtual bool GetUseUPNFormat() const = 0;
    virtual void SetUseUPNFormat(bool use) const = 0;
    virtual bool GetEnableWindowsIntegrated() const = 0;
    virtual void SetEnableWindowsIntegrated(bool enable) const = 0;
    virtual bool GetUseServerBindings() const = 0;
    virtual void SetUseServerBindings(bool use) const = 0;
    /// `DisableWindowsBasic`: enabled when the text is exactly "0" (the default); written "1"
    /// when disabled, "0" when enabled.
    virtual bool GetWindowsBasicEnabled() const = 0;
    virtual void SetWindowsBasicEnabled(bool enabled) const = 0;

    // REG_MULTI_SZ lists, default empty.
    virtual std::vector<std::string> GetServerBindings() const = 0;
    virtual void SetServerBindings(const std::vector<std::string>& bindings) const = 0;
    virtual std::vector<std::string> GetHalyxSchannelReplicators() const = 0;
    virtual void SetHalyxSchannelReplicators(const std::vector<std::string>& replicators) const = 0;

    // REG_DWORD numbers.
    virtual std::uint32_t GetWmiProviderLogLevel() const = 0;            ///< default 1
    virtual std::uint32_t GetJobSvcSvnCacheSize() const = 0;             ///< default 16
    virtual std::uint32_t GetRedirectServerPort() const = 0;             ///< default 80
    /// Default 128 on a server edition, 32 otherwise (IsServerEdition).
    virtual std::uint32_t GetHttpSvnCacheSize() const = 0;
    virtual void SetHttpSvnCacheSize(std::uint32_t megabytes) const = 0;
    /// Default 0. A stored value above 2 fails with SimpleException "Cannot read configuration
    /// parameter 'SSLCompatibilityLevel' from registry: unexpected value '<value>'."; levels
    /// above 2 are not written (ERROR_INVALID_PARAMETER).
    virtual std::uint32_t GetSSLCompatibilityLevel() const = 0;
    virtual void SetSSLCompatibilityLevel(std::uint32_t level) const = 0;

    // REG_DWORD booleans.
    virtual bool GetUseHttpCompression() const = 0;                      ///< default true
    virtual void SetUseHttpCompression(bool use) const = 0;
    virtual bool GetEnableAccessLogging() const = 0;                     ///< default false
    virtual void SetEnableAccessLogging(bool enable) const = 0;
    virtual bool GetEnableOperationalLogging() const = 0;                ///< default false
    virtual void SetEnableOperationalLogging(bool enable) const = 0;
    virtual bool GetRedirectToHTTPS() const = 0;                         ///< default false
    virtual void SetRedirectToHTTPS(bool redirect) const = 0;
    virtual bool GetCreateGnuTLSCompatibleCertificate() const = 0;       ///< default false
    virtual bool GetHalyxEnableSchannel() const = 0;                     ///< default false
    virtual void SetHalyxEnableSchannel(bool enable) const = 0;
    /// `DoNotAdjustRepositoriesRootPermissions`, negated (default true).
    virtual bool GetAdjustRepositoriesRootPermissions() const = 0;
    virtual void SetAdjustRepositoriesRootPermissions(bool adjust) const = 0;
    /// `DoNotAdjustMalwareProtectionSettings`, negated (default true).
    virtual bool GetAdjustMalwareProtectionSettings() const = 0;
    /// `DoNotAdjustHalyxPrivateKeyPermissions`, negated (default true).
    virtual bool GetAdjustHalyxPrivateKeyPermissions() const = 0;
    /// `DisableRedirectionFromLegacyWebInterface`, negated (default true).
    virtual bool GetRedirectFromLegacyWebInterface() const = 0;
    virtual void SetRedirectFromLegacyWebInterface(bool redirect) const = 0;

    /// `HalyxCertificate`: REG_SZ hexadecimal digits. Empty when the value is missing or its text
    /// is empty. A text that does not decode fails with ComposedException "Cannot read
    /// configuration parameter 'HalyxCertificate' from registry." around the decoding failure.
    virtual std::optional<ByteBlock> GetHalyxCertificate() const = 0;
    /// Written as lower-case hexadecimal digits (no bytes: an empty text).
    virtual void SetHalyxCertificate(std::span<const std::uint8_t> certificate) const = 0;

    /// Appends the value as it is now (any type, or absent) to `journal`, which must be open for
    /// writing.
    virtual void SaveToJournal(JournaledValue value, RegistryJournal& journal) const = 0;
    /// Sets the value to the next saved value of `journal` (open for reading) with its type and
    /// data, or deletes it when it was saved absent (a value or key that does not exist is no
    /// error); then moves the journal past it. On failure the journal does not move.
    virtual void RestoreFromJournal(JournaledValue value, RegistryJournal& journal) const = 0;
    /// Restores `values` in order from the next saved values of `journal`. Nothing is written
    /// unless the journal holds enough saved values (else ComException 0x80070026 "Cannot read
    /// journal file"); when a write fails, the values already restored are put back as they were
    /// and the journal does not move.
    virtual void RestoreFromJournal(std::span<const JournaledValue> values, RegistryJournal& journal) const = 0;
};

/// IcRegistryAccessor over the registry of this computer.
class RegistryAccessor : public IcRegistryAccessor {
public:
    /// `isServerEdition` decides the default of `HttpSvnCacheSize`; it is asked on each read
    /// that needs the default.
    explicit RegistryAccessor(std::function<bool()> isServerEdition = [] { return IsServerEdition(); });

    std::string GetServerName() const override;
    void SetServerName(const std::string& name) const override;
    std::uint32_t GetServerPort(bool secure) const override;
    void SetServerPort(bool secure, std::uint32_t port) const override;
    std::string GetRepositoriesRoot(const std::string& defaultRoot) const override;
    void SetRepositoriesRoot(const std::string& path) const override;
    std::string GetRepositoriesURLPrefix() const override;
    void SetRepositoriesURLPrefix(const std::string& prefix) const override;
    std::string GetInstallDir() const override;
    std::string GetJobsDir() const override;
    std::string GetBackupCollectionDir() const override;
    std::string GetDefaultBackupDir() const override;
    void SetDefaultBackupDir(const std::string& path) const override;
    void SetHalyxAdminSD(const std::string& descriptor) const override;
    void SetHalyxReplicationPartnersSID(const std::string& sid) const override;
    std::string GetSelfSignedCertificateSignatureAlgorithm() const override;
    std::string GetCertificateRequestSignatureAlgorithm() const override;

    bool GetUseSSL() const override;
    void SetUseSSL(bool use) const override;
    bool GetUseWindowsAuth() const override;
    void SetUseWindowsAuth(bool use) const override;
    bool GetUseUPNFormat() const override;
    void SetUseUPNFormat(bool use) const override;
    bool GetEnableWindowsIntegrated() const override;
    void SetEnableWindowsIntegrated(bool enable) const override;
    bool GetUseServerBindings() const override;
    void SetUseServerBindings(bool use) const override;
    bool GetWindowsBasicEnabled() const override;
    void SetWindowsBasicEnabled(bool enabled) const override;

    std::vector<std::string> GetServerBindings() const override;
    void SetServerBindings(const std::vector<std::string>& bindings) const override;
    std::vector<std::string> GetHalyxSchannelReplicators() const override;
    void SetHalyxSchannelReplicators(const std::vector<std::string>& replicators) const override;

    std::uint32_t GetWmiProviderLogLevel() const override;
    std::uint32_t GetJobSvcSvnCacheSize() const override;
    std::uint32_t GetRedirectServerPort() const override;
    std::uint32_t GetHttpSvnCacheSize() const override;
    void SetHttpSvnCacheSize(std::uint32_t megabytes) const override;
    std::uint32_t GetSSLCompatibilityLevel() const override;
    void SetSSLCompatibilityLevel(std::uint32_t level) const override;

    bool GetUseHttpCompression() const override;
    void SetUseHttpCompression(bool use) const override;
    bool GetEnableAccessLogging() const override;
    void SetEnableAccessLogging(bool enable) const override;
    bool GetEnableOperationalLogging() const override;
    void SetEnableOperationalLogging(bool enable) const override;
    bool GetRedirectToHTTPS() const override;
    void SetRedirectToHTTPS(bool redirect) const override;
    bool GetCreateGnuTLSCompatibleCertificate() const override;
    bool GetHalyxEnableSchannel() const override;
    void SetHalyxEnableSchannel(bool enable) const override;
    bool GetAdjustRepositoriesRootPermissions() const override;
    void SetAdjustRepositoriesRootPermissions(bool adjust) const override;
    bool GetAdjustMalwareProtectionSettings() const override;
    bool GetAdjustHalyxPrivateKeyPermissions() const override;
    bool GetRedirectFromLegacyWebInterface() const override;
    void SetRedirectFromLegacyWebInterface(bool redirect) const override;

    std::optional<ByteBlock> GetHalyxCertificate() const override;
    void SetHalyxCertificate(std::span<const std::uint8_t> certificate) const override;

    void SaveToJournal(JournaledValue value, RegistryJournal& journal) const override;
    void RestoreFromJournal(JournaledValue value, RegistryJournal& journal) const override;
    void RestoreFromJournal(std::span<const JournaledValue> values, RegistryJournal& journal) const override;

private:
    std::function<bool()> isServerEdition_;
};
