// Replication seeds exported by the real provider: the exported folder is a ready slave of the
// master, and refused or cancelled exports leave nothing anywhere.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/replication/master_address.h"
#include "provider/replication/replication_access.h"
#include "provider/replication/slave_connection.h"
#include "provider/svn/repository.h"
#include "provider/web/web_settings.h"
#include "tests/provider/backup_fixture.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

class Seeds : public testing::Test {
protected:
    // Builds a test-mode provider under a fresh temp root, connects to it in process, and derives
    // the layout from that same root, so the paths the test inspects are the ones the provider
    // writes. The Seeds folder is created up front so that destinations under it have an existing
    // parent, while "C:\\Missing" is never created.
    Seeds() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        layout_ = provider::Layout(options.root);
        fs::create_directories(SeedsFolder());
    }

    // Object path that selects one repository instance by its key. The name is spliced in as it
    // is, so the names used here contain no double quote.
    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }
    // Destinations written as "C:\\Seeds\\..." are expected to land in this folder, as the first
    // test checks by looking at SeedsFolder() / "master-seed".
    fs::path SeedsFolder() const { return layout_.defaultDrive / "Seeds"; }
    fs::path Folder(const std::string& name) const { return layout_.repositories / name; }

    // Creates the repository through the named method, either the plain kind or the master kind,
    // and then gives it history by piping a dump file into svnadmin load. ASSERT_EQ inside a void
    // helper returns only from the helper, so the calling test keeps running after a failed load.
    void Create(const char* method, const std::string& name, const std::string& dump) {
        Object in = services_->GetClass("Tessaro_Repository")->GetMethod(method).SpawnInParameters();
        in.Put("Name", Value::String(name));
        services_->ExecMethod("Tessaro_Repository", method, in, {});
        const fs::path file = temp_.write(name + ".dump", dump);
        const Output load = Shell("svnadmin load -q --no-flush-to-disk " + Quote(Folder(name).string()) + " < " + Quote(file.string()));
        ASSERT_EQ(load.status, 0) << load.text;
    }
    // Spawns the ExportReplicationSeed inputs with only the destination set. The repository being
    // exported comes from the object path that goes with the call.
    Object SeedIn(const std::string& destination) {
        Object in = services_->GetClass("Tessaro_Repository")->GetMethod("ExportReplicationSeed").SpawnInParameters();
        in.Put("DestinationPath", Value::String(destination));
        return in;
    }
    void Export(const std::string& name, const std::string& destination) {
        services_->ExecMethod(PathOf(name), "ExportReplicationSeed", SeedIn(destination), {});
    }
    // Lists a folder's entry names, sorted so that comparisons do not depend on directory order.
    // Dot-named entries are listed too, which is what lets the tests show that nothing was left
    // behind.
    static std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs svnlook, records a failure on a nonzero status, and cuts trailing newlines so the
    // result compares to a bare value: "12\n" becomes "12". For output made only of newlines,
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
    static std::string Look(const std::string& arguments) {
        const Output output = Shell("svnlook " + arguments);
        EXPECT_EQ(output.status, 0) << output.text;
        return output.text.substr(0, output.text.find_last_not_of('\n') + 1);
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    provider::RootLayout layout_;
};

TEST_F(Seeds, AreSlavesOfTheMasterAtItsYoungestRevision) {
    // The master gets 12 revisions, so both the seed's youngest revision and its last merged
    // revision are expected to be 12.
    Create("CreateHalyxMaster", "master", GeneratedDump(12));
    const Object master = services_->GetInstance(PathOf("master"));
    Export("master", "C:\\Seeds\\master-seed");

    const fs::path seed = SeedsFolder() / "master-seed";
    const std::string seedArg = Quote(seed.string());
    // The seed carries the master's UUID and the svnsync revision-0 properties, so a sync can go
    // on from revision 12 instead of replaying history.
    EXPECT_EQ(Look("uuid " + seedArg), master.Get("UUID").GetString());
    EXPECT_EQ(Look("youngest " + seedArg), "12");
    EXPECT_EQ(Look("propget --revprop -r 0 " + seedArg + " svn:sync-last-merged-rev"), "12");
    EXPECT_EQ(Look("propget --revprop -r 0 " + seedArg + " svn:sync-from-uuid"), master.Get("UUID").GetString());
    // The expected sync URL comes from the web server name, with the replication listener port
    // appended only when it differs from the default port. ParseMasterServer then turns that into
    // the URL for the repository "master".
    std::string server = provider::ReadWebSettings().serverName;
    if (provider::replication::ListenerPort() != provider::replication::kDefaultReplicationPort) {
        server += ":" + std::to_string(provider::replication::ListenerPort());
    }
    EXPECT_EQ(Look("propget --revprop -r 0 " + seedArg + " svn:sync-from-url"),
              provider::replication::ParseMasterServer(server)->SyncUrl("master"));
    // Only the pre-revprop-change hook is in the seed's hooks folder.
    EXPECT_EQ(Entries(seed / "hooks"), std::vector<std::string>{"pre-revprop-change"});
    EXPECT_EQ(provider::svn::ReadFsfsFacts(seed)->role, provider::svn::Role::Slave);

    // Fields not set here keep SlaveConnection's defaults, so the connection read from the seed
    // must also match those defaults.
    provider::replication::SlaveConnection expected;
    expected.masterServer = server;
    expected.masterRepository = "master";
    expected.masterUuid = master.Get("UUID").GetString();
    expected.masterWriteUrl = master.Get("URL").GetString();
    EXPECT_EQ(provider::replication::ReadSlaveConnection(seed), expected);
    // The same history: the master's dump and the seed's agree from revision 1 on.
    EXPECT_EQ(Shell("svnadmin dump -q -r 1:12 " + seedArg).text,
              Shell("svnadmin dump -q -r 1:12 " + Quote(Folder("master").string())).text);
    // The export adds no repository to the root and puts nothing in Seeds besides the seed folder
    // itself.
    EXPECT_EQ(Entries(layout_.repositories), std::vector<std::string>{"master"});
    EXPECT_EQ(Entries(SeedsFolder()), std::vector<std::string>{"master-seed"});
}

