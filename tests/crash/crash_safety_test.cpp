// Every change the provider makes survives a SIGKILL at any moment: the daemon is killed before
// each commit of the change (TESSARO_CRASH_AT_COMMIT) and at delays spread over the call, then
// started again; the database must pass its integrity check, the account files must be what the
// database says and pass svnauthz, the repositories folder must hold only whole repositories,
// and the change, made again, must succeed and be in effect.
//
// TESSARO_CRASH_LONG=1 tries many more delays.

#include "crash_fixture.h"

#include "provider/core/provider_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <set>

namespace crash_test {
namespace {

using wmi::Object;
using wmi::Value;

// Object path of the service instance that the logging and certificate operations call their
// methods on; their checks read back through the same path.
constexpr char kWeb[] = "Tessaro_Service.Name=\"TessaroServer\"";

// Runs a call that may find its work done already by a call the crash interrupted.
void Tolerating(std::set<HRESULT> done, const std::function<void()>& call) {
    // The code the call ended with decides. S_OK or any code in `done` means the work is in place.
    // Any other code becomes a runtime_error, which Attempt reports as a failed repeat.
    const HRESULT code = provider_test::CodeOf(call);
    // Because `done` is a value parameter, a brace list such as {WBEM_E_ALREADY_EXISTS} binds to
    // it directly, and an empty set accepts only S_OK.
    if (code != S_OK && !done.contains(code)) {
        // The cast makes a failure HRESULT with its high bit set print as a large unsigned number
        // rather than a negative one.
        throw std::runtime_error("the call failed with " + std::to_string(static_cast<std::uint32_t>(code)));
    }
}

// Accepting WBEM_E_ALREADY_EXISTS lets this run both in `prepare` and in `call`. It succeeds on a
// server that already holds the user, so fixed names such as "keeper" or "reader" can be created
// again in every attempt.
void CreateUser(wmi::Services& s, const std::string& name, const std::string& password = "secret") {
    Object in = In(s, "Tessaro_User", "Create");
    in.Put("Name", Value::String(name));
    in.Put("Password", Value::String(password));
    Tolerating({WBEM_E_ALREADY_EXISTS}, [&] { s.ExecMethod("Tessaro_User", "Create", in, {}); });
}

// Each user name becomes an object path Tessaro_User.Name="<user>". An empty list creates a group
// with no members, as the SetMembers and DeleteGroup operations do.
void CreateGroup(wmi::Services& s, const std::string& name, const std::vector<std::string>& users) {
    Object in = In(s, "Tessaro_Group", "Create");
    in.Put("Name", Value::String(name));
    std::vector<std::string> members;
    for (const auto& user : users) members.push_back("Tessaro_User.Name=\"" + user + "\"");
    in.Put("Members", Value::StringArray(members));
    Tolerating({WBEM_E_ALREADY_EXISTS}, [&] { s.ExecMethod("Tessaro_Group", "Create", in, {}); });
}

void CreateRepository(wmi::Services& s, const std::string& name) {
    Object in = In(s, "Tessaro_Repository", "Create");
    in.Put("Name", Value::String(name));
    Tolerating({WBEM_E_ALREADY_EXISTS}, [&] { s.ExecMethod("Tessaro_Repository", "Create", in, {}); });
}

// Sends two entries: the user at `level` and an Everyone instance spawned from its class at 0.
// That is why the checks expect pairs such as {"reader=1", "*=0"}. Unlike the create helpers, this
// tolerates no failure code.
void SetRepositoryRules(wmi::Services& s, const std::string& repository, const std::string& path,
                        const std::string& user, std::uint32_t level) {
    Object in = In(s, "Tessaro_Repository", "SetSecurity");
    in.Put("Path", Value::String(path));
    in.Put("Permissions", Value::ObjectArray({Entry(s, Account(s, "Tessaro_User", user), level),
                                              Entry(s, s.GetClass("Tessaro_Everyone")->SpawnInstance(), 0)}));
    s.ExecMethod(RepositoryPath(repository), "SetSecurity", in, {});
}

// Any failure code counts as absent, not only WBEM_E_NOT_FOUND.
bool Exists(wmi::Services& s, const std::string& path) {
    return provider_test::CodeOf([&] { s.GetInstance(path); }) == S_OK;
}

// Rename tolerates nothing itself. After a kill, the operation's alreadyDone accepts
// WBEM_E_NOT_FOUND when the old name is already gone.
void Rename(wmi::Services& s, const std::string& from, const std::string& to) {
    Object in = In(s, "Tessaro_Repository", "Rename");
    in.Put("OldName", Value::String(from));
    in.Put("NewName", Value::String(to));
    s.ExecMethod("Tessaro_Repository", "Rename", in, {});
}

// Serves both SetHook and DeleteHook. `method` picks the call, and Kind is the same value HookText
// uses, so all three address one hook. A null `text` leaves the Hook parameter unset.
void Hook(wmi::Services& s, const std::string& repository, const char* method, const char* text) {
    Object in = In(s, "Tessaro_Repository", method);
    in.Put("Kind", Value::UInt32(4));
    if (text) in.Put("Hook", Value::String(text));
    s.ExecMethod(RepositoryPath(repository), method, in, {});
}

// The hook's text, or nothing when there is none.
std::optional<std::string> HookText(wmi::Services& s, const std::string& repository) {
    Object in = In(s, "Tessaro_Repository", "GetHook");
    in.Put("Kind", Value::UInt32(4));
    const Object out = s.ExecMethod(RepositoryPath(repository), "GetHook", in, {});
    // A false ReturnValue is read as "no hook", and only then is the Hook output skipped.
    if (!out.Get("ReturnValue").GetBoolean()) return std::nullopt;
    return out.Get("Hook").GetString();
}

// Input for both certificate methods. The common name and the 30 days are the same in every
// attempt, so the checks ask only whether a certificate is present.
Object Subject(wmi::Services& s, const char* method) {
    Object in = In(s, "Tessaro_Service", method);
    in.Put("CommonName", Value::String("crash.test"));
    in.Put("Days", Value::UInt32(30));
    return in;
}

// SetHook writes this text, and the SetHook check compares the hook's contents against it exactly.
constexpr char kHook[] = "#!/bin/sh\nexit 0\n";

// One state-changing method: `prepare` makes what the call needs (on a daemon that is not
// killed), `call` is the change the kill interrupts and is made again after the restart, where
// the codes `alreadyDone` say the interrupted call got through; `check` shows it is in effect.
// `i` numbers the attempt.
struct Operation {
    // Also the test's parameter name through INSTANTIATE_TEST_SUITE_P, so it must stay a valid
    // gtest name: letters, digits and underscores only.
    const char* name;
    std::function<void(wmi::Services&, int i)> prepare;
    std::function<void(wmi::Services&, int i)> call;
    std::set<HRESULT> alreadyDone;
    std::function<void(wmi::Services&, const CrashRoot&, int i)> check;
};

// Appends the attempt number; for example, N("user", 3) is "user3". Each attempt therefore works
// on names no earlier attempt used.
std::string N(const char* prefix, int i) { return prefix + std::to_string(i); }

// The instantiation below calls this while the suite is being registered. The local static is
// built on that first call and shared afterwards.
const std::vector<Operation>& Operations() {
    // Each entry lists name, prepare, call, alreadyDone and check in that order. An empty
    // alreadyDone means the repeated call must return S_OK.
    static const std::vector<Operation> operations = {
        {"CreateUser", [](wmi::Services&, int) {},
         [](wmi::Services& s, int i) { CreateUser(s, N("user", i)); },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             // alreadyDone is empty, yet a repeat after a create that got through still passes,
             // because the CreateUser helper itself accepts WBEM_E_ALREADY_EXISTS.
             EXPECT_TRUE(Exists(s, "Tessaro_User.Name=\"" + N("user", i) + "\""));
         }},
        {"SetPassword", [](wmi::Services& s, int) { CreateUser(s, "keeper", "old password"); },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_User", "SetPassword");
             in.Put("Password", Value::String(N("password", i)));
             s.ExecMethod("Tessaro_User.Name=\"keeper\"", "SetPassword", in, {});
         },
         {},
         [](wmi::Services&, const CrashRoot& root, int i) {
             // Reads the htpasswd file from the conf folder directly, so this checks what the
             // account file holds, not what the database says.
             const std::string text = ReadText(provider::auth::ConfFolder(root.Root()) / "htpasswd");
             const auto start = text.find("keeper:");
             ASSERT_NE(start, std::string::npos);
             // start + 7 skips the seven characters of "keeper:". If no newline follows, end is
             // npos, and substr takes the rest of the text.
             const auto end = text.find('\n', start);
             // The password differs per attempt, so a hash left over from an earlier attempt fails
             // this check.
             EXPECT_TRUE(provider::auth::VerifyPassword(N("password", i), text.substr(start + 7, end - start - 7)));
         }},
        {"DeleteUser", [](wmi::Services& s, int i) { CreateUser(s, N("gone", i)); },
         [](wmi::Services& s, int i) {
             // If the kill came after the delete committed, the repeat gets WBEM_E_NOT_FOUND,
             // which the entry lists as already done.
             Object in = In(s, "Tessaro_User", "Delete");
             in.Put("Name", Value::String(N("gone", i)));
             s.ExecMethod("Tessaro_User", "Delete", in, {});
         },
         {WBEM_E_NOT_FOUND},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_FALSE(Exists(s, "Tessaro_User.Name=\"" + N("gone", i) + "\""));
         }},
        {"CreateGroup", [](wmi::Services& s, int) { CreateUser(s, "member"); },
         [](wmi::Services& s, int i) { CreateGroup(s, N("group", i), {"member"}); },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             // Exactly one member is expected: "member", made in prepare and tolerated as existing
             // in later attempts.
             const Object out = s.ExecMethod("Tessaro_Group.Name=\"" + N("group", i) + "\"", "GetMembers", std::nullopt, {});
             ASSERT_EQ(out.Get("Members").GetObjectArray().size(), 1u);
         }},
        {"SetMembers",
         [](wmi::Services& s, int i) {
             // The user is new in each attempt, while "team" is made once and then tolerated. Each
             // attempt replaces team's members with just this user.
             CreateUser(s, N("member", i));
             CreateGroup(s, "team", {});
         },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Group", "SetMembers");
             in.Put("Members", Value::StringArray({"Tessaro_User.Name=\"" + N("member", i) + "\""}));
             s.ExecMethod("Tessaro_Group.Name=\"team\"", "SetMembers", in, {});
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             const Object out = s.ExecMethod("Tessaro_Group.Name=\"team\"", "GetMembers", std::nullopt, {});
             const auto members = out.Get("Members").GetObjectArray();
             ASSERT_EQ(members.size(), 1u);
             // The sole member must be this attempt's user; a member left by an earlier attempt's
             // SetMembers would fail here.
             EXPECT_EQ(members[0].Get("Name").GetString(), N("member", i));
         }},
        {"DeleteGroup", [](wmi::Services& s, int i) { CreateGroup(s, N("old", i), {}); },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Group", "Delete");
             in.Put("Name", Value::String(N("old", i)));
             s.ExecMethod("Tessaro_Group", "Delete", in, {});
         },
         {WBEM_E_NOT_FOUND},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_FALSE(Exists(s, "Tessaro_Group.Name=\"" + N("old", i) + "\""));
         }},
        {"SetGlobalSecurity", [](wmi::Services& s, int) { CreateUser(s, "reader"); },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Repository", "SetGlobalSecurity");
             // The level cycles 0, 1, 2 over the attempts; for example, attempt 4 sets 1. Each
             // attempt therefore writes a value different from the one before it.
             in.Put("Permissions", Value::ObjectArray({Entry(s, Account(s, "Tessaro_User", "reader"), i % 3)}));
             s.ExecMethod("Tessaro_Repository", "SetGlobalSecurity", in, {});
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             // The server-wide rules must be exactly this one entry, replaced rather than added
             // to.
             EXPECT_EQ(Rules(s, "Tessaro_Repository", "GetGlobalSecurity", std::nullopt),
                       std::vector<std::string>{"reader=" + std::to_string(i % 3)});
         }},
        {"SetSecurityOnRepositoryAndPath",
         [](wmi::Services& s, int) {
             CreateUser(s, "reader");
             CreateRepository(s, "project");
         },
         [](wmi::Services& s, int i) {
             // Two separate calls, so a kill can land between them. The repeat makes both again.
             // For i = 2 the check expects "/" at level 2 and "/trunk/src" at level 0.
             SetRepositoryRules(s, "project", "/", "reader", i % 3);
             SetRepositoryRules(s, "project", "/trunk/src", "reader", (i + 1) % 3);
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_EQ(Rules(s, RepositoryPath("project"), "GetSecurity", "/"),
                       (std::vector<std::string>{"reader=" + std::to_string(i % 3), "*=0"}));
             EXPECT_EQ(Rules(s, RepositoryPath("project"), "GetSecurity", "/trunk/src"),
                       (std::vector<std::string>{"reader=" + std::to_string((i + 1) % 3), "*=0"}));
         }},
        {"WebServiceSettings", [](wmi::Services&, int) {},
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Service", "SetLoggingOptions");
             // Access logging alternates with the parity of i, so consecutive attempts flip it,
             // and the check shows whether this attempt's value took effect.
             in.Put("EnableAccessLogging", Value::Boolean(i % 2 == 0));
             in.Put("EnableOperationalLogging", Value::Boolean(true));
             s.ExecMethod(kWeb, "SetLoggingOptions", in, {});
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_EQ(s.GetInstance(kWeb).Get("AccessLoggingEnabled").GetBoolean(), i % 2 == 0);
         }},
        {"CreateRepository", [](wmi::Services&, int) {},
         [](wmi::Services& s, int i) { CreateRepository(s, N("new", i)); },
         {},
         [](wmi::Services& s, const CrashRoot&, int i) { EXPECT_TRUE(Exists(s, RepositoryPath(N("new", i)))); }},
        {"RenameRepository",
         [](wmi::Services& s, int i) {
             CreateUser(s, "reader");
             // Each attempt renames a fresh "before<i>" to "after<i>". A rename that got through
             // before the kill makes the repeat report WBEM_E_NOT_FOUND for the old name.
             CreateRepository(s, N("before", i));
             SetRepositoryRules(s, N("before", i), "/", "reader", 1);
         },
         [](wmi::Services& s, int i) { Rename(s, N("before", i), N("after", i)); },
         {WBEM_E_NOT_FOUND},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_FALSE(Exists(s, RepositoryPath(N("before", i))));
             ASSERT_TRUE(Exists(s, RepositoryPath(N("after", i))));
             // The level-1 rule that prepare set on the old name must be found under the new one.
             EXPECT_EQ(Rules(s, RepositoryPath(N("after", i)), "GetSecurity", "/"),
                       (std::vector<std::string>{"reader=1", "*=0"}))
                 << "the permissions must follow the renamed repository";
         }},
        {"DeleteRepository",
         [](wmi::Services& s, int i) {
             CreateUser(s, "reader");
             CreateRepository(s, N("doomed", i));
             SetRepositoryRules(s, N("doomed", i), "/", "reader", 2);
         },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Repository", "Delete");
             in.Put("Name", Value::String(N("doomed", i)));
             s.ExecMethod("Tessaro_Repository", "Delete", in, {});
         },
         {WBEM_E_NOT_FOUND},
         [](wmi::Services& s, const CrashRoot&, int i) {
             EXPECT_FALSE(Exists(s, RepositoryPath(N("doomed", i))));
             // A repository made later under the name must not inherit the deleted one's rules.
             CreateRepository(s, N("doomed", i));
             // The expected list is empty, without even the "*=0" entry that SetRepositoryRules
             // would add.
             EXPECT_EQ(Rules(s, RepositoryPath(N("doomed", i)), "GetSecurity", "/"), std::vector<std::string>{});
         }},
        {"ImportRepositoryDump", [](wmi::Services&, int) {},
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Repository", "ImportRepository");
             in.Put("Name", Value::String(N("imported", i)));
             // SetUp writes the dump to the layout's default drive under this file name.
             in.Put("ImportPath", Value::String("C:\\source.dump"));
             in.Put("ImportMode", Value::UInt32(1));
             s.ExecMethod("Tessaro_Repository", "ImportRepository", in, {});
         },
         {WBEM_E_ALREADY_EXISTS},
         [](wmi::Services&, const CrashRoot& root, int i) {
             const auto folder = root.Layout().repositories / N("imported", i);
             // The dump SetUp makes holds two revisions, one for each mkdir, so a complete load
             // reports 2 as the youngest revision.
             EXPECT_EQ(Shell("svnlook youngest " + Quote(folder.string())).text, "2\n");
         }},
        {"ImportMasterWithPermissions",
         [](wmi::Services& s, int) {
             CreateUser(s, "reader");
             CreateRepository(s, "origin");
             SetRepositoryRules(s, "origin", "/", "reader", 1);
         },
         [](wmi::Services& s, int i) {
             Object in = In(s, "Tessaro_Repository", "ImportHalyxMaster");
             in.Put("Name", Value::String(N("master", i)));
             // Imports the "origin" repository that prepare made and gave a rule.
             in.Put("ImportPath", Value::String("C:\\Repositories\\origin"));
             in.Put("ImportPermissions", Value::Boolean(true));
             s.ExecMethod("Tessaro_Repository", "ImportHalyxMaster", in, {});
         },
         {WBEM_E_ALREADY_EXISTS},
         [](wmi::Services& s, const CrashRoot&, int i) {
             // The rule expected is the level-1 rule that prepare set on "origin".
             EXPECT_EQ(Rules(s, RepositoryPath(N("master", i)), "GetSecurity", "/"),
                       (std::vector<std::string>{"reader=1", "*=0"}))
                 << "the imported repository must have the permissions it was imported with";
         }},
        {"CreateSelfSignedCertificate", [](wmi::Services&, int) {},
         [](wmi::Services& s, int) {
             // Nothing is tolerated here, so the repeat after the restart must itself succeed.
             s.ExecMethod(kWeb, "CreateSelfSignedCertificate", Subject(s, "CreateSelfSignedCertificate"), {});
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int) {
             // The check asks only that certificate information comes back, not which certificate
             // it describes.
             EXPECT_FALSE(s.ExecMethod(kWeb, "GetCertificateInformation", std::nullopt, {}).IsNull("ReturnValue"));
         }},
        {"ImportCertificate", [](wmi::Services&, int) {},
         [](wmi::Services& s, int) {
             // Both steps belong to the interrupted call. The pending certificate's ReturnValue is
             // passed unchanged as Base64Certificate.
             const Object pending =
                 s.ExecMethod(kWeb, "CreateSelfSignedCertificate2", Subject(s, "CreateSelfSignedCertificate2"), {});
             Object in = In(s, "Tessaro_Service", "ImportCertificate");
             in.Put("Base64Certificate", pending.Get("ReturnValue"));
             s.ExecMethod(kWeb, "ImportCertificate", in, {});
         },
         {},
         [](wmi::Services& s, const CrashRoot&, int) {
             EXPECT_FALSE(s.ExecMethod(kWeb, "GetCertificateInformation", std::nullopt, {}).IsNull("ReturnValue"));
         }},
        {"SetHook", [](wmi::Services& s, int) { CreateRepository(s, "hooked"); },
         [](wmi::Services& s, int) { Hook(s, "hooked", "SetHook", kHook); },
         {},
         // A kill may leave the hook's temporary ".<hook>.<pid>-..." beside it, which is never run.
         [](wmi::Services& s, const CrashRoot&, int) { EXPECT_EQ(HookText(s, "hooked"), std::string(kHook)); }},
        {"DeleteHook",
         [](wmi::Services& s, int) {
             CreateRepository(s, "hooked");
             // The hook is set again in every attempt, so DeleteHook always has one to remove, and
             // the check expects none afterwards.
             Hook(s, "hooked", "SetHook", kHook);
         },
         [](wmi::Services& s, int) { Hook(s, "hooked", "DeleteHook", nullptr); },
         {},
         [](wmi::Services& s, const CrashRoot&, int) { EXPECT_EQ(HookText(s, "hooked"), std::nullopt); }},
    };
    return operations;
}

