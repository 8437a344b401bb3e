// Replication masters made by the real provider: creation, conversion both ways, imports as a
// master with their options, and cancelled imports, checked with the Subversion programs.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"
#include "tests/provider/provider_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// Fixture for replication masters: each test gets its own provider in test mode over a fresh
// temporary root, reached in process through the Tessaro namespace, so repositories made by one
// test never appear in another.
class Masters : public testing::Test {
protected:
    // The provider must exist before the locator connects to it, and services_ is declared after
    // server_ so it is destroyed first, while the provider it talks to still exists.
    Masters() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        // The folder where the provider keeps repositories; tests read it directly with the
        // Subversion programs and directory listings to check the provider's answers against the
        // disk.
        repositories_ = provider::Layout(options.root).repositories;
    }

    // Builds an instance path by plain concatenation with no escaping, so it suits only the
    // well-formed names these tests use.
    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }
    Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // Calls a static method of Tessaro_Repository synchronously and returns its out-parameters; a
    // refused call surfaces as an exception, which the tests turn into a code with CodeOf.
    Object Static(const std::string& method, const std::vector<std::pair<std::string, Value>>& values) {
        Object in = In("Tessaro_Repository", method);
        for (const auto& [name, value] : values) in.Put(name, value);
        return services_->ExecMethod("Tessaro_Repository", method, in, {});
    }
    void Create(const char* method, const std::string& name) { Static(method, {{"Name", Value::String(name)}}); }
    // Type is null when the repository's role file holds a role the provider does not recognise
    // (the 'primary' case below); otherwise 0 is a plain repository, 1 a master and 2 a slave, as
    // the first test establishes.
    std::optional<std::uint32_t> TypeOf(const std::string& name) {
        const Object repository = services_->GetInstance(PathOf(name));
        if (repository.IsNull("Type")) return std::nullopt;
        return repository.Get("Type").GetUInt32();
    }
    // Asks what kind of repository sits at a drive path, as done before an import; the answer uses
    // the same numbering as Type.
    std::uint32_t SourceType(const std::string& drivePath) {
        return Static("GetImportSourceType", {{"Path", Value::String(drivePath)}}).Get("ReturnValue").GetUInt32();
    }
    // Runs an instance method with no in-parameters and returns ReturnValue: 0 when converted, 1
    // while the replication service runs; a conversion that does not apply throws instead of
    // answering.
    std::uint32_t Convert(const std::string& name, const char* method) {
        return services_->ExecMethod(PathOf(name), method, std::nullopt, {}).Get("ReturnValue").GetUInt32();
    }
    // Runs a static method as an activity and waits for its end; throws its failure.
    void RunActivity(const std::string& method, const Object& in, const std::string& id) {
        // The ActivityId context value names the activity, so Tessaro_Activity methods can address
        // it by that id, as the cancellation test does.
        auto call = services_->ExecMethodAsync("Tessaro_Repository", method, in, {{"ActivityId", id}});
        // Wait returns false on timeout; Result then rethrows the method's failure, if any, so
        // callers see the same exception as a synchronous call.
        if (!call->Wait(std::chrono::seconds(30))) throw std::runtime_error(method + " did not end");
        call->Result();
    }
    // Every call reuses one activity id; RunActivity waits for each import to end, so two imports
    // never run under that id at once.
    void ImportMaster(const std::string& name, const std::string& path, bool hooks, bool permissions,
                      bool delegation) {
        Object in = In("Tessaro_Repository", "ImportHalyxMaster");
        in.Put("Name", Value::String(name));
        in.Put("ImportPath", Value::String(path));
        in.Put("ImportHooks", Value::Boolean(hooks));
        in.Put("ImportPermissions", Value::Boolean(permissions));
        in.Put("ImportDelegation", Value::Boolean(delegation));
        RunActivity("ImportHalyxMaster", in, "{5C1E7B8A-1111-4A2B-9C3D-000000000001}");
    }
    // A check independent of the provider: svnadmin verify exits with status 0 only for a
    // consistent repository.
    bool Verifies(const std::string& name) {
        return Shell("svnadmin verify -q " + Quote((repositories_ / name).string())).status == 0;
    }
    // Sorted so comparisons do not depend on the order in which the directory is iterated.
    std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    fs::path repositories_;
};

