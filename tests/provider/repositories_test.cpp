// Repositories through the real provider in this process, checked with the Subversion
// command-line programs.

#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"
#include "tests/provider/provider_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh fixture, so every test starts with its own provider over its own
// temporary root in test mode, and the Subversion tools look at the same folders the provider
// writes.
class Repositories : public testing::Test {
protected:
    // The provider must exist before the in-process locator can connect to it, and repositories_
    // is derived from the same root, so paths handed to svnlook and svnadmin are the provider's
    // own repository folders.
    Repositories() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        // services_ is the connection that every helper below goes through; the provider is
        // reached in this process, not through a separate service.
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        repositories_ = provider::Layout(options.root).repositories;
    }

    // Returns an empty in-parameters object for one method of the repository class; callers fill
    // it with Put before running the method.
    Object In(const std::string& method) {
        return services_->GetClass("Tessaro_Repository")->GetMethod(method).SpawnInParameters();
    }
    // Builds the instance path keyed by Name, for example "alpha" gives
    // Tessaro_Repository.Name="alpha". The name is inserted as given.
    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }

    // Create is run on the class path, not on an instance path, because the repository does not
    // exist yet.
    void Create(const std::string& name) {
        Object in = In("Create");
        in.Put("Name", Value::String(name));
        services_->ExecMethod("Tessaro_Repository", "Create", in, {});
    }
    // Folder changes run on the instance path of the named repository; the message becomes the
    // commit log message, as the svn log check in the first test shows.
    void Folders(const std::string& name, const char* method, std::vector<std::string> folders,
                 const std::string& message) {
        Object in = In(method);
        in.Put("Folders", Value::StringArray(std::move(folders)));
        in.Put("Message", Value::String(message));
        services_->ExecMethod(PathOf(name), method, in, {});
    }
    // Kind selects the hook script, for example 4 is pre-commit and 8 is start-commit in the tests
    // below. Text is only sent for SetHook; the out-parameters are returned so GetHook's
    // ReturnValue and Hook can be read.
    Object Hook(const std::string& name, const char* method, std::uint32_t kind, const char* text = nullptr) {
        Object in = In(method);
        in.Put("Kind", Value::UInt32(kind));
        if (text) in.Put("Hook", Value::String(text));
        return services_->ExecMethod(PathOf(name), method, in, {});
    }
    // A file URL for the svn client, pointing at the repository folder the provider manages.
    std::string Url(const std::string& name) const { return "file://" + (repositories_ / name).string(); }

    // The author expected in svn log: the provider's commits are recorded under the user running
    // this process, or the numeric uid when there is no passwd entry.
    static std::string CurrentUser() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry ? entry->pw_name : std::to_string(::getuid());
    }

    // temp_ is declared before server_, so it is built first and destroyed last: the provider is
    // torn down before its temporary root goes away.
    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    fs::path repositories_;
};

