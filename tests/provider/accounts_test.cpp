// Accounts and access rules on the real provider, with the generated web server files checked
// by htpasswd and svnauthz.

#include "platform/base/hresult.h"
#include "platform/wmi/services.h"
#include "provider/auth/account_store.h"
#include "provider/core/context.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/core/provider_error.h"
#include "tests/support/temp_root.h"
#include "tests/provider/provider_commands.h"
#include "tests/provider/permission_objects.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// exitCode stays -1 when popen fails or the child does not exit normally.
struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Standard error is redirected into the pipe so that tool messages end up in output, which failing
// expectations print. The loop reads until fread returns 0.
Outcome RunCommand(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) outcome.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh provider in test mode under its own temporary root, connected in process.
// The helpers wrap ExecMethod: static methods go to the class path, per-object methods to a path
// such as Tessaro_Group.Name="devs". The checks then run htpasswd and svnauthz against the files
// the provider writes under conf.
class Accounts : public testing::Test {
protected:
    Accounts() {
        provider::ProviderOptions options;
        options.root = root_.path() / "root";
        options.testMode = true;
        provider_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*provider_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }

    std::filesystem::path Conf() const { return root_.path() / "root" / "conf"; }
    std::filesystem::path Htpasswd() const { return Conf() / "htpasswd"; }
    std::filesystem::path Authz() const { return Conf() / "authz"; }

    // This spawns an empty in-parameter object from the method's definition, which callers fill
    // with Put before ExecMethod.
    Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    void CreateUser(const std::string& name, const std::string& password) {
        Object in = In("Tessaro_User", "Create");
        in.Put("Name", Value::String(name));
        in.Put("Password", Value::String(password));
        services_->ExecMethod("Tessaro_User", "Create", in, {});
    }
    void CreateGroup(const std::string& name, std::vector<std::string> members) {
        Object in = In("Tessaro_Group", "Create");
        in.Put("Name", Value::String(name));
        in.Put("Members", Value::StringArray(std::move(members)));
        services_->ExecMethod("Tessaro_Group", "Create", in, {});
    }
    void SetMembers(const std::string& group, std::vector<std::string> members) {
        Object in = In("Tessaro_Group", "SetMembers");
        in.Put("Members", Value::StringArray(std::move(members)));
        services_->ExecMethod("Tessaro_Group.Name=\"" + group + "\"", "SetMembers", in, {});
    }
    std::vector<std::string> Members(const std::string& group) {
        const Object out = services_->ExecMethod("Tessaro_Group.Name=\"" + group + "\"", "GetMembers", std::nullopt, {});
        std::vector<std::string> members;
        for (const auto& member : out.Get("Members").GetObjectArray()) {
            // A member that is a group gets a leading "@", the same form the group line in the
            // authorization file uses, for example "leads = @devs, bob".
            members.push_back((member.ClassName() == "Tessaro_Group" ? "@" : "") + member.Get("Name").GetString());
        }
        return members;
    }
    std::vector<std::string> Names(const std::string& cls) {
        std::vector<std::string> names;
        for (const auto& object : services_->EnumerateInstances(cls)) names.push_back(object.Get("Name").GetString());
        return names;
    }
    Object Account(const std::string& cls, const std::string& property, const std::string& value) {
        return AccountObject(*services_, cls, property, value);
    }
    Object Entry(const Object& account, std::uint32_t level) { return PermissionEntryObject(*services_, account, level); }
    void SetGlobal(std::vector<Object> entries) {
        Object in = In("Tessaro_Repository", "SetGlobalSecurity");
        in.Put("Permissions", Value::ObjectArray(std::move(entries)));
        services_->ExecMethod("Tessaro_Repository", "SetGlobalSecurity", in, {});
    }
    std::vector<std::string> GlobalRules() {
        const Object out =
            services_->ExecMethod("Tessaro_Repository", "GetGlobalSecurity", In("Tessaro_Repository", "GetGlobalSecurity"), {});
        std::vector<std::string> rules;
        for (const auto& entry : out.Get("Permissions").GetObjectArray()) {
            const Object account = entry.Get("Account").GetObject();
            // Tessaro_WindowsAccount entries are identified by SID and all other accounts by Name.
            // Each rule is rendered as "Class:who=level", for example "Tessaro_User:alice=2".
            const std::string who = account.ClassName() == "Tessaro_WindowsAccount" ? account.Get("SID").GetString()
                                                                                  : account.Get("Name").GetString();
            rules.push_back(account.ClassName() + ":" + who + "=" + std::to_string(entry.Get("AccessLevel").GetUInt32()));
        }
        return rules;
    }
    // The access svnauthz reports ("rw", "r", "no"); an empty user is anonymous.
    std::string AccessOf(const std::string& user, const std::string& repository = "", const std::string& path = "") {
        std::string command = "svnauthz accessof " + Quote(Authz().string());
        if (!user.empty()) command += " --username " + Quote(user);
        if (!repository.empty()) command += " --repository " + Quote(repository);
        if (!path.empty()) command += " --path " + Quote(path);
        Outcome outcome = RunCommand(command);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        // svnauthz ends its answer with a newline, which is trimmed so results compare equal to
        // "rw", "r" or "no".
        while (!outcome.output.empty() && std::isspace(static_cast<unsigned char>(outcome.output.back()))) {
            outcome.output.pop_back();
        }
        return outcome.output;
    }
    void ExpectValidAuthz() {
        const Outcome outcome = RunCommand("svnauthz validate " + Quote(Authz().string()));
        // On failure, the message includes the file itself so the offending line can be seen.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output << ReadFile(Authz());
    }
    bool PasswordAccepted(const std::string& user, const std::string& password) {
        // htpasswd -vb checks the password given on the command line against the file and exits
        // with 0 only on a match.
        return RunCommand("htpasswd -vb " + Quote(Htpasswd().string()) + " " + Quote(user) + " " + Quote(password)).exitCode == 0;
    }