// Types are read from the repository itself: in test mode the C: drive maps to root/drive_c under
// the temporary root, so writing conf/replication-role there changes what TypeOf reports without
// any provider call.
TEST_F(Masters, AreRecordedInTheRepositoryAndConvertBothWays) {
    Create("CreateHalyxMaster", "master");
    Create("Create", "plain");
    EXPECT_EQ(TypeOf("master"), 1u);
    EXPECT_EQ(TypeOf("plain"), 0u);
    EXPECT_TRUE(Verifies("master"));
    // C:\Repositories is the same folder as repositories_, so SourceType sees the two repositories
    // just created.
    EXPECT_EQ(SourceType("C:\\Repositories\\master"), 1u);
    EXPECT_EQ(SourceType("C:\\Repositories\\plain"), 0u);

    // A round trip: plain becomes a master and back, and still verifies afterwards.
    EXPECT_EQ(Convert("plain", "ConvertToHalyx"), 0u);
    EXPECT_EQ(TypeOf("plain"), 1u);
    EXPECT_EQ(Convert("plain", "ConvertToFsfs"), 0u);
    EXPECT_EQ(TypeOf("plain"), 0u);
    EXPECT_TRUE(Verifies("plain"));
    // A conversion that does not apply is refused and changes nothing.
    EXPECT_EQ(CodeOf([&] { Convert("plain", "ConvertToFsfs"); }), WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(CodeOf([&] { Convert("master", "ConvertToHalyx"); }), WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(TypeOf("master"), 1u);

    // A plain import of a master is a standalone repository.
    Object in = In("Tessaro_Repository", "ImportRepository");
    in.Put("Name", Value::String("copy"));
    in.Put("ImportPath", Value::String("C:\\Repositories\\master"));
    RunActivity("ImportRepository", in, "{5C1E7B8A-1111-4A2B-9C3D-000000000002}");
    // Importing a master through ImportRepository yields type 0, not 1: the master role is not
    // carried over by a plain import.
    EXPECT_EQ(TypeOf("copy"), 0u);

    // Slaves (recorded by the replication service) and roles this program does not know.
    temp_.write("root/drive_c/Repositories/copy/conf/replication-role", "slave\n");
    // Once the role file says slave the copy is type 2; no conversion applies to it and it cannot
    // be the source of a master import.
    EXPECT_EQ(TypeOf("copy"), 2u);
    EXPECT_EQ(SourceType("C:\\Repositories\\copy"), 2u);
    EXPECT_EQ(CodeOf([&] { Convert("copy", "ConvertToHalyx"); }), WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(CodeOf([&] { ImportMaster("fromslave", "C:\\Repositories\\copy", true, true, true); }),
              WBEM_E_INVALID_PARAMETER);
    temp_.write("root/drive_c/Repositories/copy/conf/replication-role", "primary\n");
    // An unknown role leaves Type null, and SourceType fails outright with WBEM_E_FAILED rather
    // than guessing a kind.
    EXPECT_EQ(TypeOf("copy"), std::nullopt);
    EXPECT_EQ(CodeOf([&] { SourceType("C:\\Repositories\\copy"); }), WBEM_E_FAILED);
    // The refused import from the slave left no 'fromslave' folder: only the three repositories
    // made above remain.
    EXPECT_EQ(Entries(repositories_), (std::vector<std::string>{"copy", "master", "plain"}));
}

// While the replication service runs, conversions answer 1 and change nothing.
// The shared permissions of a master are kept in its revision 0 for its slaves, from the moment
// it becomes a master and after every change of them.
TEST_F(Masters, KeepTheirSharedPermissionsForTheirSlaves) {
    Create("Create", "plain");
    // Replaces the rules on the root path of 'plain' with a single entry granting Everyone the
    // given access level.
    auto setEveryone = [&](std::uint32_t level) {
        Object everyone = services_->GetClass("Tessaro_Everyone")->SpawnInstance();
        Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
        entry.Put("Account", Value::EmbeddedObject(everyone));
        entry.Put("AccessLevel", Value::UInt32(level));
        Object in = In("Tessaro_Repository", "SetSecurity");
        in.Put("Path", Value::String("/"));
        in.Put("Permissions", Value::ObjectArray({entry}));
        services_->ExecMethod(PathOf("plain"), "SetSecurity", in, {});
    };
    // Reads the tessaro:shared-rules revision property of revision 0 with svnlook and returns the
    // text of its answer.
    auto published = [&] {
        return Shell("svnlook propget --revprop -r0 " + Quote((repositories_ / "plain").string()) +
                     " tessaro:shared-rules")
            .text;
    };
    setEveryone(1);
    // While standalone, setting rules publishes nothing into revision 0.
    EXPECT_EQ(published().find("everyone"), std::string::npos) << "a standalone repository has no slaves";
    ASSERT_EQ(Convert("plain", "ConvertToHalyx"), 0u);
    // The conversion itself publishes the rules already set (level 1), with no further SetSecurity
    // call.
    EXPECT_NE(published().find(R"("kind":"everyone","level":1)"), std::string::npos) << published();
    setEveryone(2);
    // A later change republishes, and the level 2 entry is found in place of level 1.
    EXPECT_NE(published().find(R"("kind":"everyone","level":2)"), std::string::npos) << published();
}

TEST_F(Masters, ConversionsWaitForTheReplicationServiceToStop) {
    Create("Create", "plain");
    Create("CreateHalyxMaster", "master");
    const std::string service = "Tessaro_HalyxService.Name=\"halyxsvc\"";
    services_->ExecMethod(service, "StartService", std::nullopt, {});
    // Guard that stops the service when the test leaves early through an exception; the catch
    // keeps a throwing StopService, including the repeated stop after the explicit one below, from
    // escaping a destructor and terminating the program.
    struct Stop {
        std::function<void()> stop;
        ~Stop() {
            try {
                stop();
            } catch (...) {
            }
        }
    } stop{[&] { services_->ExecMethod(service, "StopService", std::nullopt, {}); }};
    // While the service runs both conversions answer 1, and the types checked next show nothing
    // changed.
    EXPECT_EQ(Convert("plain", "ConvertToHalyx"), 1u);
    EXPECT_EQ(Convert("master", "ConvertToFsfs"), 1u);
    EXPECT_EQ(TypeOf("plain"), 0u);
    EXPECT_EQ(TypeOf("master"), 1u);
    services_->ExecMethod(service, "StopService", std::nullopt, {});
    // Once the service is stopped, the same conversion succeeds.
    EXPECT_EQ(Convert("plain", "ConvertToHalyx"), 0u);
    EXPECT_EQ(TypeOf("plain"), 1u);
}

TEST_F(Masters, ImportCarriesHooksPermissionsAndDelegationOnlyWhenAsked) {
    Create("Create", "source");
    // Commits a /trunk folder so the rules below have a path to attach to.
    services_->ExecMethod(PathOf("source"), "CreateFolders", [&] {
        Object in = In("Tessaro_Repository", "CreateFolders");
        in.Put("Folders", Value::StringArray({"trunk"}));
        in.Put("Message", Value::String("Structure."));
        return in;
    }(), {});
    Object hook = In("Tessaro_Repository", "SetHook");
    // Kind 4 is the hook checked below as hooks/pre-commit in each import.
    hook.Put("Kind", Value::UInt32(4));
    hook.Put("Hook", Value::String("#!/bin/sh\nexit 0\n"));
    services_->ExecMethod(PathOf("source"), "SetHook", hook, {});

    Object everyone = services_->GetClass("Tessaro_Everyone")->SpawnInstance();
    everyone.Put("Name", Value::String("Everyone"));
    Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", Value::EmbeddedObject(everyone));
    entry.Put("AccessLevel", Value::UInt32(1));
    // The same rule goes into authorization sets 1 and 2 and set 2 is then made active, so an
    // import carrying permissions shows active set 2 instead of the default 1.
    for (const std::uint32_t set : {1u, 2u}) {
        Object rules = In("Tessaro_Repository", "SetSecurity");
        rules.Put("Path", Value::String("/trunk"));
        rules.Put("Permissions", Value::ObjectArray({entry}));
        rules.Put("AuthorizationSet", Value::UInt32(set));
        services_->ExecMethod(PathOf("source"), "SetSecurity", rules, {});
    }
    Object active = In("Tessaro_Repository", "SetActiveAuthorizationSet");
    active.Put("AuthorizationSet", Value::UInt32(2));
    services_->ExecMethod(PathOf("source"), "SetActiveAuthorizationSet", active, {});
    Object manager = services_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
    manager.Put("SID", Value::String("S-1-22-1-1000"));
    Object delegation = In("Tessaro_Repository", "SetDelegationSettings");
    delegation.Put("Enabled", Value::Boolean(true));
    delegation.Put("Managers", Value::ObjectArray({manager}));
    services_->ExecMethod(PathOf("source"), "SetDelegationSettings", delegation, {});

    // A copy outside the repositories root has the same data but no settings on this server.
    const fs::path outside = temp_.path() / "root" / "drive_c" / "elsewhere";
    ASSERT_EQ(Shell("svnadmin hotcopy " + Quote((repositories_ / "source").string()) + " " +
                    Quote(outside.string())).status, 0);

    // expectSettings covers permissions and delegation together; of the four rows only 'all'
    // expects them, while 'hooksonly' and 'outside' still get the hook.
    const struct {
        const char* name;
        const char* source;
        bool hooks, permissions, delegation;
        bool expectSettings;
    } cases[] = {
        {"none", "C:\\Repositories\\source", false, false, false, false},
        {"all", "C:\\Repositories\\source", true, true, true, true},
        {"hooksonly", "C:\\Repositories\\source", true, false, false, false},
        {"outside", "C:\\elsewhere", true, true, true, false},
    };
    // Every import must keep this UUID, whichever options it was given.
    const std::string uuid = Shell("svnlook uuid " + Quote((repositories_ / "source").string())).text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportMaster(c.name, c.source, c.hooks, c.permissions, c.delegation);
        EXPECT_EQ(TypeOf(c.name), 1u);
        EXPECT_TRUE(Verifies(c.name));
        EXPECT_EQ(Shell("svnlook uuid " + Quote((repositories_ / c.name).string())).text, uuid);
        // pre-commit exists exactly when hooks were asked for; the template file is present either
        // way.
        EXPECT_EQ(fs::exists(repositories_ / c.name / "hooks" / "pre-commit"), c.hooks);
        EXPECT_TRUE(fs::exists(repositories_ / c.name / "hooks" / "pre-commit.tmpl"));

        Object get = In("Tessaro_Repository", "GetSecurity");
        get.Put("Path", Value::String("/trunk"));
        get.Put("AuthorizationSet", Value::UInt32(2));
        const auto rules = services_->ExecMethod(PathOf(c.name), "GetSecurity", get, {}).Get("Permissions");
        // Without carried settings GetSecurity on /trunk in set 2 returns no entries and the
        // active set stays at 1.
        EXPECT_EQ(rules.GetObjectArray().size(), c.expectSettings ? 1u : 0u);
        EXPECT_EQ(services_->GetInstance(PathOf(c.name)).Get("ActiveAuthorizationSet").GetUInt32(),
                  c.expectSettings ? 2u : 1u);
        const Object settings = services_->ExecMethod(PathOf(c.name), "GetDelegationSettings", std::nullopt, {});
        EXPECT_EQ(settings.Get("Enabled").GetBoolean(), c.expectSettings);
        EXPECT_EQ(settings.Get("Managers").GetObjectArray().size(), c.expectSettings ? 1u : 0u);
    }
    // The source keeps its own role and settings.
    EXPECT_EQ(TypeOf("source"), 0u);
    EXPECT_TRUE(services_->ExecMethod(PathOf("source"), "GetDelegationSettings", std::nullopt, {})
                    .Get("Enabled")
                    .GetBoolean());
}

// A dump of many empty revisions loads slowly enough to be cancelled after its first revision.
TEST_F(Masters, CancelledImportLeavesNothingBehind) {
    // Each of the 2000 revisions carries only the 10-byte "PROPS-END\n" property block, so the
    // load is cheap per revision but long enough in total to be caught in progress.
    std::string dump = "SVN-fs-dump-format-version: 2\n\nUUID: 0f1e2d3c-0000-4000-8000-000000000001\n\n";
    for (int revision = 1; revision <= 2000; ++revision) {
        dump += "Revision-number: " + std::to_string(revision) +
                "\nProp-content-length: 10\nContent-length: 10\n\nPROPS-END\n\n";
    }
    temp_.write("root/drive_c/many.dump", dump);
    const std::string id = "{5C1E7B8A-1111-4A2B-9C3D-000000000003}";
    Object in = In("Tessaro_Repository", "ImportRepository");
    in.Put("Name", Value::String("many"));
    in.Put("ImportPath", Value::String("C:\\many.dump"));
    in.Put("ImportMode", Value::UInt32(1));
    auto call = services_->ExecMethodAsync("Tessaro_Repository", "ImportRepository", in, {{"ActivityId", id}});

    Object activity = In("Tessaro_Activity", "GetStatus");
    activity.Put("Id", Value::String(id));
    std::string status;
    // Polls at most 1000 times, 10 ms apart (about ten seconds), until the status reports a loaded
    // revision.
    for (int i = 0; i < 1000 && status.find("Loaded revision") == std::string::npos; ++i) {
        const Value value = services_->ExecMethod("Tessaro_Activity", "GetStatus", activity, {}).Get("ReturnValue");
        // ReturnValue may be null before the activity is known, and StatusDescription may still be
        // unset.
        if (!value.IsNull() && !value.GetObject().IsNull("StatusDescription")) {
            status = value.GetObject().Get("StatusDescription").GetString();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(status.find("Loaded revision"), std::string::npos) << status;
    Object cancel = In("Tessaro_Activity", "Cancel");
    cancel.Put("Id", Value::String(id));
    services_->ExecMethod("Tessaro_Activity", "Cancel", cancel, {});
    ASSERT_TRUE(call->Wait(std::chrono::seconds(30)));
    // The cancelled call fails with WBEM_E_CALL_CANCELLED rather than returning normally.
    EXPECT_EQ(CodeOf([&] { call->Result(); }), WBEM_E_CALL_CANCELLED);
    // The partly loaded repository is removed: the repositories folder is left empty.
    EXPECT_TRUE(Entries(repositories_).empty());
}

} // namespace
} // namespace provider_test
