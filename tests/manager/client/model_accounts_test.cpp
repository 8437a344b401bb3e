/*
 * Tests for the account and permission conversions and for CModel's provider calls. AccountObject
 * and ReadAccount map each account kind to its WMI class, keyed by Name, or by SID for Windows
 * accounts, and PermissionEntryObject adds the access level. The AccountProtocolTest fixture sends
 * every provider method call through one lambda. The lambda records "path method", spawns
 * out-parameters from the schema, and fills them from the answers map by method name. The model is
 * subscribed to an event log, so the tests check which changes reach listeners and which do not.
 * The last group runs against a real in-process provider and is compiled only when the build
 * defines the provider macro.
 */
#include "manager/client/model.h"

#include "manager/client/remote_accounts.h"
#include "model_event_log.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using session_test::Catch;
using session_test::ScriptedServer;
using namespace wmi_fake;

namespace {

// One account per kind. The Everyone kind takes no name, and the Windows account kind carries a
// SID string.
const RemoteAccount kEveryone{RemoteAccountKind::Everyone, ""};
const RemoteAccount kAnna{RemoteAccountKind::User, "anna"};
const RemoteAccount kDevs{RemoteAccountKind::Group, "devs"};
const RemoteAccount kUnixUser{RemoteAccountKind::WindowsAccount, "S-1-22-1-1000"};

// Builds an instance with a single string key property, named Name by default. The SID-keyed class
// passes "SID".
Object Named(const char* className, const std::string& name, const char* key = "Name") {
    return MakeInstance(className, {{key, Value::String(name)}});
}

// A model over the scripted provider; methods answer from `answers` by method name.
class AccountProtocolTest : public ::testing::Test {
protected:
    using Answer = std::function<void(Object& out, const std::optional<Object>& in)>;

    AccountProtocolTest() {
        model.Subscribe(&log);
        scripted.provider.method = [this](std::string_view path, std::string_view method,
                                          const std::optional<Object>& in, const CallContext&) {
            // The class name is the path up to the first '.'. For example, 'Cls.Name="bob"' gives
            // Cls, and a class path with no dot is used whole. A method with no scripted answer
            // returns the schema's empty out-parameters.
            const std::string className(path.substr(0, path.find('.')));
            calls.push_back(std::string(path) + " " + std::string(method));
            Object out = TessaroSchema().Get(className)->GetMethod(method).SpawnOutParameters();
            if (const auto answer = answers.find(std::string(method)); answer != answers.end()) answer->second(out, in);
            return out;
        };
    }

    // The in-parameters of the most recent provider call, or nullopt when that method took none.
    const std::optional<Object>& LastIn() const { return scripted.provider.lastIn; }

    testing_support::TempRoot root;
    // Starts at version "3.9.1". Tests that depend on the version change it with SetVersion.
    ScriptedServer scripted{"3.9.1"};
    CModel model;
    model_test::EventLog log;
    std::map<std::string, Answer> answers;
    std::vector<std::string> calls;
};

} // namespace

