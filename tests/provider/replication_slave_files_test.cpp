// A slave's files: its connection in the role file, what making a folder a slave leaves in it
// (checked with the Subversion programs), re-pointing it, and listing the slaves of a root.

#include "provider/replication/slave_connection.h"
#include "provider/replication/slave_repository.h"
#include "provider/svn/repository.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;

// Reference connection with every string field set and mutual on, while auth keeps its default.
// The tests compare what they read back against a fresh copy of it.
replication::SlaveConnection Connection() {
    replication::SlaveConnection connection;
    connection.masterServer = "master.example.com:4490";
    connection.masterRepository = "project";
    connection.masterUuid = "1b5f7f25-6a2c-4b5e-9a4e-2f9b1c7d8e01";
    connection.masterWriteUrl = "https://master.example.com/svn/project";
    connection.mutual = true;
    return connection;
}

// Reads a whole file into a string. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns svnlook's output untrimmed. That is why uuid results are compared with a trailing "\n"
// and propget values are compared bare.
std::string Svnlook(const std::string& command, const fs::path& repository, const std::string& argument = "") {
    const Output output = Shell("svnlook " + command + " " + Quote(repository.string()) + " " + argument);
    EXPECT_EQ(output.status, 0) << output.text;
    return output.text;
}

class SlaveFiles : public testing::Test {
protected:
    // Creates a new repository in its own folder under the temp directory and returns that folder.
    fs::path Repository(const std::string& name) {
        const fs::path folder = temp_.path() / name;
        provider::svn::CreateRepository(folder);
        return folder;
    }
    // Overwrites the role file with raw text, so hand-made contents can be fed to
    // ReadSlaveConnection.
    void WriteRole(const fs::path& repository, const std::string& text) {
        std::ofstream(provider::svn::RoleFile(repository), std::ios::trunc) << text;
    }
    testing_support::TempDir temp_;
};

TEST_F(SlaveFiles, ConnectionRoundTripsThroughTheRoleFile) {
    const fs::path repository = Repository("slave");
    // Writes both mutual settings over the same file in turn, each with its matching auth kind.
    // Each read must equal exactly what was just written, so the second write fully replaces the
    // first.
    for (const bool mutual : {false, true}) {
        replication::SlaveConnection connection = Connection();
        connection.mutual = mutual;
        connection.auth = mutual ? replication::AuthKind::Certificate : replication::AuthKind::Windows;
        replication::WriteSlaveConnection(repository, connection);
        EXPECT_EQ(replication::ReadSlaveConnection(repository), connection);
    }
    // The role file still says what the repository is, for everything that reads only its role.
    EXPECT_EQ(provider::svn::ReadFsfsFacts(repository)->role, provider::svn::Role::Slave);
    // The role file is left with mode 0644, whatever the process umask adds.
    EXPECT_EQ((fs::status(provider::svn::RoleFile(repository)).permissions() & fs::perms::all), fs::perms(0644));
}