    testing_support::TempRoot root_;
    // Members are destroyed in reverse order, so services_ goes before the provider it is
    // connected to.
    std::unique_ptr<provider::Provider> provider_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(Accounts, PasswordsAreStoredAsBcryptAndCheckedByHtpasswd) {
    // Both files exist from the start, valid and empty of grants.
    EXPECT_EQ(ReadFile(Htpasswd()), "");
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf(""), "no");
    CreateUser("alice", "correct horse");
    CreateUser("bob", "b0b's pass:word");
    EXPECT_EQ(Names("Tessaro_User"), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_TRUE(PasswordAccepted("alice", "correct horse"));
    EXPECT_TRUE(PasswordAccepted("bob", "b0b's pass:word"));
    EXPECT_FALSE(PasswordAccepted("alice", "correct horsE"));
    EXPECT_FALSE(PasswordAccepted("alice", ""));

    const std::string file = ReadFile(Htpasswd());
    // Passwords are stored as bcrypt hashes with the "$2b$" prefix. The plain text must appear
    // neither in the password file nor in provider.db.
    EXPECT_NE(file.find("alice:$2b$"), std::string::npos) << file;
    EXPECT_EQ(file.find("correct horse"), std::string::npos);
    EXPECT_EQ(ReadFile(root_.path() / "root" / "provider.db").find("correct horse"), std::string::npos);
    struct stat info{};
    ASSERT_EQ(::stat(Htpasswd().c_str(), &info), 0);
    // The password file must be readable by owner and group only, nothing more.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    Object in = In("Tessaro_User", "SetPassword");
    in.Put("Password", Value::String("battery staple"));
    services_->ExecMethod("Tessaro_User.Name=\"alice\"", "SetPassword", in, {});
    EXPECT_TRUE(PasswordAccepted("alice", "battery staple"));
    EXPECT_FALSE(PasswordAccepted("alice", "correct horse"));

    // Names are unique regardless of case; unknown users are not found.
    EXPECT_EQ(CodeOf([&] { CreateUser("ALICE", "x"); }), WBEM_E_ALREADY_EXISTS);
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod("Tessaro_User.Name=\"carol\"", "SetPassword", in, {}); }),
              WBEM_E_NOT_FOUND);
    EXPECT_EQ(services_->GetInstance("Tessaro_User.Name=\"ALICE\"").Get("Name").GetString(), "alice");

    // Passwords bcrypt would cut short or cannot carry are refused, not truncated.
    EXPECT_EQ(CodeOf([&] { CreateUser("carol", std::string(73, 'p')); }), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([&] { CreateUser("carol", ""); }), WBEM_E_INVALID_PARAMETER);

    Object del = In("Tessaro_User", "Delete");
    del.Put("Name", Value::String("bob"));
    services_->ExecMethod("Tessaro_User", "Delete", del, {});
    EXPECT_EQ(Names("Tessaro_User"), (std::vector<std::string>{"alice"}));
    EXPECT_FALSE(PasswordAccepted("bob", "b0b's pass:word"));
    // Deleting the same user a second time reports WBEM_E_NOT_FOUND.
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod("Tessaro_User", "Delete", del, {}); }), WBEM_E_NOT_FOUND);
}

