/*
 * Tests RegistryAccessor against the server settings key in a registry kept under a TempRoot. It
 * covers the defaults for a missing key or missing values, the type and form in which each setter
 * stores its value, and refusal of values with the wrong type or out of range. It also covers the
 * open failure on a corrupt hive and saving and restoring values through a RegistryJournal. The
 * ServerSettings fixture reads and writes the same key directly to set up and inspect each case.
 * The accessor is built with a callback that returns the serverEdition field, so a test can flip
 * the field to pick the edition-dependent default. IsServerEdition is tested on its own against a
 * folder tree.
 */
#include "manager/client/registry_accessor.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "platform/registry/locations.h"
#include "platform/registry/registry.h"
#include "platform/registry/value_data.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// Text form of the settings key, as it appears in the context of open failures.
constexpr const char* kKeyText = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro\\Tessaro Server";

class ServerSettings : public ::testing::Test {
protected:
    testing_support::TempRoot root;
    bool serverEdition = true;
    // The lambda is evaluated on each call, so changing serverEdition after construction changes
    // later results, as the default-values test shows.
    RegistryAccessor accessor{[this] { return serverEdition; }};

    // Creates the key if needed, or opens it read-write. EXPECT rather than ASSERT records a
    // failure and still returns the Key, so the helpers below can be used inside expressions.
    Key CreateKey() const {
        Key key;
        EXPECT_EQ(Key::Create(Hive::LocalMachine, kServerSettingsKeyPath, Access::ReadWrite, key), ERROR_SUCCESS);
        return key;
    }
    // Each helper opens the key afresh, so it works whether or not an earlier step created it.
    void SetText(const char* name, const std::string& text) const { EXPECT_EQ(CreateKey().SetString(name, text), ERROR_SUCCESS); }
    void SetNumber(const char* name, std::uint32_t number) const { EXPECT_EQ(CreateKey().SetDword(name, number), ERROR_SUCCESS); }
    Value Stored(const char* name) const {
        Value value;
        EXPECT_EQ(CreateKey().QueryValue(name, value), ERROR_SUCCESS) << name;
        return value;
    }
    std::string StoredText(const char* name) const {
        std::string text;
        EXPECT_EQ(CreateKey().GetString(name, text), ERROR_SUCCESS) << name;
        return text;
    }
    std::uint32_t StoredNumber(const char* name) const {
        std::uint32_t number = 0;
        EXPECT_EQ(CreateKey().GetDword(name, number), ERROR_SUCCESS) << name;
        return number;
    }
    // Any QueryValue failure counts as absent, not only file-not-found.
    bool Exists(const char* name) const {
        Value value;
        return CreateKey().QueryValue(name, value) == ERROR_SUCCESS;
    }
};

// Runs `action` and checks that it fails with Win32Exception `code` and `context`.
void ExpectWin32Failure(const std::function<void()>& action, std::uint32_t code, const std::string& context) {
    try {
        action();
        // Reaching here means the action returned normally instead of throwing.
        ADD_FAILURE() << "no failure; expected " << context;
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(code)) << context;
        EXPECT_EQ(e.GetContext(), context);
    }
}

} // namespace

