/*
 * Reads and writes the server's settings as named values under one local-machine key, opening that
 * key anew for every access. Values are stored in three forms: decimal text (text flags "0"/"1",
 * port numbers, paths), 32-bit numbers (including number flags) and multi-string lists. Each
 * getter supplies a default for an absent value, and several flags are stored inverted under
 * Disable or DoNotAdjust names. Three values can be saved to and restored from a RegistryJournal,
 * and the group restore undoes its own writes when one of them fails.
 */
#include "manager/client/registry_accessor.h"

#include "manager/client/encoding.h"
#include "manager/client/exception.h"
#include "manager/client/settings_key.h"

#include <system_error>

using platform::registry::Hive;

namespace {

// The largest TCP port. The port reader and the port writer both reject anything above it.
constexpr std::uint32_t kMaxPort = 65535;
// Accepted SSL compatibility levels are 0 to 2; both GetSSLCompatibilityLevel and
// SetSSLCompatibilityLevel check against this.
constexpr std::uint32_t kMaxSSLCompatibilityLevel = 2;

// No handle is kept between calls, so every read and every write opens the settings key afresh.
SettingsKey ForRead() { return SettingsKey::OpenForRead(Hive::LocalMachine, kServerSettingsKeyPath); }
SettingsKey ForWrite() { return SettingsKey::OpenForWrite(Hive::LocalMachine, kServerSettingsKeyPath); }

std::string ReadText(const char* name, const std::string& fallback) {
    return ForRead().ReadString(name).value_or(fallback);
}
void WriteText(const char* name, const std::string& text) { ForWrite().WriteString(name, text); }

// Absent reads as "0", which is false. Any stored text other than exactly "0" counts as true, so
// "yes" and "" are both true.
bool ReadTextFlag(const char* name) { return ReadText(name, "0") != "0"; }
void WriteTextFlag(const char* name, bool on) { WriteText(name, on ? "1" : "0"); }

std::uint32_t ReadNumber(const char* name, std::uint32_t fallback) {
    return ForRead().ReadDword(name).value_or(fallback);
}
void WriteNumber(const char* name, std::uint32_t number) { ForWrite().WriteDword(name, number); }

// The fallback is turned into 0 or 1 so that an absent value comes back as the fallback itself;
// any nonzero stored number is true.
bool ReadNumberFlag(const char* name, bool fallback) { return ReadNumber(name, fallback ? 1 : 0) != 0; }
void WriteNumberFlag(const char* name, bool on) { WriteNumber(name, on ? 1 : 0); }

std::vector<std::string> ReadList(const char* name) {
    // An absent list reads as empty, which cannot be told apart from a stored empty list.
    return ForRead().ReadMultiString(name).value_or(std::vector<std::string>{});
}
void WriteList(const char* name, const std::vector<std::string>& list) { ForWrite().WriteMultiString(name, list); }

// HTTPS and HTTP ports live in separate values, chosen by `secure`.
const char* PortValueName(bool secure) { return secure ? "SSLServerPort" : "ServerPort"; }

// The snapshot keeps the value's stored type and raw bytes, so it can be written back exactly. An
// absent value is recorded as present == false with no data.
SavedRegistryValue CurrentState(const char* name) {
    SavedRegistryValue state;
    if (auto value = ForRead().ReadRaw(name)) {
        state.present = true;
        state.type = value->type;
        state.data = std::move(value->data);
    }
    return state;
}

void PutState(const char* name, const SavedRegistryValue& state) {
    if (state.present) {
        const auto settings = ForWrite();
        // The raw type and bytes are written back as they were saved, with no conversion to the
        // text or number forms above.
        if (const auto error = settings.key().SetValue(name, state.type, state.data))
            throw Win32Exception(error, "Cannot set registry '%s' value", name);
        return;
    }
    // An absent saved state means the value must be removed. If the key itself does not exist
    // there is nothing to remove, so the method returns without error.
    const auto settings = SettingsKey::OpenForWriteIfExists(Hive::LocalMachine, kServerSettingsKeyPath);
    if (!settings.Exists()) return;
    const auto error = settings.key().DeleteValue(name);
    // ERROR_FILE_NOT_FOUND is accepted, so restoring an absence over a value that is already
    // missing succeeds.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        throw Win32Exception(error, "Can't delete registry value '%s'", name);
}

} // namespace