TEST_F(Accounts, GroupsHoldUsersAndGroupsWithoutCycles) {
    CreateUser("alice", "pw-alice");
    CreateUser("bob", "pw-bob");
    CreateGroup("devs", {"Tessaro_User.Name=\"alice\""});
    // A member path may carry a leading namespace, as the bob entry does here.
    CreateGroup("leads", {"Tessaro_Group.Name=\"devs\"", "\\\\.\\root\\Tessaro:Tessaro_User.Name=\"bob\""});
    CreateGroup("empty", {});
    // Enumeration comes back in name order, not in creation order.
    EXPECT_EQ(Names("Tessaro_Group"), (std::vector<std::string>{"devs", "empty", "leads"}));
    EXPECT_EQ(Members("leads"), (std::vector<std::string>{"@devs", "bob"}));
    EXPECT_TRUE(Members("empty").empty());

    const struct {
        const char* what;
        const char* group;
        std::vector<std::string> members;
        HRESULT code;
    } refused[] = {
        {"direct cycle", "devs", {"Tessaro_Group.Name=\"leads\""}, WBEM_E_INVALID_PARAMETER},
        {"itself", "devs", {"Tessaro_Group.Name=\"DEVS\""}, WBEM_E_INVALID_PARAMETER},
        {"unknown user", "devs", {"Tessaro_User.Name=\"zed\""}, WBEM_E_NOT_FOUND},
        {"another class", "devs", {"Tessaro_Repository.Name=\"alice\""}, WBEM_E_INVALID_PARAMETER},
        {"not a path", "devs", {"alice"}, WBEM_E_INVALID_PARAMETER},
        {"listed twice", "devs", {"Tessaro_User.Name=\"bob\"", "Tessaro_User.Name=\"BOB\""}, WBEM_E_INVALID_PARAMETER},
    };
    // Every refused change, whether a cycle, the group itself under another case, an unknown user,
    // a wrong class, a plain name or a duplicate, must leave devs holding alice alone.
    for (const auto& test : refused) {
        EXPECT_EQ(CodeOf([&] { SetMembers(test.group, test.members); }), test.code) << test.what;
        EXPECT_EQ(Members("devs"), (std::vector<std::string>{"alice"})) << test.what;
    }
    // A longer cycle: empty -> leads -> devs -> empty.
    SetMembers("empty", {"Tessaro_Group.Name=\"leads\""});
    // empty already holds leads, and leads holds devs, so putting empty into devs would close a
    // loop through three groups.
    EXPECT_EQ(CodeOf([&] { SetMembers("devs", {"Tessaro_Group.Name=\"empty\""}); }), WBEM_E_INVALID_PARAMETER);

    SetMembers("devs", {});
    EXPECT_TRUE(Members("devs").empty());
    ExpectValidAuthz();
    EXPECT_NE(ReadFile(Authz()).find("leads = @devs, bob\n"), std::string::npos) << ReadFile(Authz());
}

// Level 1 shows up in svnauthz as "r" and level 2 as "rw". Everyone at level 1 covers both carol
// and the anonymous user. bob gets "rw" through devs.
TEST_F(Accounts, GlobalRulesReachTheAuthorizationFile) {
    CreateUser("alice", "pw-alice");
    CreateUser("bob", "pw-bob");
    CreateUser("carol", "pw-carol");
    CreateGroup("devs", {"Tessaro_User.Name=\"bob\""});
    SetGlobal({Entry(Account("Tessaro_Everyone", "Name", "Everyone"), 1), Entry(Account("Tessaro_User", "Name", "alice"), 2),
               Entry(Account("Tessaro_Group", "Name", "devs"), 2),
               Entry(Account("Tessaro_WindowsAccount", "SID", "S-1-5-32-544"), 0)});
    EXPECT_EQ(GlobalRules(), (std::vector<std::string>{"Tessaro_Everyone:Everyone=1", "Tessaro_User:alice=2",
                                                       "Tessaro_Group:devs=2", "Tessaro_WindowsAccount:S-1-5-32-544=0"}));
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice"), "rw");
    EXPECT_EQ(AccessOf("bob"), "rw");
    EXPECT_EQ(AccessOf("carol"), "r");
    EXPECT_EQ(AccessOf(""), "r");

    // Bad entries change nothing.
    const std::vector<std::string> before = GlobalRules();
    const std::string file = ReadFile(Authz());
    const struct {
        const char* what;
        std::vector<Object> entries;
        HRESULT code;
    } refused[] = {
        {"level 3", {Entry(Account("Tessaro_User", "Name", "alice"), 3)}, WBEM_E_INVALID_PARAMETER},
        {"unknown user", {Entry(Account("Tessaro_User", "Name", "zed"), 1)}, WBEM_E_NOT_FOUND},
        {"bad SID", {Entry(Account("Tessaro_WindowsAccount", "SID", "S-1-x"), 1)}, WBEM_E_INVALID_PARAMETER},
        {"twice",
         {Entry(Account("Tessaro_User", "Name", "alice"), 1), Entry(Account("Tessaro_User", "Name", "ALICE"), 2)},
         WBEM_E_INVALID_PARAMETER},
        {"not an account", {Entry(Account("Tessaro_Repository", "Name", "alice"), 1)}, WBEM_E_INVALID_PARAMETER},
    };
    for (const auto& test : refused) {
        EXPECT_EQ(CodeOf([&] { SetGlobal(test.entries); }), test.code) << test.what;
    }
    EXPECT_EQ(GlobalRules(), before);
    EXPECT_EQ(ReadFile(Authz()), file);

    // An empty list clears every global rule, after which alice has no access at all.
    SetGlobal({});
    EXPECT_TRUE(GlobalRules().empty());
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice"), "no");
}