// Per-test counts printed at the end: attempts whose kill landed, and how many of those added at
// least one failure.
struct Figures {
    int killPoints = 0;
    int failures = 0;
};

// The parameter is an index into Operations().
class CrashSafety : public testing::TestWithParam<std::size_t> {
protected:
    // Builds a repository with two revisions through the svn command line and dumps it for the
    // import operation. The && chain stops at the first failing command, and its status fails the
    // assertion.
    void SetUp() override {
        // A dump with two revisions, for the import.
        const fs::path source = root_.Temp().path() / "source";
        const auto made = Shell("svnadmin create " + Quote(source.string()) + " && svn mkdir -q -m one file://" +
                                Quote(source.string()) + "/trunk && svn mkdir -q -m two file://" +
                                Quote(source.string()) + "/branches && svnadmin dump -q " + Quote(source.string()) +
                                " > " + Quote((root_.Layout().defaultDrive / "source.dump").string()));
        ASSERT_EQ(made.status, 0) << made.text;
    }

    // One attempt: prepare, the call killed before the daemon's commit number `commit` (> 0)
    // or after `delay`, then the checks. False when the call ended before the commit point.
    bool Attempt(const Operation& op, int i, long commit, std::chrono::microseconds delay, Figures& figures) {
        // Each failure reported below then names the operation, the attempt and the kill point
        // that produced it.
        SCOPED_TRACE(std::string(op.name) + " #" + std::to_string(i) +
                     (commit > 0 ? " killed before commit " + std::to_string(commit)
                                 : " killed after " + std::to_string(delay.count()) + " us"));
        // prepare runs on a daemon that is not armed to die, and it is killed before the armed
        // start. Prepare's work is therefore in place before the interrupted call.
        EXPECT_TRUE(root_.Start());
        op.prepare(*root_.Connect(), i);
        root_.Kill();

        bool killed = true;
        // With commit > 0 the daemon is started armed to die before that commit; with 0 it runs
        // until the kill below. If Start fails, for example when the commit point falls in the
        // daemon's own start, no call is made and the attempt still counts as a kill.
        if (root_.Start(commit)) {
            auto services = root_.Connect();
            // The call runs on its own thread so that this thread can kill the daemon while the
            // call is blocked. A broken connection shows up as an exception, which is ignored.
            std::thread call([&] {
                try {
                    op.call(*services, i);
                } catch (const std::exception&) {
                    // The connection breaks when the daemon dies; the checks below decide.
                }
            });
            if (commit > 0) {
                call.join();
                // The call has already returned here. Ended tells whether the daemon died at the
                // commit point or the call finished before reaching it, which ends the commit
                // loop.
                killed = root_.Ended();
            } else {
                // In this mode killed stays true, so the attempt is checked even if the call
                // finished before the delay ran out.
                std::this_thread::sleep_for(delay);
            }
            root_.Kill();
            // Joined only after the kill, since killing breaks the connection a running call is
            // waiting on. In commit mode the thread was already joined.
            if (call.joinable()) call.join();
            // Drops the old connection before the restart, so the checks use a new one.
            services.reset();
        }
        // False tells the test that the commit points are used up.
        if (!killed) return false;
        ++figures.killPoints;

        // Counting the failures before the checks lets figures.failures count only this attempt's
        // faults.
        const int failuresBefore = FailureCount();
        // The database is checked while no daemon runs, and the served state only after the
        // restart.
        for (const auto& problem : root_.DatabaseProblems()) ADD_FAILURE() << "after the kill: " << problem;
        EXPECT_TRUE(root_.Start());
        for (const auto& problem : root_.ServedStateProblems()) ADD_FAILURE() << "after the restart: " << problem;
        auto services = root_.Connect();
        try {
            // Makes the interrupted change again, accepting the operation's codes for work already
            // done.
            Tolerating(op.alreadyDone, [&] { op.call(*services, i); });
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the change made again failed: " << error.what();
        }
        // The check runs after the repeat, so it shows the change in effect whether or not the
        // kill interrupted it.
        op.check(*services, root_, i);
        for (const auto& problem : root_.ServedStateProblems()) ADD_FAILURE() << "after the repeat: " << problem;
        services.reset();
        root_.Kill();
        if (FailureCount() != failuresBefore) ++figures.failures;
        return true;
    }