// Each kind must round-trip through its class and key property. A ReadOnly rule round-trips
// through a permission entry with AccessLevel 1. Kind 4 lies outside the enum and is refused with
// E_INVALIDARG, as is reading an account from a class that is not an account class.
TEST(AccountObjects, RoundTripEveryKindAndRefuseStrangers) {
    ScriptedServer scripted;
    CModel model;
    AccountObjectFactory& factory = model.GetServer().GetAccountObjectFactory();
    struct Case {
        RemoteAccount account;
        const char* className;
        const char* property;
        const char* value;
    };
    const Case cases[] = {
        {kEveryone, "Tessaro_Everyone", "Name", "Everyone"},
        {kAnna, "Tessaro_User", "Name", "anna"},
        {kDevs, "Tessaro_Group", "Name", "devs"},
        {kUnixUser, "Tessaro_WindowsAccount", "SID", "S-1-22-1-1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const WMIObject object = AccountObject(factory, c.account);
        EXPECT_EQ(object.GetClassName(), c.className);
        EXPECT_EQ(object.GetString(c.property), c.value);
        EXPECT_EQ(ReadAccount(object), c.account);
        const RemoteAccessRule rule{c.account, RemoteAccessLevel::ReadOnly};
        const WMIObject entry = PermissionEntryObject(factory, rule);
        EXPECT_EQ(entry.GetClassName(), "Tessaro_PermissionEntry");
        EXPECT_EQ(entry.GetUInt32("AccessLevel"), 1u);
        EXPECT_EQ(ReadAccessRule(entry), rule);
    }
    const auto hr = [](auto&& action) { return Catch<ComException>(action, ComException(S_OK)).GetHResult(); };
    EXPECT_EQ(hr([&] { AccountObject(factory, {static_cast<RemoteAccountKind>(4), "x"}); }), E_INVALIDARG);
    EXPECT_EQ(hr([&] { ReadAccount(WMIObject(Named("Tessaro_Repository", "x"))); }), E_INVALIDARG);
}

TEST(AccountObjects, MemberPathsAndMembersKeepOnlyUsersAndGroups) {
    // MemberPaths skips the unknown kind 5 and escapes quotes with backslashes, so anna "the"
    // admin becomes Name="anna \"the\" admin". ReadMembers drops the SID-keyed account and keeps
    // users and groups in their order.
    EXPECT_EQ(MemberPaths({{RemoteMemberKind::Group, "devs"},
                           {static_cast<RemoteMemberKind>(5), "stranger"},
                           {RemoteMemberKind::User, "anna \"the\" admin"}}),
              (std::vector<std::string>{"Tessaro_Group.Name=\"devs\"", "Tessaro_User.Name=\"anna \\\"the\\\" admin\""}));
    EXPECT_TRUE(MemberPaths({}).empty());
    EXPECT_EQ(ReadMembers({WMIObject(Named("Tessaro_User", "anna")),
                           WMIObject(Named("Tessaro_WindowsAccount", "S-1-22-1-0", "SID")),
                           WMIObject(Named("Tessaro_Group", "devs"))}),
              (std::vector<RemoteGroupMember>{{RemoteMemberKind::User, "anna"}, {RemoteMemberKind::Group, "devs"}}));
}

TEST_F(AccountProtocolTest, UsersAndGroupsCallTheProviderAndTellTheListeners) {
    scripted.provider.instances.emplace("Tessaro_User.Name=\"anna\"", Named("Tessaro_User", "anna"));
    scripted.provider.instances.emplace("Tessaro_Group.Name=\"devs\"", Named("Tessaro_Group", "devs"));
    EXPECT_EQ(model.ListUsers(), std::vector<std::string>{"anna"});
    EXPECT_EQ(model.ListGroups(), std::vector<std::string>{"devs"});

    model.CreateUser("bob", "secret");
    // CreateUser passes the password as an in-parameter. SetPassword is checked only by its call,
    // and it adds nothing to the log below.
    EXPECT_EQ(LastIn()->Get("Password").GetString(), "secret");
    model.SetPassword("bob", "better");
    EXPECT_EQ(calls.back(), "Tessaro_User.Name=\"bob\" SetPassword");
    model.CreateGroup("ops", {{RemoteMemberKind::User, "bob"}});
    EXPECT_EQ(LastIn()->Get("Members").GetStringArray(), std::vector<std::string>{"Tessaro_User.Name=\"bob\""});
    // An empty member list travels as an empty array, not as NULL.
    model.SetMembers("ops", {});
    EXPECT_EQ(calls.back(), "Tessaro_Group.Name=\"ops\" SetMembers");
    ASSERT_FALSE(LastIn()->Get("Members").IsNull());
    EXPECT_TRUE(LastIn()->Get("Members").GetStringArray().empty());

    // GetMembers takes no in-parameters. The SID-keyed account in the answer is dropped from the
    // result.
    answers["GetMembers"] = [](Object& out, const std::optional<Object>& in) {
        EXPECT_FALSE(in);
        out.Put("Members", Value::ObjectArray({Named("Tessaro_Group", "devs"),
                                                Named("Tessaro_WindowsAccount", "S-1-22-2-100", "SID"),
                                                Named("Tessaro_User", "bob")}));
    };
    EXPECT_EQ(model.GetMembers("ops"),
              (std::vector<RemoteGroupMember>{{RemoteMemberKind::Group, "devs"}, {RemoteMemberKind::User, "bob"}}));
    model.DeleteGroup("ops");
    model.DeleteUser("bob");
    // The log holds creations, deletions and member changes in call order, and nothing for
    // SetPassword.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"user created bob", "group created ops", "members ops",
                                                   "group deleted ops", "user deleted bob"}));

    // A refused change tells no one.
    answers["Create"] = [](Object&, const std::optional<Object>&) {
        // A provider failure surfaces as WMIClientException, and the log stays at five lines.
        throw CallFailure(WBEM_E_ALREADY_EXISTS, "exists", ExtendedError("The user exists.", "", "", 0));
    };
    EXPECT_THROW(model.CreateUser("anna", "x"), WMIClientException);
    EXPECT_EQ(log.lines.size(), 5u);
}