// Rules at the repository root are given as "", and rules at /trunk go into authorization set 1.
// Reads treat "" and "/" alike, and "trunk" and "/trunk" alike.
TEST_F(Accounts, RepositoryAndPathRulesOnARealRepository) {
    CreateUser("alice", "pw-alice");
    Object create = In("Tessaro_Repository", "Create");
    create.Put("Name", Value::String("proj"));
    services_->ExecMethod("Tessaro_Repository", "Create", create, {});
    const std::string repository = "Tessaro_Repository.Name=\"proj\"";
    auto set = [&](const std::string& path, std::vector<Object> entries, std::optional<std::uint32_t> authorizationSet) {
        Object in = In("Tessaro_Repository", "SetSecurity");
        in.Put("Path", Value::String(path));
        in.Put("Permissions", Value::ObjectArray(std::move(entries)));
        if (authorizationSet) in.Put("AuthorizationSet", Value::UInt32(*authorizationSet));
        services_->ExecMethod(repository, "SetSecurity", in, {});
    };
    auto get = [&](const std::string& path) {
        Object in = In("Tessaro_Repository", "GetSecurity");
        in.Put("Path", Value::String(path));
        return services_->ExecMethod(repository, "GetSecurity", in, {}).Get("Permissions").GetObjectArray();
    };
    // The root user's Unix identifier stands for its login name.
    set("", {Entry(Account("Tessaro_User", "Name", "alice"), 1), Entry(Account("Tessaro_WindowsAccount", "SID", "S-1-22-1-0"), 2)},
        std::nullopt);
    set("/trunk", {Entry(Account("Tessaro_User", "Name", "alice"), 2)}, 1u);
    ASSERT_EQ(get("/").size(), 2u);
    // Entries come back in the order they were set, so the SID entry is the second one.
    EXPECT_EQ(get("/")[1].Get("Account").GetObject().Get("SID").GetString(), "S-1-22-1-0");
    ASSERT_EQ(get("trunk").size(), 1u);
    EXPECT_EQ(get("trunk")[0].Get("AccessLevel").GetUInt32(), 2u);
    EXPECT_TRUE(get("/branches").empty());

    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice", "proj", "/"), "r");
    EXPECT_EQ(AccessOf("alice", "proj", "/trunk/file"), "rw");
    EXPECT_EQ(AccessOf("root", "proj", "/"), "rw");
    // A repository with no rules gives nothing, even to a user who has rules elsewhere.
    EXPECT_EQ(AccessOf("alice", "other", "/trunk"), "no");

    // Until a set is chosen, the repository reports the shared set, whose rules it serves.
    EXPECT_EQ(services_->GetInstance(repository).Get("ActiveAuthorizationSet").GetUInt32(), 1u);
    for (const Object& listed : services_->EnumerateInstances("Tessaro_Repository")) {
        EXPECT_EQ(listed.Get("ActiveAuthorizationSet").GetUInt32(), 1u) << listed.Get("Name").GetString();
    }

    // Rules of the local set (2) are served once it is the active one.
    set("/trunk", {Entry(Account("Tessaro_Everyone", "Name", "Everyone"), 1)}, 2u);
    EXPECT_EQ(AccessOf("alice", "proj", "/trunk/file"), "rw");
    Object active = In("Tessaro_Repository", "SetActiveAuthorizationSet");
    active.Put("AuthorizationSet", Value::UInt32(2));
    services_->ExecMethod(repository, "SetActiveAuthorizationSet", active, {});
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice", "proj", "/trunk/file"), "r");
    EXPECT_EQ(AccessOf("", "proj", "/trunk/file"), "r");
    // Set 4 is refused here, as set 9 is in SetSecurity below. A path that climbs with ".." is
    // refused too. None of these refused calls changes the /trunk rule.
    active.Put("AuthorizationSet", Value::UInt32(4));
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(repository, "SetActiveAuthorizationSet", active, {}); }),
              WBEM_E_INVALID_PARAMETER);

    EXPECT_EQ(CodeOf([&] { set("../x", {}, std::nullopt); }), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([&] { set("/trunk", {}, 9u); }), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(get("trunk").size(), 1u);
}

