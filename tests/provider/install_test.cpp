// Installation of a system root and the database under it.

#include "platform/registry/registry.h"
#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

// Checks that building a Provider on an empty root installs it, and that later starts on the same
// root keep what was recorded. Each test builds one or more Provider objects from the fixture's
// Options, lets them go out of scope, and then inspects the directories, the server configuration
// key in the registry and the database they left behind. ConfigurationValue reads one string from
// that key under the local machine hive. It returns the marker "<no key>" or "<no value>" instead
// of failing, so a missing entry shows up as a readable mismatch in EXPECT_EQ. A newer or corrupt
// database must make the Provider constructor throw ProviderError with a specific code.
std::string ConfigurationValue(const std::string& name) {
    Key key;
    if (Key::Open(Hive::LocalMachine, provider::kServerConfigurationKey, Access::Read, key) != ERROR_SUCCESS) return "<no key>";
    std::string value;
    if (key.GetString(name, value) != ERROR_SUCCESS) return "<no value>";
    return value;
}

// Each test gets a fresh TempRoot, and Options puts the root in a "root" folder inside it, so no
// test sees files made by another.
class Installation : public testing::Test {
protected:
    provider::ProviderOptions Options() const {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        // The installing user 4321 comes back below from Access().InstallingUser() and, as the
        // string "4321", from the database info table.
        options.installingUser = 4321;
        options.installDir = "/opt/tessaro/bin";
        return options;
    }

    testing_support::TempRoot temp_;
};

TEST_F(Installation, FirstStartInitialisesTheRoot) {
    const auto options = Options();
    {
        provider::Provider server(options);
        ASSERT_TRUE(server.Installed());
        EXPECT_EQ(server.Context()->Access().InstallingUser(), 4321u);
        EXPECT_TRUE(server.Context()->Access().Admins().empty());
        EXPECT_TRUE(server.Namespace("root\\Tessaro")->Schema().Find("Tessaro_Repository"));
        EXPECT_FALSE(server.Namespace("root\\Tessaro")->Schema().Find("Tessaro_Diagnostics"))
            << "the test-only classes exist only in test mode";
        // ROOT\cimv2 differs in letter case from root\CIMV2 used elsewhere, and the lookup must
        // still find it.
        EXPECT_TRUE(server.Namespace("ROOT\\cimv2"));
    }
    const provider::RootLayout layout = provider::Layout(options.root);
    EXPECT_TRUE(fs::is_directory(layout.repositories));
    EXPECT_TRUE(fs::is_directory(layout.runFolder));
    EXPECT_TRUE(fs::is_regular_file(layout.logFile));
    EXPECT_EQ(ConfigurationValue("InstallDir"), "/opt/tessaro/bin");
    // RepositoriesRoot and RepositoriesURLPrefix get fixed values on first start.
    // AnotherStartKeepsWhatExists overwrites RepositoriesRoot to show that a later start keeps the
    // value it finds.
    EXPECT_EQ(ConfigurationValue("RepositoriesRoot"), "C:\\Repositories");
    EXPECT_EQ(ConfigurationValue("RepositoriesURLPrefix"), "/svn");
    // Only the presence of ServerName is checked: "<no value>" would mean it was never written.
    EXPECT_NE(ConfigurationValue("ServerName"), "<no value>");

    auto database = provider::Database::Open(layout.database, false);
    // A freshly installed database is at the latest schema version, and its info table holds the
    // installing user as a decimal string and the server version.
    EXPECT_EQ(database->SchemaVersion(), provider::Database::LatestSchemaVersion());
    EXPECT_EQ(database->Info(provider::kInfoInstallingUser), "4321");
    EXPECT_EQ(database->Info(provider::kInfoInstalledVersion), provider::ServerVersion());
}

TEST_F(Installation, AnotherStartKeepsWhatExists) {
    auto options = Options();
    { provider::Provider first(options); }
    Key key;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, provider::kServerConfigurationKey, Access::Write, key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("RepositoriesRoot", "D:\\Elsewhere"), ERROR_SUCCESS);

    // A different installing user goes to the second start, and the check below shows that the one
    // recorded at install is kept.
    options.installingUser = 999;
    provider::Provider second(options);
    EXPECT_EQ(second.Context()->Access().InstallingUser(), 4321u) << "the installing user is recorded once";
    EXPECT_EQ(ConfigurationValue("RepositoriesRoot"), "D:\\Elsewhere");
}

TEST_F(Installation, RefusesADatabaseOfANewerVersion) {
    const auto options = Options();
    { provider::Provider first(options); }
    {
        auto database = provider::Database::Open(provider::Layout(options.root).database, false);
        database->Execute("PRAGMA user_version = 999;");
    }
    try {
        provider::Provider server(options);
        // Reached only if the constructor did not throw.
        FAIL() << "a newer database must not be used";
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.Code(), WBEM_E_INVALID_STREAM);
    }
}

TEST_F(Installation, CorruptDatabaseIsAClearError) {
    const auto options = Options();
    { provider::Provider first(options); }
    const fs::path database = provider::Layout(options.root).database;
    // SQLite's write-ahead log and shared-memory files are removed first, so nothing in them can
    // stand in for the main file that is overwritten next.
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");
    // root/provider.db is layout.database, because Options puts the root at temp_/root. The 8192
    // bytes of 'x' are not a valid SQLite file.
    temp_.write("root/provider.db", std::string(8192, 'x'));
    try {
        provider::Provider server(options);
        FAIL() << "a corrupt database must not be used";
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.Code(), WBEM_E_FAILED);
        // Besides the generic code, the error must carry a non-empty detail text.
        EXPECT_FALSE(error.Details().empty());
    }
}

TEST_F(Installation, TransactionsAreAllOrNothing) {
    fs::create_directories(temp_.path() / "db");
    // A database of its own in a new folder, not made by Provider. The server_admins table used
    // below must already exist in it.
    auto database = provider::Database::Open(temp_.path() / "db" / "state.db", true);
    // The first insert succeeds and the second fails on a missing table. Transaction must undo the
    // first insert and rethrow as ProviderError, which leaves zero rows.
    EXPECT_THROW(database->Transaction([&] {
        database->Execute("INSERT INTO server_admins (sid) VALUES (?);", {std::string("S-1-22-1-5")});
        database->Execute("INSERT INTO no_such_table VALUES (1);");
    }),
                 provider::ProviderError);
    EXPECT_EQ(database->Query("SELECT sid FROM server_admins;").size(), 0u);
    // The same insert in a transaction of its own commits. This shows that the empty table above
    // came from the rollback and not from a failing insert.
    database->Transaction([&] { database->Execute("INSERT INTO server_admins (sid) VALUES (?);", {std::string("S-1-22-1-5")}); });
    EXPECT_EQ(database->Query("SELECT sid FROM server_admins;").size(), 1u);
}

} // namespace
} // namespace provider_test