const char* JournaledValueName(JournaledValue value) {
    switch (value) {
    case JournaledValue::DefaultBackupDir: return "DefaultBackupDir";
    case JournaledValue::HalyxAdminSD: return "HalyxAdminSD";
    case JournaledValue::HalyxReplicationPartnersSID: return "HalyxReplicationPartnersSID";
    }
    // Reached only for an enumerator missing from the switch, which then names the value "".
    return "";
}

bool IsServerEdition(const std::filesystem::path& root) {
    // Enabling a display manager makes this alias; its presence, not its target, is the sign of a
    // system that starts a graphical login (a workstation).
    std::error_code error;
    // With the error_code overload, a failure to inspect the path yields an unknown status, which
    // exists() treats as absent. Both absence and failure therefore count as a server edition. The
    // path is resolved under root rather than under "/".
    const auto status = std::filesystem::symlink_status(root / "etc/systemd/system/display-manager.service", error);
    return !std::filesystem::exists(status);
}

// The edition test is stored, not run here; only GetHttpSvnCacheSize calls it, on every read that
// finds no stored size.
RegistryAccessor::RegistryAccessor(std::function<bool()> isServerEdition)
    : isServerEdition_(std::move(isServerEdition)) {}

std::string RegistryAccessor::GetServerName() const { return ReadText("ServerName", ""); }
void RegistryAccessor::SetServerName(const std::string& name) const { WriteText("ServerName", name); }

// The port is stored as decimal text, and an absent value reads as "0". For example, "8443" builds
// 8, 84, 844, 8443. "70000" is rejected as soon as it passes 65535, and "-1" is rejected at '-'.
// Checking after each digit keeps port below 655359, so the uint32 never overflows; empty text
// gives 0.
std::uint32_t RegistryAccessor::GetServerPort(bool secure) const {
    const char* name = PortValueName(secure);
    const std::string text = ReadText(name, "0");
    std::uint32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') SettingsKey::FailRead(ERROR_INVALID_DATA, name);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > kMaxPort) SettingsKey::FailRead(ERROR_INVALID_DATA, name);
    }
    return port;
}

void RegistryAccessor::SetServerPort(bool secure, std::uint32_t port) const {
    // Checked before writing, so every port this setter stores passes the reader's range test.
    if (port > kMaxPort) SettingsKey::FailWrite(ERROR_INVALID_PARAMETER);
    WriteText(PortValueName(secure), std::to_string(port));
}

std::string RegistryAccessor::GetRepositoriesRoot(const std::string& defaultRoot) const {
    return ReadText("RepositoriesRoot", defaultRoot);
}
void RegistryAccessor::SetRepositoriesRoot(const std::string& path) const { WriteText("RepositoriesRoot", path); }
// An absent prefix reads as "/svn".
std::string RegistryAccessor::GetRepositoriesURLPrefix() const { return ReadText("RepositoriesURLPrefix", "/svn"); }
void RegistryAccessor::SetRepositoriesURLPrefix(const std::string& prefix) const {
    WriteText("RepositoriesURLPrefix", prefix);
}
std::string RegistryAccessor::GetInstallDir() const { return ReadText("InstallDir", ""); }
std::string RegistryAccessor::GetJobsDir() const { return ReadText("JobsDir", ""); }
std::string RegistryAccessor::GetBackupCollectionDir() const { return ReadText("BackupCollectionDir", ""); }
std::string RegistryAccessor::GetDefaultBackupDir() const { return ReadText("DefaultBackupDir", ""); }
void RegistryAccessor::SetDefaultBackupDir(const std::string& path) const { WriteText("DefaultBackupDir", path); }
void RegistryAccessor::SetHalyxAdminSD(const std::string& descriptor) const { WriteText("HalyxAdminSD", descriptor); }
void RegistryAccessor::SetHalyxReplicationPartnersSID(const std::string& sid) const {
    WriteText("HalyxReplicationPartnersSID", sid);
}
std::string RegistryAccessor::GetSelfSignedCertificateSignatureAlgorithm() const {
    // Both signature algorithms fall back to "sha256" when no value is stored.
    return ReadText("SelfSignedCertificateSignatureAlgorithm", "sha256");
}
std::string RegistryAccessor::GetCertificateRequestSignatureAlgorithm() const {
    return ReadText("CertificateRequestSignatureAlgorithm", "sha256");
}