// Unix accounts by identifier: a user is its login name, a group an authorization group of the
// local users in it, an identifier of no local account is left out.
TEST_F(Accounts, UnixAccountsReachTheAuthorizationFileByLoginName) {
    const passwd* self = ::getpwuid(::getuid());
    ASSERT_NE(self, nullptr);
    const std::string login = self->pw_name;
    // This is the SID form of the test process's group. It ends up as a "<SID> = ..." line listing
    // the local users in that group.
    const std::string group = "S-1-22-2-" + std::to_string(::getgid());
    SetGlobal({Entry(Account("Tessaro_WindowsAccount", "SID", group), 1),
               Entry(Account("Tessaro_WindowsAccount", "SID", "S-1-5-21-1-2-3-1000"), 2)});
    Object create = In("Tessaro_Repository", "Create");
    create.Put("Name", Value::String("proj"));
    services_->ExecMethod("Tessaro_Repository", "Create", create, {});
    Object rules = In("Tessaro_Repository", "SetSecurity");
    rules.Put("Path", Value::String("/trunk"));
    rules.Put("Permissions", Value::ObjectArray({Entry(Account("Tessaro_WindowsAccount", "SID",
                                                               "S-1-22-1-" + std::to_string(::getuid())), 2)}));
    services_->ExecMethod("Tessaro_Repository.Name=\"proj\"", "SetSecurity", rules, {});

    ExpectValidAuthz();
    const std::string file = ReadFile(Authz());
    EXPECT_NE(file.find("<" + group + "> = "), std::string::npos) << file;
    EXPECT_NE(file.find("S-1-5-21-1-2-3-1000 is no account of this computer"), std::string::npos) << file;
    EXPECT_EQ(AccessOf(login), "r");
    EXPECT_EQ(AccessOf(login, "proj", "/trunk/x"), "rw");
    EXPECT_EQ(AccessOf(""), "no");
    // A local user outside the group gets nothing from it.
    if (const passwd* other = ::getpwnam("nobody"); other && other->pw_gid != ::getgid()) {
        EXPECT_EQ(AccessOf("nobody"), "no");
    }
}

TEST_F(Accounts, DeletingAccountsKeepsTheRulesConsistent) {
    CreateUser("alice", "pw-alice");
    CreateUser("bob", "pw-bob");
    CreateGroup("devs", {"Tessaro_User.Name=\"alice\""});
    CreateGroup("all", {"Tessaro_Group.Name=\"devs\"", "Tessaro_User.Name=\"bob\""});
    SetGlobal({Entry(Account("Tessaro_Group", "Name", "devs"), 2), Entry(Account("Tessaro_User", "Name", "bob"), 1),
               Entry(Account("Tessaro_Group", "Name", "all"), 1)});
    EXPECT_EQ(AccessOf("alice"), "rw");

    Object del = In("Tessaro_Group", "Delete");
    del.Put("Name", Value::String("devs"));
    // Deleting devs also drops its global rule and its membership in all, so alice loses "rw".
    services_->ExecMethod("Tessaro_Group", "Delete", del, {});
    EXPECT_EQ(GlobalRules(), (std::vector<std::string>{"Tessaro_User:bob=1", "Tessaro_Group:all=1"}));
    EXPECT_EQ(Members("all"), (std::vector<std::string>{"bob"}));
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice"), "no");

    Object delUser = In("Tessaro_User", "Delete");
    // The name is matched without regard to case, so "BOB" deletes bob together with his rule and
    // his membership in all.
    delUser.Put("Name", Value::String("BOB"));
    services_->ExecMethod("Tessaro_User", "Delete", delUser, {});
    EXPECT_EQ(GlobalRules(), (std::vector<std::string>{"Tessaro_Group:all=1"}));
    EXPECT_TRUE(Members("all").empty());
    ExpectValidAuthz();
    EXPECT_EQ(ReadFile(Authz()).find("bob"), std::string::npos) << ReadFile(Authz());
}

