/*
 * Tests the per-user registry settings in the current-user hive. The recently used servers are
 * stored as one QWORD timestamp value per server, the recently used Halyx servers as one
 * multi-string, and DisableUpdateCheck as a DWORD switch. Each test expects to start with nothing
 * stored, and one test overwrites the hive file to force open failures.
 */
#include "manager/client/user_settings.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "platform/registry/locations.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

// Key that holds one value per recorded server; the open-failure message below names this same
// path.
constexpr const char* kRecentKey = "Software\\Tessaro\\Tessaro Server\\RecentlyUsedServers";

class UserSettings : public ::testing::Test {
protected:
    testing_support::TempRoot root;

    // Opens the key for read and write, creating it when absent. A failure is recorded as a test
    // failure, but the unopened key is still returned.
    static Key CreateKey(const char* path) {
        Key key;
        EXPECT_EQ(Key::Create(Hive::CurrentUser, path, Access::ReadWrite, key), ERROR_SUCCESS);
        return key;
    }
    // Reads the raw multi-string value rather than calling ListRecentHalyxServers, so the test
    // sees exactly what was written.
    static std::vector<std::string> StoredHalyxList() {
        std::vector<std::string> list;
        EXPECT_EQ(CreateKey(kUserSettingsKeyPath).GetMultiString("RecentHalyxServers", list), ERROR_SUCCESS);
        return list;
    }
};

} // namespace

TEST_F(UserSettings, RecentServersKeepOneEntryPerServerNewestFirst) {
    EXPECT_TRUE(ListRecentServers().empty());

    RecordRecentServer("alpha", FILETIME{100});
    RecordRecentServer("beta", FILETIME{200});
    // Recording alpha again replaces its timestamp with 300 instead of adding a second entry.
    RecordRecentServer("alpha", FILETIME{300});
    RecordRecentServer("GAMMA", FILETIME{150});
    // Names match case-insensitively, so gamma at 250 overwrites GAMMA at 150 but the first
    // spelling stays as the listed name. The list is then ordered by time: 300, 250, 200.
    RecordRecentServer("gamma", FILETIME{250});
    EXPECT_EQ(ListRecentServers(), (std::vector<RecentServer>{{"alpha", FILETIME{300}},
                                                               {"GAMMA", FILETIME{250}},
                                                               {"beta", FILETIME{200}}}));
    std::vector<platform::registry::Value> values;
    ASSERT_EQ(CreateKey(kRecentKey).Values(values), ERROR_SUCCESS);
    EXPECT_EQ(values.size(), 3u);
    // Each server is stored as a REG_QWORD holding its timestamp.
    EXPECT_EQ(values[0].type, REG_QWORD);

    // Values the console did not write in its own form are not servers.
    const Key key = CreateKey(kRecentKey);
    EXPECT_EQ(key.SetString("typed-by-hand", "yesterday"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDword("dword", 999), ERROR_SUCCESS);
    const std::uint8_t shortQword[] = {1, 2, 3};
    // A three-byte REG_QWORD has the right type but not eight bytes, so it is skipped just like
    // the string and DWORD values.
    EXPECT_EQ(key.SetValue("short", REG_QWORD, shortQword), ERROR_SUCCESS);
    EXPECT_EQ(ListRecentServers().size(), 3u);
}

TEST_F(UserSettings, RecordingRefusesAnEmptyNameAndReportsOpenFailures) {
    try {
        // An empty value name is refused with ERROR_INVALID_NAME, converted to an HRESULT, under
        // the write context.
        RecordRecentServer("", FILETIME{1});
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot write registry value");
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_NAME));
    }

    std::filesystem::create_directories(platform::registry::HiveFile(Hive::CurrentUser).parent_path());
    // Replacing the hive file with 4096 bytes of filler makes every later open of the current-user
    // hive fail.
    std::ofstream(platform::registry::HiveFile(Hive::CurrentUser)) << std::string(4096, 'x');
    try {
        ListRecentServers();
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        // The context names the full key path with the HKEY_CURRENT_USER prefix.
        EXPECT_EQ(e.GetContext(),
                  "Cannot open registry key HKEY_CURRENT_USER\\Software\\Tessaro\\Tessaro Server\\RecentlyUsedServers");
    }
    try {
        IsUpdateCheckDisabled();
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot open registry key HKEY_CURRENT_USER\\Software\\Tessaro\\Tessaro Server");
    }
    // Unlike the other readers, the Halyx list calls swallow the open failure: listing reads as
    // empty and adding does nothing.
    EXPECT_TRUE(ListRecentHalyxServers().empty());
    AddRecentHalyxServer("master"); // ignored, and does not throw
}

TEST_F(UserSettings, RecentHalyxServersMoveAnEqualNameToTheEnd) {
    EXPECT_TRUE(ListRecentHalyxServers().empty());
    AddRecentHalyxServer("server1"); // creates the key of a new user
    AddRecentHalyxServer("other");
    EXPECT_EQ(ListRecentHalyxServers(), (std::vector<std::string>{"server1", "other"}));
    // SERVER1 matches server1 case-insensitively, so the old entry is removed and the new spelling
    // goes to the end.
    AddRecentHalyxServer("SERVER1");
    EXPECT_EQ(ListRecentHalyxServers(), (std::vector<std::string>{"other", "SERVER1"}));
    AddRecentHalyxServer("Überhost");
    // Case folding reaches non-ASCII letters, so überhost replaces Überhost; the empty name that
    // follows is dropped rather than stored.
    AddRecentHalyxServer("überhost");
    AddRecentHalyxServer("");
    EXPECT_EQ(StoredHalyxList(), (std::vector<std::string>{"other", "SERVER1", "überhost"}));
}

TEST_F(UserSettings, AHalyxListOfAnotherTypeIsNeitherListedNorOverwritten) {
    // A plain string under the list's value name is not read as a one-item list.
    EXPECT_EQ(CreateKey(kUserSettingsKeyPath).SetString("RecentHalyxServers", "master"), ERROR_SUCCESS);
    EXPECT_TRUE(ListRecentHalyxServers().empty());
    // Adding must leave the string-typed value untouched rather than replace it with a
    // multi-string.
    AddRecentHalyxServer("other");
    std::string text;
    EXPECT_EQ(CreateKey(kUserSettingsKeyPath).GetString("RecentHalyxServers", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "master");
}

TEST_F(UserSettings, UpdateCheckSwitch) {
    // Both a missing key and a key without the value mean the check stays enabled.
    EXPECT_FALSE(IsUpdateCheckDisabled());
    const Key key = CreateKey(kUserSettingsKeyPath);
    EXPECT_FALSE(IsUpdateCheckDisabled());
    // Any nonzero DWORD disables the check, up to the largest 32-bit value.
    const std::pair<std::uint32_t, bool> cases[] = {{0, false}, {1, true}, {0xFFFFFFFF, true}};
    for (const auto& [stored, disabled] : cases) {
        EXPECT_EQ(key.SetDword("DisableUpdateCheck", stored), ERROR_SUCCESS);
        EXPECT_EQ(IsUpdateCheckDisabled(), disabled) << stored;
    }
    // A string under this name is a type error, not text to parse, and raises ERROR_INVALID_DATA
    // as an HRESULT.
    EXPECT_EQ(key.SetString("DisableUpdateCheck", "1"), ERROR_SUCCESS);
    try {
        IsUpdateCheckDisabled();
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_DATA));
        EXPECT_EQ(e.GetContext(), "Cannot read configuration parameter 'DisableUpdateCheck' from registry");
    }
}