// Two passes, first with no key at all and then with an empty key, must give the same defaults.
// Reading never fails just because the key is missing.
TEST_F(ServerSettings, ReadsDefaultsWithoutKeyAndWithoutValues) {
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "empty key" : "no key");
        // The key created here persists into the rest of the test.
        if (withKey) CreateKey();
        EXPECT_EQ(accessor.GetServerName(), "");
        EXPECT_EQ(accessor.GetServerPort(false), 0u);
        EXPECT_EQ(accessor.GetServerPort(true), 0u);
        // GetRepositoriesRoot returns the fallback it is given when no value is stored.
        EXPECT_EQ(accessor.GetRepositoriesRoot("/srv/repos"), "/srv/repos");
        EXPECT_EQ(accessor.GetRepositoriesURLPrefix(), "/svn");
        EXPECT_EQ(accessor.GetInstallDir(), "");
        EXPECT_EQ(accessor.GetJobsDir(), "");
        EXPECT_EQ(accessor.GetBackupCollectionDir(), "");
        EXPECT_EQ(accessor.GetDefaultBackupDir(), "");
        EXPECT_EQ(accessor.GetSelfSignedCertificateSignatureAlgorithm(), "sha256");
        EXPECT_EQ(accessor.GetCertificateRequestSignatureAlgorithm(), "sha256");
        EXPECT_FALSE(accessor.GetUseSSL());
        EXPECT_FALSE(accessor.GetUseWindowsAuth());
        EXPECT_FALSE(accessor.GetUseUPNFormat());
        EXPECT_FALSE(accessor.GetEnableWindowsIntegrated());
        EXPECT_FALSE(accessor.GetUseServerBindings());
        EXPECT_TRUE(accessor.GetWindowsBasicEnabled());
        EXPECT_TRUE(accessor.GetServerBindings().empty());
        EXPECT_TRUE(accessor.GetHalyxSchannelReplicators().empty());
        EXPECT_EQ(accessor.GetWmiProviderLogLevel(), 1u);
        EXPECT_EQ(accessor.GetJobSvcSvnCacheSize(), 16u);
        EXPECT_EQ(accessor.GetRedirectServerPort(), 80u);
        EXPECT_EQ(accessor.GetSSLCompatibilityLevel(), 0u);
        EXPECT_TRUE(accessor.GetUseHttpCompression());
        EXPECT_FALSE(accessor.GetEnableAccessLogging());
        EXPECT_FALSE(accessor.GetEnableOperationalLogging());
        EXPECT_FALSE(accessor.GetRedirectToHTTPS());
        EXPECT_FALSE(accessor.GetCreateGnuTLSCompatibleCertificate());
        EXPECT_FALSE(accessor.GetHalyxEnableSchannel());
        EXPECT_TRUE(accessor.GetAdjustRepositoriesRootPermissions());
        EXPECT_TRUE(accessor.GetAdjustMalwareProtectionSettings());
        EXPECT_TRUE(accessor.GetAdjustHalyxPrivateKeyPermissions());
        EXPECT_TRUE(accessor.GetRedirectFromLegacyWebInterface());
        EXPECT_FALSE(accessor.GetHalyxCertificate().has_value());
        // The HttpSvnCacheSize default depends on the edition callback: 128 for the server
        // edition, 32 otherwise.
        serverEdition = true;
        EXPECT_EQ(accessor.GetHttpSvnCacheSize(), 128u);
        serverEdition = false;
        EXPECT_EQ(accessor.GetHttpSvnCacheSize(), 32u);
    }
    // A stored 64 overrides the 32 default of the non-server edition that is still in effect.
    SetNumber("HttpSvnCacheSize", 64);
    EXPECT_EQ(accessor.GetHttpSvnCacheSize(), 64u);
}