// Rules stored in set 2 and the active set move with the rename. Delete then removes every "[new:"
// section from the authorization file.
TEST_F(Accounts, RepositoryRulesFollowRenameAndDelete) {
    CreateUser("alice", "pw-alice");
    Object create = In("Tessaro_Repository", "Create");
    create.Put("Name", Value::String("old"));
    services_->ExecMethod("Tessaro_Repository", "Create", create, {});
    Object rules = In("Tessaro_Repository", "SetSecurity");
    rules.Put("Path", Value::String("/"));
    rules.Put("Permissions", Value::ObjectArray({Entry(Account("Tessaro_User", "Name", "alice"), 2)}));
    rules.Put("AuthorizationSet", Value::UInt32(2));
    services_->ExecMethod("Tessaro_Repository.Name=\"old\"", "SetSecurity", rules, {});
    Object active = In("Tessaro_Repository", "SetActiveAuthorizationSet");
    active.Put("AuthorizationSet", Value::UInt32(2));
    services_->ExecMethod("Tessaro_Repository.Name=\"old\"", "SetActiveAuthorizationSet", active, {});

    Object rename = In("Tessaro_Repository", "Rename");
    rename.Put("OldName", Value::String("old"));
    rename.Put("NewName", Value::String("new"));
    services_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice", "old", "/"), "no");
    EXPECT_EQ(AccessOf("alice", "new", "/"), "rw");
    EXPECT_EQ(services_->GetInstance("Tessaro_Repository.Name=\"new\"").Get("ActiveAuthorizationSet").GetUInt32(), 2u);

    Object remove = In("Tessaro_Repository", "Delete");
    remove.Put("Name", Value::String("new"));
    services_->ExecMethod("Tessaro_Repository", "Delete", remove, {});
    ExpectValidAuthz();
    EXPECT_EQ(ReadFile(root_.path() / "root" / "conf" / "authz").find("[new:"), std::string::npos);
}

TEST_F(Accounts, HostileNamesAreRefusedWithoutEffect) {
    CreateUser("alice", "pw-alice");
    const std::string passwords = ReadFile(Htpasswd());
    const std::string authz = ReadFile(Authz());
    // These names carry separators, control characters, characters with meaning in the
    // authorization file, blanks at the edges, or excessive length. Each must be refused for users
    // and for groups alike.
    const std::string names[] = {"",     "..",    ".",   "a/b", "a\\b", "a\x01z", "a\nb",  "a\x7f",
                                 "a:b",  "[x]",   "a,b", "@g",  "*",    " lead",  "trail ", "a=b",
                                 std::string(10000, 'n')};
    for (const auto& name : names) {
        EXPECT_EQ(CodeOf([&] { CreateUser(name, "pw"); }), WBEM_E_INVALID_PARAMETER) << name.substr(0, 20);
        EXPECT_EQ(CodeOf([&] { CreateGroup(name, {}); }), WBEM_E_INVALID_PARAMETER) << name.substr(0, 20);
    }
    EXPECT_EQ(Names("Tessaro_User"), (std::vector<std::string>{"alice"}));
    EXPECT_TRUE(Names("Tessaro_Group").empty());
    // The refusals leave both files exactly as they were.
    EXPECT_EQ(ReadFile(Htpasswd()), passwords);
    EXPECT_EQ(ReadFile(Authz()), authz);
    // Text that is not UTF-8 cannot even travel; the store refuses it too.
    EXPECT_EQ(CodeOf([] { provider::auth::CheckAccountName("Name", "a\xff"); }), WBEM_E_INVALID_PARAMETER);
    // Names outside ASCII are fine.
    CreateUser("jürgen", "pw-j");
    EXPECT_TRUE(PasswordAccepted("jürgen", "pw-j"));
}