// Each row gives the server version, the location, the authorization set asked for, the expected
// call, whether in-parameters are sent, and the AuthorizationSet expected. For the global list,
// 3.6 sends no in-parameters, and 3.7 sends them with the set only when it is non-zero. For a
// repository, Path is always sent, and the set travels on 3.9 when it is non-zero but stays NULL
// on 3.6.
TEST_F(AccountProtocolTest, PermissionsSendTheAuthorizationSetOnlyToServersWithProfiles) {
    struct Case {
        const char* version;
        RemotePermissionLocation location;
        std::uint32_t set;
        const char* call;
        bool inParameters;
        std::optional<std::uint32_t> sentSet; // nullopt: NULL
    };
    const Case cases[] = {
        {"3.6", {"", ""}, 0, "Tessaro_Repository GetGlobalSecurity", false, std::nullopt},
        {"3.6", {"", ""}, 2, "Tessaro_Repository GetGlobalSecurity", false, std::nullopt},
        {"3.7", {"", ""}, 0, "Tessaro_Repository GetGlobalSecurity", true, std::nullopt},
        {"3.7", {"", ""}, 2, "Tessaro_Repository GetGlobalSecurity", true, 2u},
        {"3.6", {"alpha", "/trunk"}, 1, "Tessaro_Repository.Name=\"alpha\" GetSecurity", true, std::nullopt},
        {"3.9", {"alpha", "/trunk"}, 0, "Tessaro_Repository.Name=\"alpha\" GetSecurity", true, std::nullopt},
        {"3.9", {"alpha", "/"}, 1, "Tessaro_Repository.Name=\"alpha\" GetSecurity", true, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.location.repository + c.location.path + " " + std::to_string(c.set));
        scripted.SetVersion(c.version);
        // The model connects again for each row, after the scripted version has changed.
        model.Connect("", /*deferred=*/true);
        // Both getters answer the same entry, devs with AccessLevel 2, which reads back as
        // ReadWrite.
        answers["GetSecurity"] = answers["GetGlobalSecurity"] = [](Object& out, const std::optional<Object>&) {
            Object entry = MakeInstance("Tessaro_PermissionEntry", {{"AccessLevel", Value::UInt32(2)}});
            entry.Put("Account", Value::EmbeddedObject(Named("Tessaro_Group", "devs")));
            out.Put("Permissions", Value::ObjectArray({entry}));
        };
        EXPECT_EQ(model.GetPermissions(c.location, c.set),
                  (std::vector<RemoteAccessRule>{{kDevs, RemoteAccessLevel::ReadWrite}}));
        EXPECT_EQ(calls.back(), c.call);
        ASSERT_EQ(LastIn().has_value(), c.inParameters);
        if (!c.inParameters) continue;
        if (!c.location.IsGlobal()) {
            EXPECT_EQ(LastIn()->Get("Path").GetString(), c.location.path);
        }
        const Value sent = LastIn()->Get("AuthorizationSet");
        EXPECT_EQ(sent.IsNull(), !c.sentSet);
        if (c.sentSet) {
            EXPECT_EQ(sent.GetUInt32(), *c.sentSet);
        }
    }
}