// Each successful folder call is one commit, so three calls leave revision 3 and a refused call
// commits nothing.
TEST_F(Repositories, FolderChangesAreCommitsByTheCallerSeenBySvn) {
    Create("alpha");
    Folders("alpha", "CreateFolders", {"trunk", "branches", "tags"}, "Initial structure.");
    // svnlook tree indents entries with spaces and marks folders with a trailing slash, so "
    // trunk/" matches the folder itself.
    Output tree = Shell("svnlook tree " + Quote((repositories_ / "alpha").string()));
    ASSERT_EQ(tree.status, 0) << tree.text;
    EXPECT_NE(tree.text.find(" trunk/"), std::string::npos) << tree.text;
    EXPECT_NE(tree.text.find(" branches/"), std::string::npos) << tree.text;
    EXPECT_NE(tree.text.find(" tags/"), std::string::npos) << tree.text;

    // Leading and trailing slashes are accepted; "/trunk/docs/api/" also creates the missing
    // "docs" parent in the same commit.
    Folders("alpha", "DeleteFolders", {"/tags"}, "No tags.");
    Folders("alpha", "CreateFolders", {"/trunk/docs/api/"}, "Nested, parents too.");
    const Output log = Shell("svn log --xml " + Quote(Url("alpha")));
    ASSERT_EQ(log.status, 0) << log.text;
    for (const char* message : {"Initial structure.", "No tags.", "Nested, parents too."}) {
        EXPECT_NE(log.text.find(std::string("<msg>") + message + "</msg>"), std::string::npos) << log.text;
    }
    // Three folder calls so far, so the newest revision is 3.
    EXPECT_NE(log.text.find("revision=\"3\""), std::string::npos);
    EXPECT_NE(log.text.find("<author>" + CurrentUser() + "</author>"), std::string::npos) << log.text;
    tree = Shell("svnlook tree " + Quote((repositories_ / "alpha").string()));
    EXPECT_EQ(tree.text.find("tags/"), std::string::npos) << tree.text;
    EXPECT_NE(tree.text.find("api/"), std::string::npos) << tree.text;

    // A change that cannot be made commits nothing.
    EXPECT_THROW(Folders("alpha", "CreateFolders", {"fresh", "trunk"}, "x"), CallFailure);
    EXPECT_THROW(Folders("alpha", "DeleteFolders", {"missing"}, "x"), CallFailure);
    // Still 3: neither the batch that includes the existing "trunk" nor the delete of a missing
    // folder added a revision, even partly.
    EXPECT_EQ(Shell("svnlook youngest " + Quote((repositories_ / "alpha").string())).text, "3\n");

    // Children and entries of the youngest revision: folders have Kind 1, files 0.
    ASSERT_EQ(Shell("svn import -q -m file " + Quote(temp_.write("f.txt", "x").string()) + " " +
                  Quote(Url("alpha") + "/trunk/readme.txt")).status, 0);
    // After the import, /trunk holds the folder "docs" from the nested create and the imported
    // file "readme.txt".
    Object in = In("GetChildren");
    in.Put("Path", Value::String("/trunk"));
    const Object out = services_->ExecMethod(PathOf("alpha"), "GetChildren", in, {});
    const auto& children = out.Get("Children").GetObjectArray();
    // Only direct children are listed: "api" lies under docs and is not counted. The test relies
    // on "docs" coming before "readme.txt".
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].Get("Path").GetString(), "/trunk/docs");
    EXPECT_EQ(children[0].Get("Name").GetString(), "docs");
    EXPECT_EQ(children[0].Get("ParentPath").GetString(), "/trunk");
    EXPECT_EQ(children[0].Get("Kind").GetUInt32(), 1u);
    EXPECT_EQ(children[1].Get("Name").GetString(), "readme.txt");
    EXPECT_EQ(children[1].Get("Kind").GetUInt32(), 0u);
    // Entries are keyed by repository name and path; the root "/" has no parent, so ParentPath is
    // NULL while Kind still says folder.
    const Object root = services_->GetInstance("Tessaro_RepositoryEntry.RepositoryName=\"alpha\",Path=\"/\"");
    EXPECT_TRUE(root.IsNull("ParentPath"));
    EXPECT_EQ(root.Get("Kind").GetUInt32(), 1u);
    // A path that does not exist in the youngest revision is an error, not an empty instance.
    EXPECT_THROW(services_->GetInstance("Tessaro_RepositoryEntry.RepositoryName=\"alpha\",Path=\"/nothing\""),
                 CallFailure);
}