// Folders made by hand beside the repositories the provider made: '[' can be named in the
// authorization file, ']' cannot, and neither may cost the other repositories their rules.
TEST_F(Accounts, AFolderTheFileCannotNameLeavesTheOtherRulesWorking) {
    CreateUser("alice", "pw-alice");
    CreateUser("bob", "pw-bob");
    Object create = In("Tessaro_Repository", "Create");
    create.Put("Name", Value::String("proj"));
    services_->ExecMethod("Tessaro_Repository", "Create", create, {});
    // Folders created by hand in the repositories directory are listed as repositories, in name
    // order.
    const auto repositories = provider::Layout(root_.path() / "root").repositories;
    std::filesystem::create_directory(repositories / "a[b");
    std::filesystem::create_directory(repositories / "a]b");
    EXPECT_EQ(Names("Tessaro_Repository"), (std::vector<std::string>{"a[b", "a]b", "proj"}));

    auto set = [&](const std::string& repository, const std::string& user, std::uint32_t level) {
        Object in = In("Tessaro_Repository", "SetSecurity");
        in.Put("Path", Value::String("/"));
        in.Put("Permissions", Value::ObjectArray({Entry(Account("Tessaro_User", "Name", user), level)}));
        services_->ExecMethod("Tessaro_Repository.Name=\"" + repository + "\"", "SetSecurity", in, {});
    };
    set("a[b", "alice", 2);
    set("proj", "bob", 1);
    // Rules the web server could never apply are refused rather than shown as set.
    EXPECT_EQ(CodeOf([&] { set("a]b", "alice", 2); }), WBEM_E_INVALID_PARAMETER);
    ExpectValidAuthz();
    EXPECT_EQ(AccessOf("alice", "a[b", "/"), "rw");
    EXPECT_EQ(AccessOf("bob", "proj", "/trunk"), "r");
    EXPECT_EQ(AccessOf("alice", "a]b", "/"), "no");

    // Rules such a location already has (an older version stored them) are left out with a note.
    auto& db = provider_->Context()->Db();
    // These rows are written straight to the table, bypassing the checks of SetSecurity. Each
    // grants level 2 at a location the file cannot name.
    for (const auto& [repository, path] : {std::pair<std::string, std::string>{"a]b", "/"}, {"proj", "/trunk]x"}}) {
        db.Execute("INSERT INTO auth_rules (auth_set, repository, path, position, account_kind, account_name, "
                   "access_level) VALUES (1, ?, ?, 0, 0, '', 2)",
                   {repository, path});
    }
    CreateUser("carol", "pw-carol");  // writes the files again
    ExpectValidAuthz();
    const std::string file = ReadFile(Authz());
    EXPECT_NE(file.find("# The rules of [a]b:/] are left out: the repository name contains ']'.\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("# The rules of [proj:/trunk]x] are left out: the path contains ']'.\n"), std::string::npos)
        << file;
    // Cut at its inner ']', the second header would have given everyone /trunk.
    EXPECT_EQ(AccessOf("", "proj", "/trunk"), "no");
    EXPECT_EQ(AccessOf("bob", "proj", "/trunk"), "r");
    EXPECT_EQ(AccessOf("alice", "a[b", "/"), "rw");
}

// Rules at repositories and paths, through the store the repository handlers share.
TEST(AccountStore, RepositoryRulesFollowTheRepository) {
    testing_support::TempDir temp;
    auto db = provider::Database::Open(temp.path() / "provider.db", true);
    provider::auth::AccountStore store(*db, temp.path() / "conf");
    using provider::auth::AccessRule;
    using provider::auth::AccountKind;
    store.CreateUser("alice", "pw");
    store.CreateUser("bob", "pw");
    store.SetRules({"proj", ""}, 1, {{{AccountKind::User, "alice"}, 1}, {{AccountKind::Everyone, ""}, 0}});
    store.SetRules({"proj", "trunk/src/"}, 1, {{{AccountKind::User, "alice"}, 2}, {{AccountKind::User, "bob"}, 1}});
    store.SetRules({"proj", "/secret"}, 2, {{{AccountKind::User, "bob"}, 2}});  // another set: not served
    EXPECT_EQ(store.GetRules({"proj", "/trunk/src"}, 1).size(), 2u);
    EXPECT_EQ(store.GetRules({"proj", "/secret"}, 2).size(), 1u);

    const auto authz = (temp.path() / "conf" / "authz").string();
    auto access = [&](const std::string& user, const std::string& repository, const std::string& path) {
        Outcome outcome = RunCommand("svnauthz accessof " + Quote(authz) + " --username " + Quote(user) + " --repository " +
                              Quote(repository) + " --path " + Quote(path));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        return outcome.output.substr(0, outcome.output.find('\n'));
    };
    EXPECT_EQ(RunCommand("svnauthz validate " + Quote(authz)).exitCode, 0) << ReadFile(authz);
    EXPECT_EQ(access("alice", "proj", "/"), "r");
    EXPECT_EQ(access("alice", "proj", "/trunk/src/x.c"), "rw");
    EXPECT_EQ(access("bob", "proj", "/trunk/src"), "r");
    EXPECT_EQ(access("bob", "proj", "/secret"), "no");

    // Set 3 is recorded as active, yet set 1 is still what gets served.
    store.SetActiveAuthorizationSet("proj", 3);  // no profiles: set 1 is still served
    EXPECT_EQ(access("alice", "proj", "/trunk/src/x.c"), "rw");
    // A rename carries the active set over. The old name then reports 0 and has no rules.
    store.RenameRepository("proj", "renamed");
    EXPECT_EQ(store.ActiveAuthorizationSet("renamed"), 3u);
    EXPECT_EQ(store.ActiveAuthorizationSet("proj"), 0u);
    EXPECT_TRUE(store.GetRules({"proj", "/trunk/src"}, 1).empty());
    EXPECT_EQ(access("alice", "renamed", "/trunk/src/x.c"), "rw");
    EXPECT_EQ(access("alice", "proj", "/trunk/src/x.c"), "no");

    const struct {
        const char* path;
    } hostile[] = {{"../x"}, {"/a/../b"}, {"/a/./b"}, {"a\\b"}, {"/a\x01"}, {"/a//b"}, {"/a]"}};
    for (const auto& test : hostile) {
        EXPECT_EQ(CodeOf([&] { store.SetRules({"renamed", test.path}, 1, {}); }), WBEM_E_INVALID_PARAMETER) << test.path;
    }
    EXPECT_EQ(CodeOf([&] { store.SetRules({"renamed", std::string(5000, 'p')}, 1, {}); }), WBEM_E_INVALID_PARAMETER);

    // Deleting the repository removes its rules, its active set and every mention of it in the
    // file.
    store.DeleteRepository("renamed");
    EXPECT_TRUE(store.GetRules({"renamed", "/"}, 1).empty());
    EXPECT_EQ(store.ActiveAuthorizationSet("renamed"), 0u);
    EXPECT_EQ(ReadFile(authz).find("renamed"), std::string::npos);
}

// Locations whose header the authorization file cannot carry, as the database of an older
// version may hold them: each is left out with one harmless comment line, the rest is served.
TEST(AccountStore, LocationsTheFileCannotNameAreLeftOutWithAComment) {
    testing_support::TempDir temp;
    auto db = provider::Database::Open(temp.path() / "provider.db", true);
    provider::auth::AccountStore store(*db, temp.path() / "conf");
    using provider::auth::AccountKind;
    store.CreateUser("bob", "pw");
    // bob gets level 1 at the root of proj, which /x inherits.
    store.SetRules({"proj", "/"}, 1, {{{AccountKind::User, "bob"}, 1}});
    const struct {
        std::string repository, path;
    } unwritable[] = {
        {"a]b", "/"},         {"a:b", "/"},          {"a\nb", "/"},           {"a\rb", "/"},
        {"proj", "/x]y"},     {"", "/x]"},           {"proj", "/x\n[proj:/]"}, {"proj", "/x/"},
        {"proj", "/x//y"},    {"proj", "/x/../y"},   {"proj", "x"},           {"a\xff]", "/"},
    };
    // Everyone may write at each of them: a header cut short or split would show as access.
    for (const auto& location : unwritable) {
        db->Execute("INSERT INTO auth_rules (auth_set, repository, path, position, account_kind, account_name, "
                    "access_level) VALUES (1, ?, ?, 0, 0, '', 2)",
                    {location.repository, location.path});
    }
    // Creating a user makes the store write the files again, this time with the injected rows.
    store.CreateUser("carol", "pw");  // writes the files again

    const auto authz = (temp.path() / "conf" / "authz").string();
    const std::string file = ReadFile(authz);
    EXPECT_EQ(RunCommand("svnauthz validate " + Quote(authz)).exitCode, 0) << file;
    auto access = [&](const std::string& user, const std::string& path) {
        std::string command = "svnauthz accessof " + Quote(authz) + " --repository proj --path " + Quote(path);
        if (!user.empty()) command += " --username " + Quote(user);
        const Outcome outcome = RunCommand(command);
        return outcome.output.substr(0, outcome.output.find('\n'));
    };
    // Every injected row is left out, including "/x/" and "x", so anonymous users get nothing at
    // "/" or at "/x".
    EXPECT_EQ(access("bob", "/x"), "r");
    EXPECT_EQ(access("", "/"), "no");
    EXPECT_EQ(access("", "/x"), "no");
    std::size_t notes = 0;
    // Each note line starts after a newline with "# The rules of [", and there must be exactly one
    // note per injected location.
    for (std::size_t at = 0; (at = file.find("\n# The rules of [", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, std::size(unwritable)) << file;
    // A control character in a name is written in the note as a visible escape, so the note stays
    // on a single line.
    EXPECT_NE(file.find("# The rules of [a\\rb:/] are left out: the repository name contains control characters.\n"),
              std::string::npos)
        << file;
}

} // namespace
} // namespace provider_test