// UseSSL and DisableWindowsBasic are stored as text. Only a missing value or exactly "0" reads as
// false, so "", "00" and "false" all read as true. GetWindowsBasicEnabled returns the inverse of
// DisableWindowsBasic.
TEST_F(ServerSettings, TextFlagsAreTrueForAnythingButExactlyZero) {
    const struct {
        const char* stored; // nullptr: no value
        bool flag;
    } cases[] = {{nullptr, false}, {"0", false}, {"", true}, {"1", true}, {"00", true}, {"false", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        for (const char* name : {"UseSSL", "DisableWindowsBasic"}) {
            // In the missing case the value is deleted so that the previous iteration's text does
            // not carry over.
            if (c.stored) SetText(name, c.stored);
            else CreateKey().DeleteValue(name);
        }
        EXPECT_EQ(accessor.GetUseSSL(), c.flag);
        EXPECT_EQ(accessor.GetWindowsBasicEnabled(), !c.flag);
    }
}

// Each setter writes into an existing key, and the values are then read back both raw and through
// the accessor.
TEST_F(ServerSettings, WritesEachValueInItsStoredForm) {
    CreateKey();
    accessor.SetServerName("svn.example.test");
    accessor.SetServerPort(false, 8080);
    accessor.SetServerPort(true, 8443);
    accessor.SetUseSSL(true);
    accessor.SetUseWindowsAuth(false);
    accessor.SetWindowsBasicEnabled(false);
    accessor.SetServerBindings({"10.0.0.1:443", "[::1]:443"});
    accessor.SetSSLCompatibilityLevel(2);
    accessor.SetUseHttpCompression(false);
    accessor.SetHttpSvnCacheSize(256);
    accessor.SetAdjustRepositoriesRootPermissions(false);
    accessor.SetRedirectFromLegacyWebInterface(true);
    accessor.SetHalyxAdminSD("O:BAG:BAD:(A;;GA;;;BA)");
    accessor.SetHalyxCertificate(ByteBlock{0x30, 0x82, 0xAB});

    EXPECT_EQ(Stored("ServerName").type, REG_SZ);
    // "svn.example.test" has 16 characters. As UTF-16 with its terminator that is (16 + 1) * 2 =
    // 34 bytes.
    EXPECT_EQ(Stored("ServerName").data.size(), (16 + 1) * 2u) << "REG_SZ keeps its terminating zero";
    // Ports and the UseSSL and UseWindowsAuth flags are stored as decimal text. The level,
    // compression, cache size and adjust/redirect flags below are stored as DWORDs.
    EXPECT_EQ(StoredText("ServerPort"), "8080");
    EXPECT_EQ(StoredText("SSLServerPort"), "8443");
    EXPECT_EQ(StoredText("UseSSL"), "1");
    EXPECT_EQ(StoredText("UseWindowsAuth"), "0");
    // Several settings are stored inverted: disabling basic auth writes DisableWindowsBasic "1",
    // and DoNotAdjust and DisableRedirection below hold the opposite of what was set.
    EXPECT_EQ(StoredText("DisableWindowsBasic"), "1");
    EXPECT_EQ(Stored("ServerBindings").type, REG_MULTI_SZ);
    EXPECT_EQ(StoredNumber("SSLCompatibilityLevel"), 2u);
    EXPECT_EQ(StoredNumber("UseHttpCompression"), 0u);
    EXPECT_EQ(StoredNumber("HttpSvnCacheSize"), 256u);
    EXPECT_EQ(StoredNumber("DoNotAdjustRepositoriesRootPermissions"), 1u);
    EXPECT_EQ(StoredNumber("DisableRedirectionFromLegacyWebInterface"), 0u);
    EXPECT_EQ(StoredText("HalyxAdminSD"), "O:BAG:BAD:(A;;GA;;;BA)");
    // The certificate bytes 0x30 0x82 0xAB are stored as lowercase hex text.
    EXPECT_EQ(StoredText("HalyxCertificate"), "3082ab");

    EXPECT_EQ(accessor.GetServerName(), "svn.example.test");
    EXPECT_EQ(accessor.GetServerPort(false), 8080u);
    EXPECT_EQ(accessor.GetServerPort(true), 8443u);
    EXPECT_TRUE(accessor.GetUseSSL());
    EXPECT_FALSE(accessor.GetWindowsBasicEnabled());
    EXPECT_EQ(accessor.GetServerBindings(), (std::vector<std::string>{"10.0.0.1:443", "[::1]:443"}));
    EXPECT_FALSE(accessor.GetUseHttpCompression());
    EXPECT_FALSE(accessor.GetAdjustRepositoriesRootPermissions());
    EXPECT_TRUE(accessor.GetRedirectFromLegacyWebInterface());
    EXPECT_EQ(accessor.GetHalyxCertificate(), (ByteBlock{0x30, 0x82, 0xAB}));
}

// A setter does not create the key. It fails with ERROR_FILE_NOT_FOUND and a context naming the
// key, and the check below confirms that the key is still absent.
TEST_F(ServerSettings, WritingCreatesNoKey) {
    ExpectWin32Failure([&] { accessor.SetServerName("x"); }, ERROR_FILE_NOT_FOUND,
                       std::string("Cannot open registry key ") + kKeyText);
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, kServerSettingsKeyPath, Access::Read, key), ERROR_FILE_NOT_FOUND);
}