bool RegistryAccessor::GetUseSSL() const { return ReadTextFlag("UseSSL"); }
void RegistryAccessor::SetUseSSL(bool use) const { WriteTextFlag("UseSSL", use); }
bool RegistryAccessor::GetUseWindowsAuth() const { return ReadTextFlag("UseWindowsAuth"); }
void RegistryAccessor::SetUseWindowsAuth(bool use) const { WriteTextFlag("UseWindowsAuth", use); }
bool RegistryAccessor::GetUseUPNFormat() const { return ReadTextFlag("UseUPNFormat"); }
void RegistryAccessor::SetUseUPNFormat(bool use) const { WriteTextFlag("UseUPNFormat", use); }
bool RegistryAccessor::GetEnableWindowsIntegrated() const { return ReadTextFlag("EnableWindowsIntegrated"); }
void RegistryAccessor::SetEnableWindowsIntegrated(bool enable) const { WriteTextFlag("EnableWindowsIntegrated", enable); }
bool RegistryAccessor::GetUseServerBindings() const { return ReadTextFlag("UseServerBindings"); }
void RegistryAccessor::SetUseServerBindings(bool use) const { WriteTextFlag("UseServerBindings", use); }
// Stored inverted under DisableWindowsBasic, so an absent value means basic authentication is
// enabled.
bool RegistryAccessor::GetWindowsBasicEnabled() const { return !ReadTextFlag("DisableWindowsBasic"); }
void RegistryAccessor::SetWindowsBasicEnabled(bool enabled) const { WriteTextFlag("DisableWindowsBasic", !enabled); }

std::vector<std::string> RegistryAccessor::GetServerBindings() const { return ReadList("ServerBindings"); }
void RegistryAccessor::SetServerBindings(const std::vector<std::string>& bindings) const {
    WriteList("ServerBindings", bindings);
}
std::vector<std::string> RegistryAccessor::GetHalyxSchannelReplicators() const {
    return ReadList("HalyxSchannelReplicators");
}
void RegistryAccessor::SetHalyxSchannelReplicators(const std::vector<std::string>& replicators) const {
    WriteList("HalyxSchannelReplicators", replicators);
}

// Numeric defaults for absent values: log level 1, job cache 16, redirect port 80.
std::uint32_t RegistryAccessor::GetWmiProviderLogLevel() const { return ReadNumber("WmiProviderLogLevel", 1); }
std::uint32_t RegistryAccessor::GetJobSvcSvnCacheSize() const { return ReadNumber("JobSvcSvnCacheSize", 16); }
std::uint32_t RegistryAccessor::GetRedirectServerPort() const { return ReadNumber("RedirectServerPort", 80); }

std::uint32_t RegistryAccessor::GetHttpSvnCacheSize() const {
    // A stored size wins even when it is 0. Otherwise the default is 128 when isServerEdition_
    // says server and 32 when it does not.
    if (const auto stored = ForRead().ReadDword("HttpSvnCacheSize")) return *stored;
    return isServerEdition_() ? 128 : 32;
}
void RegistryAccessor::SetHttpSvnCacheSize(std::uint32_t megabytes) const { WriteNumber("HttpSvnCacheSize", megabytes); }

std::uint32_t RegistryAccessor::GetSSLCompatibilityLevel() const {
    const std::uint32_t level = ReadNumber("SSLCompatibilityLevel", 0);
    // An out-of-range stored level is refused with the level in the message, e.g. a stored 3
    // fails. An absent value reads as 0 and is accepted.
    if (level > kMaxSSLCompatibilityLevel)
        throw SimpleException("Cannot read configuration parameter 'SSLCompatibilityLevel' from registry: "
                              "unexpected value '%lu'.",
                              static_cast<unsigned long>(level));
    return level;
}
void RegistryAccessor::SetSSLCompatibilityLevel(std::uint32_t level) const {
    // A level the reader refuses would make the configuration unreadable.
    if (level > kMaxSSLCompatibilityLevel) SettingsKey::FailWrite(ERROR_INVALID_PARAMETER);
    WriteNumber("SSLCompatibilityLevel", level);
}

