// Repository delegation, repository supervisors and server admins on the real provider; the
// admins list is the one that decides who may call.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"
#include "tests/provider/provider_commands.h"

#include <gtest/gtest.h>

#include <functional>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// Uid given as installingUser. Every fixture helper runs through services_, which is connected as
// this uid, so all setup calls carry its rights. ServerAdminsDecideWhoMayCall shows it can still
// call after the admins list has been emptied.
constexpr uid_t kInstaller = 4100;
// Uid of a caller with no rights of its own. The membership lambda also places it in group 4200,
// so it can be let in by naming that group.
constexpr uid_t kStranger = 4101;
// Object path of the server's own service instance. The admins and supervisors lists are read and
// set only on this path; the same method on another Name gives a failure code.
const std::string kServer = "Tessaro_Service.Name=\"TessaroServer\"";

// Runs a real provider in-process on a fresh temporary root in test mode. Connections for any peer
// uid come from InProcessLocator, so access rules can be tested without sockets.
class Delegation : public testing::Test {
protected:
    Delegation() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        options.installingUser = kInstaller;
        // Unix users by their own identifiers; the stranger is also in group 4200.
        options.membership = [](uid_t uid, const std::string& sid) {
            // For example, uid 4101 matches "S-1-22-1-4101" and "S-1-22-2-4200". Uid 4100 matches
            // only "S-1-22-1-4100".
            return sid == "S-1-22-1-" + std::to_string(uid) || (uid == kStranger && sid == "S-1-22-2-4200");
        };
        server_ = std::make_unique<provider::Provider>(options);
        // The web service's instance comes from the services domain; stand in for it when that
        // domain does not provide one, so the methods registered here can be reached.
        provider::HandlerTable* tessaro = server_->Namespace("root\\Tessaro");
        const provider::HandlerTable::Entry* entry = tessaro->Find("Tessaro_Service");
        if (!entry || !entry->get) {
            tessaro->Class("Tessaro_Service").Get([](provider::Request& request, const Object& keys) -> std::optional<Object> {
                // Any other Name finds no instance, so only kServer resolves through this handler.
                if (keys.Get("Name").GetString() != "TessaroServer") return std::nullopt;
                Object service = request.Spawn("Tessaro_Service");
                service.Put("Name", Value::String("TessaroServer"));
                return service;
            });
        }
        // Later helpers depend on this connection being open, which is why it is made last in the
        // constructor.
        services_ = Connect(kInstaller);
    }

    // Each call opens a new connection as `peer`. The connection itself can throw
    // WBEM_E_ACCESS_DENIED (see the manager test), so a fresh Connect shows the rights as they are
    // now.
    std::shared_ptr<wmi::Services> Connect(uid_t peer) {
        return provider::InProcessLocator(*server_, peer).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    Object In(const std::string& cls, const std::string& method) {
        // In-parameters are spawned from the class definition through the installer's connection.
        // The tests then pass them on other connections.
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // Builds one Tessaro_WindowsAccount per string, with only SID set, in the given order.
    // Duplicates and malformed strings pass through untouched, so checking and dropping them is
    // left to the provider.
    std::vector<Object> Accounts(const std::vector<std::string>& sids) {
        std::vector<Object> accounts;
        for (const auto& sid : sids) {
            Object account = services_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
            account.Put("SID", Value::String(sid));
            accounts.push_back(std::move(account));
        }
        return accounts;
    }
    static std::vector<std::string> Sids(const Value& list) {
        // Keeps the provider's order, so EXPECT_EQ on the result also checks ordering and
        // de-duplication.
        std::vector<std::string> sids;
        for (const auto& account : list.GetObjectArray()) sids.push_back(account.Get("SID").GetString());
        return sids;
    }
    void CreateRepository(const std::string& name) {
        // Create is called on the class path, not an instance path, because the repository does
        // not exist yet.
        Object in = In("Tessaro_Repository", "Create");
        in.Put("Name", Value::String(name));
        services_->ExecMethod("Tessaro_Repository", "Create", in, {});
    }
    void SetDelegation(const std::string& repository, bool enabled, const std::vector<std::string>& managers) {
        Object in = In("Tessaro_Repository", "SetDelegationSettings");
        in.Put("Enabled", Value::Boolean(enabled));
        in.Put("Managers", Value::ObjectArray(Accounts(managers)));
        // The repository name is spliced into the key between quotes, so the helpers take plain
        // names only.
        services_->ExecMethod("Tessaro_Repository.Name=\"" + repository + "\"", "SetDelegationSettings", in, {});
    }
    std::pair<bool, std::vector<std::string>> GetDelegation(const std::string& repository) {
        // GetDelegationSettings takes no in-parameters. The pair form lets a single EXPECT_EQ
        // compare the flag and the manager list.
        const Object out = services_->ExecMethod("Tessaro_Repository.Name=\"" + repository + "\"",
                                                 "GetDelegationSettings", std::nullopt, {});
        return {out.Get("Enabled").GetBoolean(), Sids(out.Get("Managers"))};
    }
    // SetServerAdmins / SetRepositorySupervisors and their getters.
    void SetList(const std::string& method, const std::string& parameter, const std::vector<std::string>& sids) {
        // Same method and same account objects for both server lists; only the method name and
        // parameter differ.
        Object in = In("Tessaro_Service", method);
        in.Put(parameter, Value::ObjectArray(Accounts(sids)));
        services_->ExecMethod(kServer, method, in, {});
    }
    std::vector<std::string> GetList(const std::string& method, const std::string& parameter) {
        return Sids(services_->ExecMethod(kServer, method, std::nullopt, {}).Get(parameter));
    }

    // Declared first so it is destroyed last: the provider and the connection are released before
    // the temporary root is removed.
    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(Delegation, SettingsAreKeptAndFollowTheRepository) {
    CreateRepository("proj");
    // A new repository starts with delegation off and no managers.
    EXPECT_EQ(GetDelegation("proj"), (std::pair<bool, std::vector<std::string>>{false, {}}));
    // The duplicate "S-1-22-1-1000" is kept once, and "s-1-22-2-50" comes back as "S-1-22-2-50".
    // The order of first appearance is kept.
    SetDelegation("proj", true, {"S-1-22-1-1000", "s-1-22-2-50", "S-1-22-1-1000"});
    EXPECT_EQ(GetDelegation("proj"),
              (std::pair<bool, std::vector<std::string>>{true, {"S-1-22-1-1000", "S-1-22-2-50"}}));

    Object rename = In("Tessaro_Repository", "Rename");
    rename.Put("OldName", Value::String("proj"));
    rename.Put("NewName", Value::String("renamed"));
    services_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
    // The two managers moved with the repository to its new name.
    EXPECT_EQ(GetDelegation("renamed").second.size(), 2u);
    // A new repository under the old name starts without delegation.
    CreateRepository("proj");
    EXPECT_EQ(GetDelegation("proj"), (std::pair<bool, std::vector<std::string>>{false, {}}));

    Object remove = In("Tessaro_Repository", "Delete");
    remove.Put("Name", Value::String("renamed"));
    // Delete runs asynchronously with an ActivityId context. The next step waits for it to end, so
    // "renamed" is free before it is created again.
    auto call = services_->ExecMethodAsync("Tessaro_Repository", "Delete", remove,
                                           {{"ActivityId", "{7D0A3E21-2222-4B3C-8D4E-000000000001}"}});
    ASSERT_TRUE(call->Wait(std::chrono::seconds(20)));
    // Reading the result makes a failed delete show up here rather than as a puzzling delegation
    // check below.
    call->Result();
    CreateRepository("renamed");
    // A repository recreated under a deleted name does not inherit the deleted one's delegation.
    EXPECT_EQ(GetDelegation("renamed"), (std::pair<bool, std::vector<std::string>>{false, {}}));

    // Turning delegation off with an empty list clears the managers.
    SetDelegation("proj", true, {"S-1-22-1-1000"});
    SetDelegation("proj", false, {});
    // Setting delegation off with an empty list leaves no managers behind.
    EXPECT_EQ(GetDelegation("proj"), (std::pair<bool, std::vector<std::string>>{false, {}}));
}

TEST_F(Delegation, MalformedAccountsAreRefusedWithoutEffect) {
    // All three lists are given known values first, so the checks at the end can show that refused
    // calls changed nothing.
    CreateRepository("proj");
    SetDelegation("proj", true, {"S-1-22-1-1000"});
    SetList("SetRepositorySupervisors", "Supervisors", {"S-1-22-2-60"});
    SetList("SetServerAdmins", "Admins", {"S-1-22-1-77"});

    // Each refused list is tried on all three setters. "not a SID" mixes a valid SID with a bad
    // one, so one bad entry refuses the whole list. "too many" repeats one valid SID 1001 times,
    // so the limit applies to the entries as given.
    const struct {
        const char* what;
        std::vector<Object> accounts;
    } refused[] = {
        {"not a SID", Accounts({"S-1-22-1-2000", "alice"})},
        {"empty SID", Accounts({""})},
        {"bad revision", Accounts({"S-2-22-1-5"})},
        {"control character", Accounts({"S-1-22-1-5\n"})},
        {"oversized", Accounts({"S-1-" + std::string(10000, '1')})},
        {"no SID", {services_->GetClass("Tessaro_WindowsAccount")->SpawnInstance()}},
        {"too many", Accounts(std::vector<std::string>(1001, "S-1-22-1-5"))},
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(test.what);
        Object delegation = In("Tessaro_Repository", "SetDelegationSettings");
        // Enabled is false here, so an accepted call would be visible at the end as delegation
        // turned off.
        delegation.Put("Enabled", Value::Boolean(false));
        delegation.Put("Managers", Value::ObjectArray(test.accounts));
        EXPECT_EQ(CodeOf([&] {
                      services_->ExecMethod("Tessaro_Repository.Name=\"proj\"", "SetDelegationSettings", delegation, {});
                  }),
                  WBEM_E_INVALID_PARAMETER);
        for (const auto& [method, parameter] : {std::pair{"SetRepositorySupervisors", "Supervisors"},
                                                std::pair{"SetServerAdmins", "Admins"}}) {
            Object in = In("Tessaro_Service", method);
            in.Put(parameter, Value::ObjectArray(test.accounts));
            try {
                services_->ExecMethod(kServer, method, in, {});
                // Reaching this line means no exception was thrown, which counts as a failure.
                ADD_FAILURE() << method << " accepted";
            } catch (const CallFailure& failure) {
                EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER) << method;
                ASSERT_TRUE(failure.ErrorObject());
                // The error object's Description must name the offending parameter, e.g. "Admins"
                // for SetServerAdmins.
                EXPECT_NE(failure.ErrorObject()->Get("Description").GetString().find(parameter), std::string::npos);
            }
        }
    }
    // All three lists still hold what was set before the refused calls.
    EXPECT_EQ(GetDelegation("proj"), (std::pair<bool, std::vector<std::string>>{true, {"S-1-22-1-1000"}}));
    EXPECT_EQ(GetList("GetRepositorySupervisors", "Supervisors"), (std::vector<std::string>{"S-1-22-2-60"}));
    EXPECT_EQ(GetList("GetServerAdmins", "Admins"), (std::vector<std::string>{"S-1-22-1-77"}));
    // The lists belong to the server's own service only.
    EXPECT_NE(CodeOf([&] { services_->ExecMethod("Tessaro_Service.Name=\"halyxsvc\"", "GetServerAdmins", std::nullopt, {}); }),
              S_OK);
}

TEST_F(Delegation, ServerAdminsDecideWhoMayCall) {
    // Opens a new connection each time, so every check sees the admins list as it is at that
    // moment.
    auto read = [&] { Connect(kStranger)->EnumerateInstances("Tessaro_Repository"); };
    EXPECT_EQ(CodeOf(read), WBEM_E_ACCESS_DENIED);

    // Admits the stranger only through the group 4200 membership given by the lambda.
    SetList("SetServerAdmins", "Admins", {"S-1-22-2-4200"});  // a group the stranger is in
    EXPECT_EQ(GetList("GetServerAdmins", "Admins"), (std::vector<std::string>{"S-1-22-2-4200"}));
    EXPECT_EQ(CodeOf(read), S_OK);
    // An admin may change the list, even drop itself; the installing user always stays.
    auto stranger = Connect(kStranger);
    Object in = stranger->GetClass("Tessaro_Service")->GetMethod("SetServerAdmins").SpawnInParameters();
    in.Put("Admins", Value::ObjectArray({}));
    // Accepted because the stranger is an admin at the moment of the call, even though the call
    // removes it.
    stranger->ExecMethod(kServer, "SetServerAdmins", in, {});
    EXPECT_EQ(CodeOf(read), WBEM_E_ACCESS_DENIED);
    // GetList goes through the installer's connection, which still works with the list empty.
    EXPECT_TRUE(GetList("GetServerAdmins", "Admins").empty());

    // Supervisors are kept, in order and once each; they may read the repositories but grant no
    // administration by themselves.
    SetList("SetRepositorySupervisors", "Supervisors", {"S-1-22-1-4101", "S-1-5-32-544", "S-1-22-1-4101"});
    // The input listed "S-1-22-1-4101" twice. It is kept once, in its first position.
    EXPECT_EQ(GetList("GetRepositorySupervisors", "Supervisors"),
              (std::vector<std::string>{"S-1-22-1-4101", "S-1-5-32-544"}));
    // "S-1-22-1-4101" is the stranger's own SID, so as a supervisor it may enumerate repositories
    // again.
    EXPECT_EQ(CodeOf(read), S_OK);
    // Supervisors still cannot read the users.
    EXPECT_EQ(CodeOf([&] { Connect(kStranger)->EnumerateInstances("Tessaro_User"); }), WBEM_E_ACCESS_DENIED);
}

// A delegation manager reads and changes the permissions of the repositories delegated to them
// and nothing else; without delegation (or with it turned off) they cannot even connect.
TEST_F(Delegation, ManagersChangeThePermissionsOfTheirRepositoriesOnly) {
    constexpr uid_t kManager = 4300;
    const std::string manager = "S-1-22-1-4300";
    CreateRepository("team");
    CreateRepository("other");
    // With no delegation naming this SID, even opening a connection is refused.
    EXPECT_EQ(CodeOf([&] { Connect(kManager); }), WBEM_E_ACCESS_DENIED);
    SetDelegation("team", true, {manager});
    // "other" names the manager but delegation is off, so the manager gets no rights there.
    SetDelegation("other", false, {manager});

    // Now succeeds, because "team" has delegation on with this SID as manager.
    auto managing = Connect(kManager);
    // Builds SetSecurity in-parameters holding one entry that gives Everyone the requested access
    // level. The classes are fetched through the manager's own connection.
    auto rules = [&](std::uint32_t level) {
        Object entry = managing->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
        Object everyone = managing->GetClass("Tessaro_Everyone")->SpawnInstance();
        everyone.Put("Name", Value::String("Everyone"));
        entry.Put("Account", Value::EmbeddedObject(everyone));
        entry.Put("AccessLevel", Value::UInt32(level));
        Object in = managing->GetClass("Tessaro_Repository")->GetMethod("SetSecurity").SpawnInParameters();
        in.Put("Permissions", Value::ObjectArray({entry}));
        return in;
    };
    managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "SetSecurity", rules(2), {});
    const Object read = managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "GetSecurity", std::nullopt, {});
    ASSERT_EQ(read.Get("Permissions").GetObjectArray().size(), 1u);
    // One entry comes back, with level 2, so the manager's write to its own repository took
    // effect.
    EXPECT_EQ(read.Get("Permissions").GetObjectArray()[0].Get("AccessLevel").GetUInt32(), 2u);
    // Version information stays readable for a manager.
    EXPECT_EQ(managing->GetInstance("Tessaro_VersionInfo=@").Get("Version").IsNull(), false);

    const struct {
        const char* what;
        std::function<void()> call;
    } refused[] = {
        {"the permissions of another repository", [&] { managing->ExecMethod("Tessaro_Repository.Name=\"other\"", "SetSecurity", rules(2), {}); }},
        {"reading another repository's permissions", [&] { managing->ExecMethod("Tessaro_Repository.Name=\"other\"", "GetSecurity", std::nullopt, {}); }},
        {"the server-wide permissions", [&] { managing->ExecMethod(kServer, "GetGlobalSecurity", std::nullopt, {}); }},
        {"the delegation itself", [&] { managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "GetDelegationSettings", std::nullopt, {}); }},
        {"a hook", [&] {
             Object in = managing->GetClass("Tessaro_Repository")->GetMethod("GetHook").SpawnInParameters();
             in.Put("Kind", Value::UInt32(4));
             managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "GetHook", in, {});
         }},
        {"a folder", [&] {
             Object in = managing->GetClass("Tessaro_Repository")->GetMethod("CreateFolders").SpawnInParameters();
             in.Put("Folders", Value::StringArray({"trunk"}));
             managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "CreateFolders", in, {});
         }},
        {"a new repository", [&] {
             Object in = managing->GetClass("Tessaro_Repository")->GetMethod("Create").SpawnInParameters();
             in.Put("Name", Value::String("mine"));
             managing->ExecMethod("Tessaro_Repository", "Create", in, {});
         }},
        {"deleting the repository", [&] {
             Object in = managing->GetClass("Tessaro_Repository")->GetMethod("Delete").SpawnInParameters();
             in.Put("Name", Value::String("team"));
             managing->ExecMethod("Tessaro_Repository", "Delete", in, {});
         }},
        {"the list of repositories", [&] { managing->EnumerateInstances("Tessaro_Repository"); }},
        {"the users", [&] { managing->EnumerateInstances("Tessaro_User"); }},
        {"a new user", [&] {
             Object in = managing->GetClass("Tessaro_User")->GetMethod("Create").SpawnInParameters();
             in.Put("Name", Value::String("intruder"));
             in.Put("Password", Value::String("secret"));
             managing->ExecMethod("Tessaro_User", "Create", in, {});
         }},
        {"the server admins", [&] { managing->ExecMethod(kServer, "GetServerAdmins", std::nullopt, {}); }},
        {"the web service", [&] { managing->ExecMethod(kServer, "StartService", std::nullopt, {}); }},
        {"the server's accounts", [&] { managing->EnumerateInstances("Tessaro_SystemAccount"); }},
    };
    // Every other operation in the table must fail with access denied, including reads and calls
    // on "team" outside its permissions.
    for (const auto& c : refused) EXPECT_EQ(CodeOf(c.call), WBEM_E_ACCESS_DENIED) << c.what;
    // The admins list was never set in this test and stays empty, so the manager's access above
    // came from delegation alone.
    EXPECT_TRUE(GetList("GetServerAdmins", "Admins").empty());

    // Turning delegation off takes effect on the open connection at once.
    SetDelegation("team", false, {manager});
    // The connection opened while delegation was on loses access at once; nothing is cached per
    // connection.
    EXPECT_EQ(CodeOf([&] { managing->ExecMethod("Tessaro_Repository.Name=\"team\"", "GetSecurity", std::nullopt, {}); }),
              WBEM_E_ACCESS_DENIED);
    // A new connection is refused again.
    EXPECT_EQ(CodeOf([&] { Connect(kManager); }), WBEM_E_ACCESS_DENIED);
}

} // namespace
} // namespace provider_test