TEST_F(ServerSettings, RefusesValuesOfAnotherTypeOrOutOfRange) {
    // Each value is stored with a type the accessor does not expect: a DWORD for a text setting,
    // text for a DWORD, and REG_SZ instead of REG_MULTI_SZ.
    SetNumber("ServerName", 1);
    SetText("WmiProviderLogLevel", "1");
    SetText("ServerBindings", "10.0.0.1");
    ExpectWin32Failure([&] { accessor.GetServerName(); }, ERROR_INVALID_DATA,
                       "Cannot read configuration parameter 'ServerName' from registry");
    ExpectWin32Failure([&] { accessor.GetWmiProviderLogLevel(); }, ERROR_INVALID_DATA,
                       "Cannot read configuration parameter 'WmiProviderLogLevel' from registry");
    // A wrong type on ServerBindings has its own context, unlike the generic read context of the
    // other two.
    ExpectWin32Failure([&] { accessor.GetServerBindings(); }, ERROR_INVALID_DATA,
                       "Data type of 'ServerBindings' value is unexpected");

    // Port text must be plain decimal digits within 16 bits. A letter, 70000, a sign, a leading
    // space and a number that overflows 32 bits are all refused.
    for (const char* port : {"80a", "70000", "-1", " 80", "99999999999"}) {
        SetText("ServerPort", port);
        ExpectWin32Failure([&] { accessor.GetServerPort(false); }, ERROR_INVALID_DATA,
                           "Cannot read configuration parameter 'ServerPort' from registry");
    }
    // Empty text reads as port 0, and leading zeros are accepted: "00443" reads as 443.
    SetText("ServerPort", "");
    EXPECT_EQ(accessor.GetServerPort(false), 0u);
    SetText("SSLServerPort", "00443");
    EXPECT_EQ(accessor.GetServerPort(true), 443u);
    // The setter refuses 65536 before writing, so the stored "00443" survives.
    ExpectWin32Failure([&] { accessor.SetServerPort(true, 65536); }, ERROR_INVALID_PARAMETER, "Cannot write registry value");
    EXPECT_EQ(StoredText("SSLServerPort"), "00443");

    SetNumber("SSLCompatibilityLevel", 2);
    EXPECT_EQ(accessor.GetSSLCompatibilityLevel(), 2u);
    // Level 2 reads back, but a stored 3 raises a SimpleException whose message quotes the value.
    SetNumber("SSLCompatibilityLevel", 3);
    try {
        accessor.GetSSLCompatibilityLevel();
        ADD_FAILURE();
    } catch (const SimpleException& e) {
        EXPECT_EQ(e.GetMessage(),
                  "Cannot read configuration parameter 'SSLCompatibilityLevel' from registry: unexpected value '3'.");
    }
    SetNumber("SSLCompatibilityLevel", 1);
    // The setter refuses 3 as well and leaves the stored 1 in place.
    ExpectWin32Failure([&] { accessor.SetSSLCompatibilityLevel(3); }, ERROR_INVALID_PARAMETER, "Cannot write registry value");
    EXPECT_EQ(StoredNumber("SSLCompatibilityLevel"), 1u);

    // Text that is not valid hex raises a ComposedException, whose message puts the read context
    // and the decode failure on separate lines joined by CRLF.
    SetText("HalyxCertificate", "30 8z");
    try {
        accessor.GetHalyxCertificate();
        ADD_FAILURE();
    } catch (const ComposedException& e) {
        EXPECT_TRUE(e.GetMessage().starts_with("Cannot read configuration parameter 'HalyxCertificate' from registry.\r\n"
                                               "Cannot decode data"))
            << e.GetMessage();
    }
    // Empty certificate text reads as no certificate, not as an empty one.
    SetText("HalyxCertificate", "");
    EXPECT_FALSE(accessor.GetHalyxCertificate().has_value());
}

// A hive file of 4096 'x' bytes cannot be opened. The getter reports ERROR_BADDB instead of
// falling back to its empty default.
TEST_F(ServerSettings, ACorruptHiveIsAnOpenFailureNotADefault) {
    std::filesystem::create_directories(platform::registry::HiveFile(Hive::LocalMachine).parent_path());
    std::ofstream(platform::registry::HiveFile(Hive::LocalMachine)) << std::string(4096, 'x');
    ExpectWin32Failure([&] { accessor.GetInstallDir(); }, ERROR_BADDB, std::string("Cannot open registry key ") + kKeyText);
}

// Three values are saved to a journal, changed, and then restored: one text value, one stored with
// an unexpected type, and one absent.
TEST_F(ServerSettings, JournalRestoresSavedValuesWithTheirTypes) {
    CreateKey();
    accessor.SetDefaultBackupDir("C:\\Backups");
    const ByteBlock odd{1, 2, 3};
    // HalyxAdminSD is stored as REG_BINARY, while its setter writes text. Restoring must bring
    // back the saved type, not the setter's.
    EXPECT_EQ(CreateKey().SetValue("HalyxAdminSD", REG_BINARY, odd), ERROR_SUCCESS);
    // HalyxReplicationPartnersSID is absent.
    const JournaledValue all[] = {JournaledValue::DefaultBackupDir, JournaledValue::HalyxAdminSD,
                                  JournaledValue::HalyxReplicationPartnersSID};
    const auto path = root.path() / "values.journal";
    {
        // The inner scope ends the writing journal before the file is opened for reading.
        auto journal = RegistryJournal::Create(path);
        for (const auto value : all) accessor.SaveToJournal(value, journal);
    }

    accessor.SetDefaultBackupDir("D:\\Elsewhere");
    accessor.SetHalyxAdminSD("O:BA");
    // This creates the value that was absent when the journal was saved, so restoring must delete
    // it.
    accessor.SetHalyxReplicationPartnersSID("S-1-22-2-1000");

    auto journal = RegistryJournal::Open(path);
    // The array overload restores the values in the order they were saved, consuming one record
    // each.
    accessor.RestoreFromJournal(all, journal);
    EXPECT_EQ(journal.Remaining(), 0u);
    EXPECT_EQ(accessor.GetDefaultBackupDir(), "C:\\Backups");
    EXPECT_EQ(Stored("HalyxAdminSD").type, REG_BINARY);
    EXPECT_EQ(Stored("HalyxAdminSD").data, odd);
    EXPECT_FALSE(Exists("HalyxReplicationPartnersSID"));

    // One at a time, and an absent value restores fine when it is already gone.
    auto again = RegistryJournal::Open(path);
    // The single-value overload reads the next record. The absent value then restores without
    // error even though the value is already gone.
    accessor.SetDefaultBackupDir("E:\\");
    accessor.RestoreFromJournal(JournaledValue::DefaultBackupDir, again);
    EXPECT_EQ(accessor.GetDefaultBackupDir(), "C:\\Backups");
    accessor.RestoreFromJournal(JournaledValue::HalyxAdminSD, again);
    accessor.RestoreFromJournal(JournaledValue::HalyxReplicationPartnersSID, again);
    EXPECT_EQ(again.Remaining(), 0u);
}

