// Replication settings of repositories on the real provider: they follow a repository's rename
// and deletion, and only server admins reach them.

#include "provider/core/provider.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

// The provider is given kInstaller as its installing user, and admin_ connects as that uid.
// kManager only gains a role through the delegation settings set later.
constexpr uid_t kInstaller = 4300;
constexpr uid_t kManager = 4301;
// Matches kManager under the membership rule below, which is "S-1-22-1-" followed by the uid.
const std::string kManagerSid = "S-1-22-1-4301";

// Mirrors the parameters of the settings methods. The defaulted == lets a whole round trip be
// compared at once, and a default Settings is what a repository without replicators reads back as.
struct Settings {
    bool enabled = false;
    std::vector<std::string> accounts;
    std::vector<std::string> names;
    bool operator==(const Settings&) const = default;
};

std::string PathOf(const std::string& repository) { return "Tessaro_Repository.Name=\"" + repository + "\""; }

class ReplicationSettingsStore : public testing::Test {
protected:
    ReplicationSettingsStore() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        options.installingUser = kInstaller;
        // A uid belongs to a SID only when the SID is exactly the prefix plus that uid, so 4301
        // matches kManagerSid and no other uid does.
        options.membership = [](uid_t uid, const std::string& sid) { return sid == "S-1-22-1-" + std::to_string(uid); };
        server_ = std::make_unique<provider::Provider>(options);
        admin_ = Connect(kInstaller);
    }

    // Each connection carries its peer uid, so calls made through it run with that caller's
    // rights.
    std::shared_ptr<wmi::Services> Connect(uid_t peer) {
        return provider::InProcessLocator(*server_, peer).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    // Inputs are always spawned from admin_'s class definition. The caller's rights come only from
    // the services object that ExecMethod is called on.
    Object In(const std::string& method) {
        return admin_->GetClass("Tessaro_Repository")->GetMethod(method).SpawnInParameters();
    }
    void CreateMaster(const std::string& name) {
        Object in = In("CreateHalyxMaster");
        in.Put("Name", Value::String(name));
        admin_->ExecMethod("Tessaro_Repository", "CreateHalyxMaster", in, {});
    }
    // Each SID becomes a Tessaro_WindowsAccount instance with only SID set, and the names go over
    // as a plain string array.
    void Set(wmi::Services& services, const std::string& repository, const Settings& settings) {
        Object in = In("SetReplicationSettings");
        in.Put("Enabled", Value::Boolean(settings.enabled));
        std::vector<Object> accounts;
        for (const auto& sid : settings.accounts) {
            Object account = admin_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
            account.Put("SID", Value::String(sid));
            accounts.push_back(std::move(account));
        }
        in.Put("WinNTReplicators", Value::ObjectArray(std::move(accounts)));
        in.Put("SchannelReplicators", Value::StringArray(settings.names));
        services.ExecMethod(PathOf(repository), "SetReplicationSettings", in, {});
    }
    Settings Get(wmi::Services& services, const std::string& repository) {
        // GetReplicationSettings takes no inputs, hence nullopt.
        const Object out = services.ExecMethod(PathOf(repository), "GetReplicationSettings", std::nullopt, {});
        Settings settings;
        settings.enabled = out.Get("Enabled").GetBoolean();
        for (const auto& account : out.Get("WinNTReplicators").GetObjectArray()) {
            settings.accounts.push_back(account.Get("SID").GetString());
        }
        settings.names = out.Get("SchannelReplicators").GetStringArray();
        return settings;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> admin_;
};

const Settings kSettings{true, {"S-1-22-1-1000"}, {"slave1"}};

TEST_F(ReplicationSettingsStore, SettingsFollowRenameAndDeletion) {
    CreateMaster("proj");
    Set(*admin_, "proj", kSettings);

    Object rename = In("Rename");
    rename.Put("OldName", Value::String("proj"));
    rename.Put("NewName", Value::String("renamed"));
    admin_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
    // The settings are found under the new name, exactly as they were written.
    EXPECT_EQ(Get(*admin_, "renamed"), kSettings);
    // A new master under the old name starts without replicators.
    CreateMaster("proj");
    // A repository created under a freed name must not inherit the old settings.
    EXPECT_EQ(Get(*admin_, "proj"), Settings{});

    Object remove = In("Delete");
    remove.Put("Name", Value::String("renamed"));
    // Delete runs as an activity. Result throws the call's failure, so a failed delete stops the
    // test here instead of making the check below meaningless.
    auto call = admin_->ExecMethodAsync("Tessaro_Repository", "Delete", remove,
                                        {{"ActivityId", "{7D0A3E21-3333-4B3C-8D4E-000000000001}"}});
    ASSERT_TRUE(call->Wait(std::chrono::seconds(20)));
    call->Result();
    // Re-creating the deleted name must also start with default settings.
    CreateMaster("renamed");
    EXPECT_EQ(Get(*admin_, "renamed"), Settings{});
}

TEST_F(ReplicationSettingsStore, ADelegationManagerOfTheRepositoryCannotReachThem) {
    CreateMaster("proj");
    Set(*admin_, "proj", kSettings);
    Object delegation = In("SetDelegationSettings");
    delegation.Put("Enabled", Value::Boolean(true));
    Object manager = admin_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
    manager.Put("SID", Value::String(kManagerSid));
    delegation.Put("Managers", Value::ObjectArray({manager}));
    admin_->ExecMethod(PathOf("proj"), "SetDelegationSettings", delegation, {});

    // The manager now manages proj through delegation but is not a server admin. Both reading and
    // writing the replication settings are refused, and the admin's settings stay as they were.
    const auto managing = Connect(kManager);
    EXPECT_EQ(CodeOf([&] { Get(*managing, "proj"); }), WBEM_E_ACCESS_DENIED);
    EXPECT_EQ(CodeOf([&] { Set(*managing, "proj", Settings{true, {kManagerSid}, {}}); }), WBEM_E_ACCESS_DENIED);
    EXPECT_EQ(Get(*admin_, "proj"), kSettings);
}

} // namespace
} // namespace provider_test