TEST_F(Seeds, RefusedExportsLeaveNothing) {
    Create("CreateHalyxMaster", "master", GeneratedDump(3));
    Create("Create", "plain", GeneratedDump(3));
    // The "taken" folder makes that destination collide. The directory link lets a path reach the
    // repositories root through a link.
    fs::create_directory(SeedsFolder() / "taken");
    fs::create_directory_symlink(layout_.repositories, layout_.defaultDrive / "Shortcut");
    struct Case {
        const char* repository;
        const char* destination;
        HRESULT code;
    };
    // Each case is one refusal: a source that is not a master, an existing destination, a missing
    // parent, a destination directly in the repositories root, one inside a repository, one
    // reached via "..", one reached via the link, a control character, a relative path, a drive
    // root, and a network share.
    const std::vector<Case> cases = {
        {"plain", "C:\\Seeds\\s", WBEM_E_INVALID_OPERATION},
        {"master", "C:\\Seeds\\taken", WBEM_E_ALREADY_EXISTS},
        {"master", "C:\\Missing\\s", WBEM_E_NOT_FOUND},
        {"master", "C:\\Repositories\\s", WBEM_E_INVALID_PARAMETER},
        {"master", "C:\\Repositories\\master\\db\\s", WBEM_E_INVALID_PARAMETER},
        {"master", "C:\\Seeds\\..\\Repositories\\s", WBEM_E_INVALID_PARAMETER},
        {"master", "C:\\Shortcut\\s", WBEM_E_INVALID_PARAMETER},
        {"master", "C:\\Seeds\\bad\x01name", WBEM_E_INVALID_PARAMETER},
        {"master", "Seeds\\s", WBEM_E_INVALID_PARAMETER},
        {"master", "C:\\", WBEM_E_INVALID_PARAMETER},
        {"master", "\\\\fileserver\\share\\s", WBEM_E_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Streaming the destination names the case that failed.
        EXPECT_EQ(CodeOf([&] { Export(c.repository, c.destination); }), c.code) << c.destination;
    }
    // Only the pre-made "taken" folder remains, so no refused export left a partial seed, and the
    // root still holds just its two repositories.
    EXPECT_EQ(Entries(SeedsFolder()), std::vector<std::string>{"taken"});
    EXPECT_EQ(Entries(layout_.repositories), (std::vector<std::string>{"master", "plain"}));
}

// Cancelled as soon as it reports its first step: many empty revisions copy slowly enough for
// the cancellation to arrive before the seed is in place.
TEST_F(Seeds, CancelledExportLeavesNothing) {
    // Builds a dump of 2000 revisions, each carrying only an empty property block. "PROPS-END\n"
    // is 10 bytes, which matches both length headers. The load stays small, yet the export has
    // many revisions to copy.
    std::string dump = "SVN-fs-dump-format-version: 2\n\n";
    for (int revision = 1; revision <= 2000; ++revision) {
        dump += "Revision-number: " + std::to_string(revision) +
                "\nProp-content-length: 10\nContent-length: 10\n\nPROPS-END\n\n";
    }
    Create("CreateHalyxMaster", "master", dump);
    // This activity id, passed with the async call, is what GetStatus and Cancel use to find the
    // running export.
    const std::string id = "{3A7C2E10-4444-4B5C-8D6E-000000000001}";
    auto call = services_->ExecMethodAsync(PathOf("master"), "ExportReplicationSeed", SeedIn("C:\\Seeds\\s"),
                                           {{"ActivityId", id}});
    Object status = services_->GetClass("Tessaro_Activity")->GetMethod("GetStatus").SpawnInParameters();
    status.Put("Id", Value::String(id));
    std::string text;
    // Polls up to 5000 times, about 1 ms apart, until the activity reports a StatusDescription. A
    // null return value or a null description keeps the loop going.
    for (int i = 0; i < 5000 && text.empty(); ++i) {
        const Value value = services_->ExecMethod("Tessaro_Activity", "GetStatus", status, {}).Get("ReturnValue");
        if (!value.IsNull() && !value.GetObject().IsNull("StatusDescription")) {
            text = value.GetObject().Get("StatusDescription").GetString();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without a reported step, the export may have finished or never started, and cancelling it
    // would prove nothing.
    ASSERT_FALSE(text.empty());
    Object cancel = services_->GetClass("Tessaro_Activity")->GetMethod("Cancel").SpawnInParameters();
    cancel.Put("Id", Value::String(id));
    services_->ExecMethod("Tessaro_Activity", "Cancel", cancel, {});
    // Waits up to 60 seconds for the export to end. Result then throws the call's failure, which
    // is expected to be the cancellation code.
    ASSERT_TRUE(call->Wait(std::chrono::seconds(60)));
    EXPECT_EQ(CodeOf([&] { call->Result(); }), WBEM_E_CALL_CANCELLED);
    // After cancellation nothing is left in Seeds, and the root still holds only the master.
    EXPECT_TRUE(Entries(SeedsFolder()).empty());
    EXPECT_EQ(Entries(layout_.repositories), std::vector<std::string>{"master"});
}

} // namespace
} // namespace provider_test