// The journal holds one value but two are requested. The restore fails on the missing record with
// the journal's end-of-file HRESULT.
TEST_F(ServerSettings, JournalShortOfValuesRestoresNothing) {
    CreateKey();
    accessor.SetDefaultBackupDir("C:\\Saved");
    const auto path = root.path() / "short.journal";
    {
        auto journal = RegistryJournal::Create(path);
        accessor.SaveToJournal(JournaledValue::DefaultBackupDir, journal);
    }
    accessor.SetDefaultBackupDir("C:\\Current");

    auto journal = RegistryJournal::Open(path);
    const JournaledValue both[] = {JournaledValue::DefaultBackupDir, JournaledValue::HalyxAdminSD};
    try {
        accessor.RestoreFromJournal(both, journal);
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), HResult(0x80070026));
        EXPECT_EQ(e.GetContext(), "Cannot read journal file");
    }
    // The first value was not applied either, and the journal still has its one record left.
    // Nothing is restored unless every record is present.
    EXPECT_EQ(accessor.GetDefaultBackupDir(), "C:\\Current");
    EXPECT_EQ(journal.Remaining(), 1u);

    // A default-constructed journal is not open, and restoring from it fails with Win32 code 38
    // and the read context.
    RegistryJournal closed;
    ExpectWin32Failure([&] { accessor.RestoreFromJournal(JournaledValue::DefaultBackupDir, closed); }, 38,
                       "Cannot read journal file");
}

TEST_F(ServerSettings, RestoringIntoAMissingKeyFailsAndKeepsTheJournalPlace) {
    const auto path = root.path() / "j";
    {
        auto journal = RegistryJournal::Create(path);
        // A present REG_SZ holding "x" in UTF-16 with its terminator, followed by an absent value.
        journal.Write({true, REG_SZ, {'x', 0, 0, 0}});
        journal.Write({});
    }
    auto journal = RegistryJournal::Open(path);
    // Restoring "absent" into a missing key is nothing to do; setting needs the key.
    ExpectWin32Failure([&] { accessor.RestoreFromJournal(JournaledValue::DefaultBackupDir, journal); },
                       ERROR_FILE_NOT_FOUND, std::string("Cannot open registry key ") + kKeyText);
    // The failed restore consumed no record, so both records are still unread.
    EXPECT_EQ(journal.Remaining(), 2u);
    // Skip passes over the present value. Restoring the absent value into the missing key then
    // succeeds and uses up the journal.
    journal.Skip();
    accessor.RestoreFromJournal(JournaledValue::DefaultBackupDir, journal);
    EXPECT_EQ(journal.Remaining(), 0u);
}

// IsServerEdition looks at the given root folder. An empty tree counts as the server edition, and
// a display-manager.service link under etc/systemd/system makes it false.
TEST(ServerEdition, IsEveryInstallationWithoutADisplayManager) {
    testing_support::TempDir tree;
    EXPECT_TRUE(IsServerEdition(tree.path()));
    std::filesystem::create_directories(tree.path() / "etc/systemd/system");
    std::filesystem::create_symlink("/lib/systemd/system/some-dm.service",
                                    tree.path() / "etc/systemd/system/display-manager.service");
    EXPECT_FALSE(IsServerEdition(tree.path()));
}