// The entries are sent in the given order, each wrapping its account as an embedded object, and
// ReadWrite goes as 2. The log line records the location, the set and the rule count. For example,
// "alpha:/trunk 2 3" means set 2 with three rules. A global change with set 0 and no rules sends
// an empty array rather than NULL, sends a NULL set, and is still logged.
TEST_F(AccountProtocolTest, SettingPermissionsSendsEntriesInOrderAndAnEmptyListStillTells) {
    const std::vector<RemoteAccessRule> rules = {{kEveryone, RemoteAccessLevel::ReadOnly},
                                                 {kAnna, RemoteAccessLevel::ReadWrite},
                                                 {kUnixUser, RemoteAccessLevel::NoAccess}};
    model.SetPermissions({"alpha", "/trunk"}, 2, rules);
    EXPECT_EQ(calls.back(), "Tessaro_Repository.Name=\"alpha\" SetSecurity");
    const std::vector<Object>& sent = LastIn()->Get("Permissions").GetObjectArray();
    ASSERT_EQ(sent.size(), 3u);
    const Object& everyone = sent[0].Get("Account").GetObject();
    EXPECT_EQ(everyone.ClassName(), "Tessaro_Everyone");
    EXPECT_EQ(everyone.Get("Name").GetString(), "Everyone");
    EXPECT_EQ(sent[1].Get("AccessLevel").GetUInt32(), 2u);
    EXPECT_EQ(sent[2].Get("Account").GetObject().Get("SID").GetString(), "S-1-22-1-1000");
    EXPECT_EQ(LastIn()->Get("AuthorizationSet").GetUInt32(), 2u);
    EXPECT_EQ(log.lastRules, rules);

    model.SetPermissions({"", ""}, 0, {});
    EXPECT_EQ(calls.back(), "Tessaro_Repository SetGlobalSecurity");
    ASSERT_FALSE(LastIn()->Get("Permissions").IsNull());
    EXPECT_TRUE(LastIn()->Get("Permissions").GetObjectArray().empty());
    EXPECT_TRUE(LastIn()->Get("AuthorizationSet").IsNull());

    // Changing the active set sends it as AuthorizationSet and logs "profile alpha 3".
    model.SetActiveAuthorizationSet("alpha", 3);
    EXPECT_EQ(LastIn()->Get("AuthorizationSet").GetUInt32(), 3u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"permissions alpha:/trunk 2 3", "permissions <global>: 0 0",
                                                   "profile alpha 3"}));
}

// Delegation managers, repository supervisors and server admins are exchanged as SID strings,
// wrapped as SID-keyed account objects. Supervisors and admins go to the service instance rather
// than a repository. An admin list that is left NULL reads as empty. None of these calls adds
// anything to the log.
TEST_F(AccountProtocolTest, DelegationSupervisorsAndAdminsTravelAsWindowsAccounts) {
    const std::vector<std::string> sids = {"S-1-22-1-1000", "S-1-22-2-50", "S-1-5-32-544"};
    const auto sidObjects = [&] {
        std::vector<Object> objects;
        for (const std::string& sid : sids) objects.push_back(Named("Tessaro_WindowsAccount", sid, "SID"));
        return objects;
    };
    const auto sentSids = [&](const char* name) {
        std::vector<std::string> result;
        for (const Object& object : LastIn()->Get(name).GetObjectArray()) {
            EXPECT_EQ(object.ClassName(), "Tessaro_WindowsAccount");
            result.push_back(object.Get("SID").GetString());
        }
        return result;
    };
    answers["GetDelegationSettings"] = [&](Object& out, const std::optional<Object>&) {
        out.Put("Enabled", Value::Boolean(true));
        out.Put("Managers", Value::ObjectArray(sidObjects()));
    };
    answers["GetRepositorySupervisors"] = [&](Object& out, const std::optional<Object>&) {
        out.Put("Supervisors", Value::ObjectArray(sidObjects()));
    };
    // Admins left NULL: an empty list.

    EXPECT_EQ(model.GetDelegationSettings("alpha"), (RemoteDelegationSettings{true, sids}));
    EXPECT_EQ(calls.back(), "Tessaro_Repository.Name=\"alpha\" GetDelegationSettings");
    model.SetDelegationSettings("alpha", false, sids);
    EXPECT_FALSE(LastIn()->Get("Enabled").GetBoolean());
    EXPECT_EQ(sentSids("Managers"), sids);

    EXPECT_EQ(model.GetRepositorySupervisors(), sids);
    EXPECT_EQ(calls.back(), "Tessaro_Service.Name=\"TessaroServer\" GetRepositorySupervisors");
    model.SetRepositorySupervisors(sids);
    EXPECT_EQ(sentSids("Supervisors"), sids);
    EXPECT_TRUE(model.GetServerAdmins().empty());
    model.SetServerAdmins({});
    EXPECT_EQ(calls.back(), "Tessaro_Service.Name=\"TessaroServer\" SetServerAdmins");
    EXPECT_TRUE(sentSids("Admins").empty());
    EXPECT_TRUE(log.lines.empty());
}

#ifdef TESSARO_HAVE_PROVIDER
namespace {

class AccountsOnRealProvider : public ::testing::Test {
protected:
    AccountsOnRealProvider() { model.Subscribe(&log); }

    session_test::InProcessServer server;
    CModel model;
    model_test::EventLog log;
};

} // namespace