    // Counts every failed part of the current test so far, EXPECT and ADD_FAILURE alike.
    static int FailureCount() {
        int count = 0;
        const auto* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int k = 0; k < result->total_part_count(); ++k) count += result->GetTestPartResult(k).failed() ? 1 : 0;
        return count;
    }

    CrashRoot root_;
};

TEST_P(CrashSafety, KilledAnywhereTheChangeIsWholeOrAbsentAndCanBeMadeAgain) {
    const Operation& op = Operations()[GetParam()];
    const bool longRun = LongRun("TESSARO_CRASH_LONG");
    Figures figures;
    int i = 0;

    // How long the call takes when nothing kills it.
    ASSERT_TRUE(root_.Start());
    // A first run, attempt 0, with no kill. It measures the call's time and also shows that
    // prepare, call and check pass together.
    op.prepare(*root_.Connect(), i);
    const auto started = std::chrono::steady_clock::now();
    // The timer starts before Connect, so the measured duration includes making the connection.
    op.call(*root_.Connect(), i);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    op.check(*root_.Connect(), root_, i);
    root_.Kill();

    // Before each commit of the daemon's start and of the call, until the call gets through.
    for (long commit = 1; commit <= 20; ++commit) {
        // Commit numbers rise from 1 until Attempt reports that the call finished before that
        // commit, up to 20 at most.
        if (!Attempt(op, ++i, commit, {}, figures)) break;
        // Stops after a failed ASSERT in a check, since later attempts would build on a broken
        // state.
        if (HasFatalFailure()) return;
    }

    // The delays are spread evenly over the measured duration. With 2, the kills come at half and
    // at all of it; for example, an 8000 us call is killed after 4000 us and after 8000 us.
    const int delays = longRun ? 24 : 2;
    for (int k = 1; k <= delays; ++k) {
        ++i;
        // The return value is ignored, because in delay mode every attempt is checked.
        Attempt(op, i, 0, duration * k / delays, figures);
        if (HasFatalFailure()) return;
    }
    std::cout << "[ figures  ] " << op.name << ": " << figures.killPoints << " kill points, " << figures.failures
              << " with faults (call " << duration.count() / 1000.0 << " ms)\n";
}

// One test for each entry in Operations(), named after the entry.
INSTANTIATE_TEST_SUITE_P(EveryChange, CrashSafety, testing::Range<std::size_t>(0, Operations().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Operations()[info.param].name);
                         });

} // namespace
} // namespace crash_test