// Unlike the text flags above, these flags are stored as numbers; compression alone defaults to on
// when absent.
bool RegistryAccessor::GetUseHttpCompression() const { return ReadNumberFlag("UseHttpCompression", true); }
void RegistryAccessor::SetUseHttpCompression(bool use) const { WriteNumberFlag("UseHttpCompression", use); }
bool RegistryAccessor::GetEnableAccessLogging() const { return ReadNumberFlag("EnableAccessLogging", false); }
void RegistryAccessor::SetEnableAccessLogging(bool enable) const { WriteNumberFlag("EnableAccessLogging", enable); }
bool RegistryAccessor::GetEnableOperationalLogging() const { return ReadNumberFlag("EnableOperationalLogging", false); }
void RegistryAccessor::SetEnableOperationalLogging(bool enable) const {
    WriteNumberFlag("EnableOperationalLogging", enable);
}
bool RegistryAccessor::GetRedirectToHTTPS() const { return ReadNumberFlag("RedirectToHTTPS", false); }
void RegistryAccessor::SetRedirectToHTTPS(bool redirect) const { WriteNumberFlag("RedirectToHTTPS", redirect); }
bool RegistryAccessor::GetCreateGnuTLSCompatibleCertificate() const {
    return ReadNumberFlag("CreateGnuTLSCompatibleCertificate", false);
}
bool RegistryAccessor::GetHalyxEnableSchannel() const { return ReadNumberFlag("HalyxEnableSchannel", false); }
void RegistryAccessor::SetHalyxEnableSchannel(bool enable) const { WriteNumberFlag("HalyxEnableSchannel", enable); }
// The DoNot and Disable flags are stored inverted: absent reads as false, so each getter reports
// true by default.
bool RegistryAccessor::GetAdjustRepositoriesRootPermissions() const {
    return !ReadNumberFlag("DoNotAdjustRepositoriesRootPermissions", false);
}
void RegistryAccessor::SetAdjustRepositoriesRootPermissions(bool adjust) const {
    WriteNumberFlag("DoNotAdjustRepositoriesRootPermissions", !adjust);
}
bool RegistryAccessor::GetAdjustMalwareProtectionSettings() const {
    return !ReadNumberFlag("DoNotAdjustMalwareProtectionSettings", false);
}
bool RegistryAccessor::GetAdjustHalyxPrivateKeyPermissions() const {
    return !ReadNumberFlag("DoNotAdjustHalyxPrivateKeyPermissions", false);
}
bool RegistryAccessor::GetRedirectFromLegacyWebInterface() const {
    return !ReadNumberFlag("DisableRedirectionFromLegacyWebInterface", false);
}
void RegistryAccessor::SetRedirectFromLegacyWebInterface(bool redirect) const {
    WriteNumberFlag("DisableRedirectionFromLegacyWebInterface", !redirect);
}

std::optional<ByteBlock> RegistryAccessor::GetHalyxCertificate() const {
    // The certificate is kept as hex text; absent or empty text means no certificate at all.
    const std::string text = ReadText("HalyxCertificate", "");
    if (text.empty()) return std::nullopt;
    try {
        return HexDecode(text);
    } catch (const Exception& e) {
        // A decoding failure is wrapped with the parameter's name while the decoder's own
        // exception is kept inside.
        throw ComposedException("Cannot read configuration parameter 'HalyxCertificate' from registry.", e);
    }
}

void RegistryAccessor::SetHalyxCertificate(std::span<const std::uint8_t> certificate) const {
    WriteText("HalyxCertificate", HexEncode(certificate));
}

void RegistryAccessor::SaveToJournal(JournaledValue value, RegistryJournal& journal) const {
    // Records the value's current presence, type and bytes as one journal entry per call.
    journal.Write(CurrentState(JournaledValueName(value)));
}

void RegistryAccessor::RestoreFromJournal(JournaledValue value, RegistryJournal& journal) const {
    // The entry is skipped only after PutState succeeded. A throw leaves it at the front of the
    // journal, so the same restore can be tried again.
    PutState(JournaledValueName(value), journal.Peek());
    journal.Skip();
}

void RegistryAccessor::RestoreFromJournal(std::span<const JournaledValue> values, RegistryJournal& journal) const {
    // An empty list returns without touching the journal.
    if (values.empty()) return;
    // The last needed entry is peeked before any value is changed, so a journal that cannot supply
    // it fails before anything is written.
    journal.Peek(values.size() - 1);
    std::vector<SavedRegistryValue> previous;
    // The current state of every value is captured first, so that writes made before a failure can
    // be undone.
    for (const auto value : values) previous.push_back(CurrentState(JournaledValueName(value)));
    std::size_t done = 0;
    try {
        // Entries are applied in list order, and done counts the writes that succeeded.
        for (; done < values.size(); ++done) PutState(JournaledValueName(values[done]), journal.Peek(done));
    } catch (...) {
        // Only the successful writes are undone, newest first. For three values with the third
        // failing, done is 2, so index 1 and then index 0 get their captured state back.
        while (done > 0) {
            --done;
            try {
                PutState(JournaledValueName(values[done]), previous[done]);
            } catch (...) {
                // The original failure is what the caller needs to see.
            }
        }
        // The original exception propagates and the journal is not advanced, so every entry stays
        // available.
        throw;
    }
    // All entries are consumed together, only after every write succeeded.
    journal.Skip(values.size());
}