// Each reported fact is compared with what svnlook, the db files or find say about the same
// folder.
TEST_F(Repositories, InstancesCarryTheFactsOfTheRealRepository) {
    Create("beta");
    // A plain folder with no repository in it is still enumerated, but its repository facts are
    // NULL.
    fs::create_directory(repositories_ / "plain");
    const auto list = services_->EnumerateInstances("Tessaro_Repository");
    ASSERT_EQ(list.size(), 2u);
    // The test relies on "beta" being listed before "plain".
    const Object& beta = list[0];
    const fs::path folder = repositories_ / "beta";
    EXPECT_EQ(beta.Get("Name").GetString(), "beta");
    EXPECT_EQ(beta.Get("Type").GetUInt32(), 0u);
    // The path is shown as the Windows-style path C:\Repositories\beta, while on disk the folder
    // lies under the root's drive_c folder.
    EXPECT_EQ(beta.Get("Path").GetString(), "C:\\Repositories\\beta");
    // svnlook ends its output with a newline, hence the appended "\n".
    EXPECT_EQ(beta.Get("UUID").GetString() + "\n", Shell("svnlook uuid " + Quote(folder.string())).text);
    const std::string format = ReadFile(folder / "db" / "format");
    // The format number is the first line of db/format.
    EXPECT_EQ(std::to_string(beta.Get("FormatNumber").GetUInt32()), format.substr(0, format.find('\n')));
    // A new repository at revision 0 fills one shard of 1000 and has nothing packed.
    EXPECT_EQ(beta.Get("ShardSize").GetUInt32(), 1000u);
    EXPECT_EQ(beta.Get("TotalShards").GetUInt32(), 1u);
    EXPECT_EQ(beta.Get("PackedShards").GetUInt32(), 0u);
    EXPECT_EQ(beta.Get("TotalRevisions").GetUInt32(), 0u);
    // LogAddressing follows whether db/format has an "addressing logical" line.
    EXPECT_EQ(beta.Get("LogAddressing").GetBoolean(), format.find("addressing logical") != std::string::npos);
    EXPECT_FALSE(beta.Get("CompressionType").GetString().empty());

    const Object& plain = list[1];
    EXPECT_EQ(plain.Get("Name").GetString(), "plain");
    for (const char* property : {"Type", "Path", "FormatNumber", "UUID", "ShardSize", "TotalRevisions"}) {
        EXPECT_TRUE(plain.IsNull(property)) << property;
    }
    EXPECT_TRUE(beta.Get("URL").GetString().ends_with("/beta")) << beta.Get("URL").GetString();

    // URLs follow the server settings; the default port is left out.
    using namespace platform::registry;
    // The provider reads the server settings when an instance is built, so each value written here
    // shows in the next GetInstance.
    Key key;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, provider::kServerConfigurationKey, Access::ReadWrite, key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("ServerName", "svn.example"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("UnsecurePort", 8080), ERROR_SUCCESS);
    // With ServerName set and UnsecurePort 8080, the URL is http with the port and /svn/ before
    // the repository name.
    EXPECT_EQ(services_->GetInstance(PathOf("beta")).Get("URL").GetString(), "http://svn.example:8080/svn/beta");
    // Switching to a secure connection on 443 gives https with no port, since 443 is the https
    // default; the entry of the root path carries the same URL.
    ASSERT_EQ(key.SetDword("UseSecureConnection", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("SecurePort", 443), ERROR_SUCCESS);
    EXPECT_EQ(
        services_->GetInstance("Tessaro_RepositoryEntry.RepositoryName=\"beta\",Path=\"/\"").Get("URL").GetString(),
        "https://svn.example/svn/beta");

    // The storage figures are those of the repository's files.
    auto sizing = services_->ExecMethodAsync(PathOf("beta"), "GetSize", std::nullopt,
                                             {{"ActivityId", "{0D9A1C2B-3E4F-4A5B-8C7D-9E0F1A2B3C4D}"}});
    // GetSize runs as an asynchronous call tagged with an ActivityId; the test waits up to 20
    // seconds.
    ASSERT_TRUE(sizing->Wait(std::chrono::seconds(20)));
    const Object size = sizing->Result();
    const std::string quoted = Quote(folder.string());
    EXPECT_EQ(std::to_string(size.Get("TotalFiles").GetUInt64()) + "\n",
              Shell("find " + quoted + " -type f | wc -l").text);
    // find also counts the repository folder itself, which TotalFolders leaves out, hence the +1.
    EXPECT_EQ(std::to_string(size.Get("TotalFolders").GetUInt64() + 1) + "\n",
              Shell("find " + quoted + " -type d | wc -l").text);
    // Size is the sum of the file sizes in bytes, the same figure awk totals from find's %s.
    EXPECT_EQ(std::to_string(size.Get("Size").GetUInt64()) + "\n",
              Shell("find " + quoted + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'").text);
    EXPECT_GE(size.Get("SizeOnDisk").GetUInt64(), 4096u);

    // An old format is upgraded in place and read back.
    const fs::path old = repositories_ / "old";
    // An old-format repository made by svnadmin is read as FormatNumber 4.
    ASSERT_EQ(Shell("svnadmin create --compatible-version 1.6 " + Quote(old.string())).status, 0);
    EXPECT_EQ(services_->GetInstance(PathOf("old")).Get("FormatNumber").GetUInt32(), 4u);
    // After Upgrade the old repository reports the same format as the freshly created beta, and
    // svnadmin still verifies it.
    services_->ExecMethod(PathOf("old"), "Upgrade", std::nullopt, {});
    EXPECT_EQ(services_->GetInstance(PathOf("old")).Get("FormatNumber").GetUInt32(),
              beta.Get("FormatNumber").GetUInt32());
    EXPECT_EQ(Shell("svnadmin verify -q " + Quote(old.string())).status, 0);

    // Instance methods need a readable repository.
    EXPECT_THROW(Folders("plain", "CreateFolders", {"trunk"}, "x"), CallFailure);
}

// The facts come from the repository's files as they stand: a hand-made layout shows the shard
// arithmetic, a linear one leaves the shard counts NULL, a damaged one is no repository.
TEST_F(Repositories, FactsFollowTheFilesOfTheRepository) {
    // One hand-written repository per case: the text of db/format, db/current and
    // db/min-unpacked-rev, the expected shard counts, where nullopt means NULL, and whether the
    // files form a readable repository at all.
    struct Case {
        const char* name;
        const char* format;
        const char* current;
        const char* minUnpacked;
        std::optional<std::uint32_t> totalShards, packedShards;
        bool readable;
    };
    // Sharded with 4 revisions per shard: current 9 means revisions 0 to 9, ten in all, so 3
    // shards; min-unpacked-rev 8 means revisions 0 to 7 are packed, so 2 shards. A non-numeric
    // format or shard size makes the repository unreadable.
    const Case cases[] = {
        {"sharded", "7\nlayout sharded 4\naddressing logical\n", "9\n", "8\n", 3u, 2u, true},
        {"linear", "6\nlayout linear\n", "5\n", "0\n", std::nullopt, std::nullopt, true},
        {"damaged", "seven\n", "5\n", "0\n", std::nullopt, std::nullopt, false},
        {"noshard", "8\nlayout sharded x\n", "5\n", "0\n", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // root/drive_c/Repositories is the same folder as repositories_, so the provider finds
        // these folders as repositories named after each case.
        const std::string base = "root/drive_c/Repositories/" + std::string(c.name) + "/";
        temp_.write(base + "format", "5\n");
        temp_.write(base + "db/fs-type", "fsfs\n");
        temp_.write(base + "db/format", c.format);
        temp_.write(base + "db/uuid", "0f1e2d3c-0000-4000-8000-000000000001\n");
        temp_.write(base + "db/current", c.current);
        temp_.write(base + "db/min-unpacked-rev", c.minUnpacked);
        // CompressionType is read from the deltification section of fsfs.conf.
        temp_.write(base + "db/fsfs.conf", "[deltification]\ncompression = zlib-3\n");
        const Object repository = services_->GetInstance(PathOf(c.name));
        // A repository that cannot be read is signalled by a NULL Type.
        EXPECT_EQ(repository.IsNull("Type"), !c.readable) << c.name;
        if (!c.readable) continue;
        EXPECT_EQ(repository.Get("UUID").GetString(), "0f1e2d3c-0000-4000-8000-000000000001");
        EXPECT_EQ(repository.Get("CompressionType").GetString(), "zlib-3");
        EXPECT_EQ(repository.IsNull("TotalShards"), !c.totalShards) << c.name;
        if (c.totalShards) {
            EXPECT_EQ(repository.Get("TotalShards").GetUInt32(), *c.totalShards) << c.name;
            EXPECT_EQ(repository.Get("PackedShards").GetUInt32(), *c.packedShards) << c.name;
            // Only the sharded case has an "addressing logical" line, and only it reaches this
            // check.
            EXPECT_TRUE(repository.Get("LogAddressing").GetBoolean());
        }
    }
}

TEST_F(Repositories, HooksAreScriptsSubversionRuns) {
    Create("gamma");
    // The script writes to stderr and exits 1; Subversion refuses the commit and passes that
    // stderr back.
    const char* script = "#!/bin/sh\necho 'commits are closed' >&2\nexit 1\n";
    Hook("gamma", "SetHook", 4, script);
    const Object read = Hook("gamma", "GetHook", 4);
    EXPECT_TRUE(read.Get("ReturnValue").GetBoolean());
    EXPECT_EQ(read.Get("Hook").GetString(), script);
    const fs::path file = repositories_ / "gamma" / "hooks" / "pre-commit";
    // SetHook leaves the script executable by its owner, so Subversion can run it.
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);

    const std::string wc = (temp_.path() / "wc").string();
    // A checkout does not run pre-commit, so it succeeds while commits are refused.
    ASSERT_EQ(Shell("svn checkout -q " + Quote(Url("gamma")) + " " + Quote(wc)).status, 0);
    temp_.write("wc/a.txt", "text\n");
    ASSERT_EQ(Shell("svn add -q " + Quote(wc + "/a.txt")).status, 0);
    Output commit = Shell("svn commit -m try " + Quote(wc));
    EXPECT_NE(commit.status, 0);
    EXPECT_NE(commit.text.find("commits are closed"), std::string::npos) << commit.text;
    // The provider's own commits go through the same hooks.
    try {
        // The provider's own commit is refused by the hook too; the error object names the hook
        // script in Description and carries the script's output in Details.
        Folders("gamma", "CreateFolders", {"trunk"}, "x");
        ADD_FAILURE() << "the hook should refuse";
    } catch (const CallFailure& failure) {
        ASSERT_TRUE(failure.ErrorObject());
        EXPECT_NE(failure.ErrorObject()->Get("Description").GetString().find("hook script"), std::string::npos);
        EXPECT_NE(failure.ErrorObject()->Get("Details").GetString().find("commits are closed"), std::string::npos);
    }

    // Once the hook is deleted, GetHook returns false and the same pending commit from the working
    // copy goes through.
    Hook("gamma", "DeleteHook", 4);
    EXPECT_FALSE(Hook("gamma", "GetHook", 4).Get("ReturnValue").GetBoolean());
    commit = Shell("svn commit -m try " + Quote(wc));
    EXPECT_EQ(commit.status, 0) << commit.text;

    // Every kind maps to its own script; 9 is no kind.
    Hook("gamma", "SetHook", 8, "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(fs::exists(repositories_ / "gamma" / "hooks" / "start-commit"));
    try {
        // Any kind outside the known ones is refused as an invalid parameter.
        Hook("gamma", "SetHook", 9, "x");
        ADD_FAILURE() << "kind 9 accepted";
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER);
    }
}

TEST_F(Repositories, RenameAndDeleteAsAnActivity) {
    Create("one");
    Object rename = In("Rename");
    rename.Put("OldName", Value::String("one"));
    rename.Put("NewName", Value::String("two"));
    // Rename is run on the class path with both names; the old folder must be gone and the renamed
    // one must still verify.
    services_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
    EXPECT_FALSE(fs::exists(repositories_ / "one"));
    EXPECT_EQ(Shell("svnadmin verify -q " + Quote((repositories_ / "two").string())).status, 0);

    // Now both "one" and "two" exist, so renaming "two" to "one" and creating "two" must both fail
    // with ALREADY_EXISTS.
    Create("one");
    rename.Put("NewName", Value::String("one"));
    rename.Put("OldName", Value::String("two"));
    try {
        services_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
        ADD_FAILURE() << "renamed over an existing repository";
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_ALREADY_EXISTS);
    }
    try {
        Create("two");
        ADD_FAILURE() << "created over an existing repository";
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_ALREADY_EXISTS);
    }

    Object remove = In("Delete");
    remove.Put("Name", Value::String("two"));
    // Delete runs asynchronously with an ActivityId; Result is taken after Wait, and the checks
    // that follow show that only "one" remains.
    auto call = services_->ExecMethodAsync("Tessaro_Repository", "Delete", remove,
                                           {{"ActivityId", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"}});
    ASSERT_TRUE(call->Wait(std::chrono::seconds(20)));
    call->Result();
    EXPECT_EQ(services_->EnumerateInstances("Tessaro_Repository").size(), 1u);
    // The folder of "two" is removed from disk, not only from the list of instances.
    EXPECT_EQ(std::distance(fs::directory_iterator(repositories_), fs::directory_iterator()), 1);
}

TEST_F(Repositories, ImportsFromAHotCopyAndFromADumpPassVerify) {
    Create("source");
    Folders("source", "CreateFolders", {"trunk", "branches"}, "Structure.");
    const fs::path source = repositories_ / "source";
    // The dump is written inside drive_c, so the provider sees it as C:\source.dump.
    const fs::path dump = temp_.path() / "root" / "drive_c" / "source.dump";
    ASSERT_EQ(Shell("svnadmin dump -q " + Quote(source.string()) + " > " + Quote(dump.string())).status, 0);
    // The UUID, with its newline, is compared later: both the copy and the load keep the source's
    // UUID.
    const std::string uuid = Shell("svnlook uuid " + Quote(source.string())).text;

    // Without a mode the ImportMode parameter is not sent. A timeout throws runtime_error rather
    // than CallFailure, so a hung import is not taken for an expected refusal.
    auto import = [&](const std::string& name, const std::string& path, std::optional<std::uint32_t> mode) {
        Object in = In("ImportRepository");
        in.Put("Name", Value::String(name));
        in.Put("ImportPath", Value::String(path));
        if (mode) in.Put("ImportMode", Value::UInt32(*mode));
        auto call = services_->ExecMethodAsync("Tessaro_Repository", "ImportRepository", in,
                                               {{"ActivityId", "{1A2B3C4D-0000-4000-8000-00000000000A}"}});
        if (!call->Wait(std::chrono::seconds(30))) throw std::runtime_error("the import did not end");
        call->Result();
    };
    import("copied", "C:\\Repositories\\source", std::nullopt);  // mode 0 left unset
    import("loaded", "C:\\source.dump", 1u);
    // Both imports must verify and hold the single commit of the source, so the youngest revision
    // is 1.
    for (const char* name : {"copied", "loaded"}) {
        const std::string folder = Quote((repositories_ / name).string());
        EXPECT_EQ(Shell("svnadmin verify -q " + folder).status, 0) << name;
        EXPECT_EQ(Shell("svnlook youngest " + folder).text, "1\n") << name;
        EXPECT_EQ(Shell("svnlook uuid " + folder).text, uuid) << name;
    }
    // A repository folder is detected as source type 0, the same value as the hot-copy mode that
    // "copied" used without a mode.
    Object type = In("GetImportSourceType");
    type.Put("Path", Value::String("C:\\Repositories\\copied"));
    EXPECT_EQ(
        services_->ExecMethod("Tessaro_Repository", "GetImportSourceType", type, {}).Get("ReturnValue").GetUInt32(),
        0u);

    // Wrong sources fail and leave nothing behind.
    const struct {
        // Each row gives the import source as the provider sees it, the mode, and the error code
        // expected.
        const char* path;
        std::uint32_t mode;
        HRESULT code;
    } failures[] = {
        {"C:\\source.dump", 0, WBEM_E_INVALID_PARAMETER},        // a file is no repository folder
        {"C:\\Repositories\\source", 1, WBEM_E_INVALID_PARAMETER},  // a folder is no dump
        {"C:\\missing.dump", 1, WBEM_E_NOT_FOUND},
        {"relative\\x.dump", 1, WBEM_E_INVALID_PARAMETER},
        {"C:\\source.dump", 7, WBEM_E_INVALID_PARAMETER},
    };
    // A file that exists but is not a dump; only the failure itself is checked below, not its
    // code.
    temp_.write("root/drive_c/garbage.dump", "not a dump\n");
    // Every attempt uses the name "failed", so any leftover folder would show in the final count.
    for (const auto& failure : failures) {
        try {
            import("failed", failure.path, failure.mode);
            ADD_FAILURE() << failure.path << " accepted";
        } catch (const CallFailure& error) {
            EXPECT_EQ(error.Code(), failure.code) << failure.path;
        }
    }
    EXPECT_THROW(import("failed", "C:\\garbage.dump", 1u), CallFailure);
    // Only source, copied and loaded remain; no failed import left a folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(repositories_), fs::directory_iterator()), 3);
}

TEST_F(Repositories, HostileNamesAndPathsAreRefusedWithoutEffect) {
    Create("victim");
    const fs::path outside = temp_.path() / "root";
    // Entries of the whole root are counted so that anything created outside the repositories
    // folder would show.
    const auto before = std::distance(fs::directory_iterator(outside), fs::directory_iterator());

    // Every name must be refused by Create, Rename and Delete alike, Delete included, even though
    // no repository by that name exists.
    const std::string names[] = {"",      ".",         "..",      "../escape", "a/b",   "a\\b",       "x\x01y",
                                 "CON",   "lpt1.txt",  ".hidden", "trail.",    "-opt",  "a:b",
                                 std::string(10000, 'n')};
    // A refusal counts only with INVALID_PARAMETER and an error object with a non-empty
    // Description.
    auto refused = [&](const std::function<void()>& call, const std::string& what) {
        try {
            call();
            ADD_FAILURE() << what << " accepted";
        } catch (const CallFailure& failure) {
            EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER) << what;
            ASSERT_TRUE(failure.ErrorObject()) << what;
            EXPECT_FALSE(failure.ErrorObject()->Get("Description").GetString().empty()) << what;
        }
    };
    for (const auto& name : names) {
        // Only the first 20 characters are shown, so the 10000-character name does not flood the
        // failure output.
        const std::string shown = name.substr(0, 20);
        refused([&] { Create(name); }, "Create " + shown);
        Object rename = In("Rename");
        rename.Put("OldName", Value::String("victim"));
        rename.Put("NewName", Value::String(name));
        refused([&] { services_->ExecMethod("Tessaro_Repository", "Rename", rename, {}); }, "Rename to " + shown);
        Object remove = In("Delete");
        remove.Put("Name", Value::String(name));
        refused([&] { services_->ExecMethod("Tessaro_Repository", "Delete", remove, {}); }, "Delete " + shown);
    }
    // Folder paths are refused even when they could be normalised, such as "a/./b" or "a//b", and
    // "/" is refused as the repository root.
    const std::string paths[] = {"..", "../x", "a/../../x", "a/./b", "a//b", "a\\b", "x\ny", "/",
                                 std::string(10000, 'p')};
    for (const auto& path : paths) {
        refused([&] { Folders("victim", "CreateFolders", {path}, "x"); }, "CreateFolders " + path.substr(0, 20));
        refused([&] { Folders("victim", "DeleteFolders", {path}, "x"); }, "DeleteFolders " + path.substr(0, 20));
    }
    // An empty folder list is refused as well.
    refused([&] { Folders("victim", "CreateFolders", {}, "x"); }, "no folders");

    // Still revision 0: none of the refused folder calls committed anything.
    EXPECT_EQ(Shell("svnlook youngest " + Quote((repositories_ / "victim").string())).text, "0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(repositories_), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), before);
    // The repository that all the calls targeted still passes svnadmin verify.
    EXPECT_EQ(Shell("svnadmin verify -q " + Quote((repositories_ / "victim").string())).status, 0);
}

} // namespace
} // namespace provider_test