// Users and groups are listed in name order, not creation order. Making devs a member of all,
// which already contains devs, is refused and leaves devs unchanged. Each permission change is
// logged with its rule count (3, 1, 0), and CreateRepository logs "added alpha".
TEST_F(AccountsOnRealProvider, UsersGroupsAndPermissionsRoundTrip) {
    model.CreateUser("anna", "first password");
    model.CreateUser("bob", "second password");
    model.SetPassword("bob", "third password");
    model.CreateGroup("devs", {{RemoteMemberKind::User, "anna"}});
    model.CreateGroup("all", {{RemoteMemberKind::Group, "devs"}, {RemoteMemberKind::User, "bob"}});
    EXPECT_EQ(model.ListUsers(), (std::vector<std::string>{"anna", "bob"}));
    EXPECT_EQ(model.ListGroups(), (std::vector<std::string>{"all", "devs"}));
    EXPECT_EQ(model.GetMembers("all"),
              (std::vector<RemoteGroupMember>{{RemoteMemberKind::Group, "devs"}, {RemoteMemberKind::User, "bob"}}));
    // A cycle is refused and changes nothing.
    EXPECT_THROW(model.SetMembers("devs", {{RemoteMemberKind::Group, "all"}}), ComException);
    EXPECT_EQ(model.GetMembers("devs"), (std::vector<RemoteGroupMember>{{RemoteMemberKind::User, "anna"}}));
    model.SetMembers("devs", {});
    EXPECT_TRUE(model.GetMembers("devs").empty());

    model.CreateRepository("alpha", true);
    const std::vector<RemoteAccessRule> trunkRules = {{kEveryone, RemoteAccessLevel::ReadOnly},
                                                      {kAnna, RemoteAccessLevel::ReadWrite},
                                                      {kDevs, RemoteAccessLevel::NoAccess}};
    model.SetPermissions({"alpha", "/trunk"}, 1, trunkRules);
    EXPECT_EQ(model.GetPermissions({"alpha", "/trunk"}, 1), trunkRules);
    EXPECT_TRUE(model.GetPermissions({"alpha", "/"}, 1).empty());
    const std::vector<RemoteAccessRule> globalRules = {{{RemoteAccountKind::Group, "all"}, RemoteAccessLevel::ReadOnly}};
    model.SetPermissions({"", ""}, 1, globalRules);
    EXPECT_EQ(model.GetPermissions({"", ""}, 1), globalRules);
    model.SetPermissions({"alpha", "/trunk"}, 1, {});
    EXPECT_TRUE(model.GetPermissions({"alpha", "/trunk"}, 1).empty());

    model.DeleteGroup("all");
    model.DeleteUser("bob");
    EXPECT_EQ(model.ListUsers(), std::vector<std::string>{"anna"});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"user created anna", "user created bob", "group created devs",
                                                   "group created all", "members devs", "added alpha",
                                                   "permissions alpha:/trunk 1 3", "permissions <global>: 1 1",
                                                   "permissions alpha:/trunk 1 0", "group deleted all",
                                                   "user deleted bob"}));
}

TEST_F(AccountsOnRealProvider, SystemAccountsComeFromTheServersComputer) {
    // With a limit of 2, exactly two well-known groups come back and more is set. The search
    // "ROOT" matches both the user root and the group root, stays under its limit of 10, and
    // leaves more false.
    const RemoteSystemAccountSearch wellKnown = model.FindSystemAccounts("", kSystemWellKnownGroups, 2);
    ASSERT_EQ(wellKnown.accounts.size(), 2u);
    EXPECT_TRUE(wellKnown.more);
    EXPECT_EQ(wellKnown.accounts[0], (RemoteSystemAccount{"S-1-5-32-544", "Administrators", "BUILTIN", 4}));
    EXPECT_EQ(wellKnown.accounts[1].name, "Authenticated Users");

    const RemoteSystemAccountSearch root = model.FindSystemAccounts("ROOT", kSystemUsers | kSystemGroups, 10);
    ASSERT_EQ(root.accounts.size(), 2u) << "the user root and the group root";
    EXPECT_EQ(root.accounts[0].sid, "S-1-22-1-0");
    EXPECT_EQ(root.accounts[1].sid, "S-1-22-2-0");
    EXPECT_FALSE(root.more);

    EXPECT_EQ(model.LookupSystemAccount("S-1-22-1-0")->name, "root");
    EXPECT_EQ(model.LookupSystemAccount("S-1-1-0")->name, "Everyone");
    // An unmapped uid gives an empty result instead of throwing. A search whose kind mask is 0
    // throws a ComException.
    EXPECT_FALSE(model.LookupSystemAccount("S-1-22-1-4000000000"));
    EXPECT_THROW(model.FindSystemAccounts("x", 0, 10), ComException);
}
#endif