TEST_F(SlaveFiles, MalformedConnectionsReadAsNone) {
    const fs::path repository = Repository("slave");
    // The three required keys, each with a non-empty value.
    const std::string good = "master-server=m\nmaster-repository=r\nmaster-uuid=u\n";
    // Only the first case reads back. The first line must be "slave", while CRLF endings, blank
    // lines and unknown keys are tolerated. A missing or empty required key, a line without '=',
    // an unknown auth value, or a mutual value other than 0 or 1 makes the whole file read as
    // none.
    const struct {
        const char* what;
        std::string text;
        bool readable;
    } cases[] = {
        {"complete, with unknown keys and CRLF", "slave\r\n" + good + "future-key=1\r\n\n", true},
        {"a master", "master\n" + good, false},
        {"only the role", "slave\n", false},
        {"no uuid", "slave\nmaster-server=m\nmaster-repository=r\n", false},
        {"empty server", "slave\nmaster-server=\nmaster-repository=r\nmaster-uuid=u\n", false},
        {"line without =", "slave\n" + good + "garbage\n", false},
        {"unknown authentication", "slave\n" + good + "auth=kerberos\n", false},
        {"mutual not 0 or 1", "slave\n" + good + "mutual=yes\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRole(repository, c.text);
        EXPECT_EQ(replication::ReadSlaveConnection(repository).has_value(), c.readable);
    }
    // A link in the role file's place is not followed.
    fs::remove(provider::svn::RoleFile(repository));
    const fs::path elsewhere = temp_.write("elsewhere", "slave\n" + good);
    fs::create_symlink(elsewhere, provider::svn::RoleFile(repository));
    EXPECT_FALSE(replication::ReadSlaveConnection(repository));
    EXPECT_FALSE(replication::ReadSlaveConnection(temp_.path() / "missing"));
}

TEST_F(SlaveFiles, ValuesThatCannotBeReadBackAreRefusedAndTheFileKept) {
    const fs::path repository = Repository("slave");
    replication::WriteSlaveConnection(repository, Connection());
    const std::string before = ReadFile(provider::svn::RoleFile(repository));
    // Each change either puts a line break into a value or empties the UUID. A newline in
    // masterRepository, for example, would otherwise write a second master-server line into the
    // file.
    for (const auto& change : std::vector<std::function<void(replication::SlaveConnection&)>>{
             [](auto& c) { c.masterRepository = "project\nmaster-server=evil"; },
             [](auto& c) { c.masterWriteUrl = "https://m/\r"; },
             [](auto& c) { c.masterUuid.clear(); },
         }) {
        replication::SlaveConnection connection = Connection();
        change(connection);
        EXPECT_EQ(CodeOf([&] { replication::WriteSlaveConnection(repository, connection); }), WBEM_E_INVALID_PARAMETER);
    }
    // The role file is byte-for-byte the same afterwards, so a refused write leaves the earlier
    // connection in place.
    EXPECT_EQ(ReadFile(provider::svn::RoleFile(repository)), before);
    // A repository folder that does not exist makes the write fail instead of being created.
    EXPECT_EQ(CodeOf([&] { replication::WriteSlaveConnection(temp_.path() / "missing", Connection()); }),
              WBEM_E_FAILED);
}

TEST_F(SlaveFiles, MakeSlaveSetsUuidRevisionZeroHooksAndConnection) {
    const fs::path repository = Repository("slave");
    // Two hooks are written before MakeSlave, and the hooks check below expects both to be gone.
    temp_.write("slave/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
    temp_.write("slave/hooks/post-commit", "#!/bin/sh\n");
    const std::string syncUrl = "https://master.example.com:4490/.halyx/sync/project";
    // The last argument is the revision the slave continues from. It is 0 here, matching the fresh
    // repository's youngest revision.
    replication::MakeSlave(repository, Connection(), syncUrl, 0);

    EXPECT_EQ(Svnlook("uuid", repository), Connection().masterUuid + "\n");
    const auto property = [&](const char* name) { return Svnlook("propget --revprop -r0", repository, name); };
    EXPECT_EQ(property("svn:sync-from-url"), syncUrl);
    EXPECT_EQ(property("svn:sync-from-uuid"), Connection().masterUuid);
    EXPECT_EQ(property("svn:sync-last-merged-rev"), "0");
    EXPECT_EQ(replication::ReadSlaveConnection(repository), Connection());

    std::vector<std::string> hooks;
    for (const auto& entry : fs::directory_iterator(repository / "hooks")) hooks.push_back(entry.path().filename());
    EXPECT_EQ(hooks, std::vector<std::string>{"pre-revprop-change"});
    // The hook left in place runs with no arguments and exits 0. svnadmin verify then confirms the
    // repository is still sound after its UUID and properties were changed.
    EXPECT_EQ(Shell(Quote((repository / "hooks" / "pre-revprop-change").string())).status, 0);
    EXPECT_EQ(Shell("svnadmin verify -q " + Quote(repository.string())).status, 0);
}

TEST_F(SlaveFiles, MakeSlaveRefusesToContinueFromAnotherRevision) {
    const fs::path repository = Repository("slave");
    // The fresh repository is at revision 0, so asking it to continue from 3 fails, and no
    // connection is written.
    EXPECT_EQ(CodeOf([&] { replication::MakeSlave(repository, Connection(), "https://m:1/.halyx/sync/p", 3); }),
              WBEM_E_FAILED);
    EXPECT_FALSE(replication::ReadSlaveConnection(repository));
}

TEST_F(SlaveFiles, RepointChangesTheSyncSourceAndTheConnection) {
    const fs::path repository = Repository("slave");
    // Makes the repository a slave first. RepointSlave then changes the server, the repository
    // name and mutual, but the UUID must stay the master's.
    replication::MakeSlave(repository, Connection(), "https://old:4489/.halyx/sync/project", 0);
    replication::SlaveConnection moved = Connection();
    moved.masterServer = "new-master";
    moved.masterRepository = "renamed";
    moved.mutual = false;
    replication::RepointSlave(repository, moved, "https://new-master:4489/.halyx/sync/renamed");
    EXPECT_EQ(replication::ReadSlaveConnection(repository), moved);
    EXPECT_EQ(Svnlook("propget --revprop -r0", repository, "svn:sync-from-url"),
              "https://new-master:4489/.halyx/sync/renamed");
    EXPECT_EQ(Svnlook("uuid", repository), Connection().masterUuid + "\n");
}

TEST_F(SlaveFiles, ListsTheSlavesOfARootByName) {
    // Six repositories are listed together with a link to alpha. Only alpha and zeta are expected,
    // in name order. The dot-named folder is left out despite its valid connection, the
    // master-role and role-only folders are left out, and the link does not appear as a second
    // alpha.
    for (const char* name : {"zeta", "alpha", "master", "plain", ".work", "broken"}) Repository(name);
    replication::WriteSlaveConnection(temp_.path() / "zeta", Connection());
    replication::WriteSlaveConnection(temp_.path() / "alpha", Connection());
    replication::WriteSlaveConnection(temp_.path() / ".work", Connection());
    WriteRole(temp_.path() / "master", "master\n");
    WriteRole(temp_.path() / "broken", "slave\n");
    fs::create_directory_symlink(temp_.path() / "alpha", temp_.path() / "link");
    const auto slaves = replication::ListSlaves(temp_.path());
    ASSERT_EQ(slaves.size(), 2u);
    EXPECT_EQ(slaves[0].name, "alpha");
    EXPECT_EQ(slaves[0].folder, temp_.path() / "alpha");
    EXPECT_EQ(slaves[1].name, "zeta");
    EXPECT_EQ(slaves[1].connection, Connection());
}

} // namespace
} // namespace provider_test
