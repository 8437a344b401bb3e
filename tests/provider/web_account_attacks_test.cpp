// Attacks by the web server's account on a provider that runs as root. That account may be
// shared with other web applications, so whatever it plants in the repositories it serves must
// not make the provider run its code as root, follow its links, or change anything outside the
// server's root. Every test here runs the attacker as a real process of that account.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/web/web_access.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

// Runs a provider as root in test mode under a temporary root, gives the worker account the access
// the provider grants when it starts the web server, and snapshots a root-only "outside" tree.
// Tests then act as that account, either through one-shot setpriv shells or through forked
// background loops (attacker and flipper) that keep changing repository entries while provider
// methods run through the in-process WMI services. Each test judges the result by exit codes, hook
// output files, or by comparing a new snapshot of the outside tree with the one taken in SetUp.
// TearDown stops the background processes first, then the web service, then kills any server
// process left behind, found through its pid file. kWeb is the object path that the service
// methods are called on.
constexpr char kWeb[] = "Tessaro_Service.Name=\"TessaroServer\"";

// A missing or unreadable file gives an empty string; TearDown depends on this when no pid file
// was written, since atoi of "" is 0.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Owner, group, mode and content of every node below a folder, links not followed.
using Snapshot = std::map<std::string, std::string>;

// Records the folder itself and then each entry the iterator reaches. The iterator does not enter
// symlinked folders by default, so a link is recorded as a link node. The first iterator error
// ends the walk quietly, and nodes that lstat cannot read are left out. For example,
// outside/secret, made 0600 by root, is stored as "0:0 33152 root only\n".
Snapshot Take(const fs::path& folder) {
    Snapshot snapshot;
    std::error_code error;
    auto record = [&](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        // Keyed by path, so a comparison of two snapshots catches added, removed and changed nodes
        // alike.
        std::string text = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                           std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) text += " " + ReadFile(path);
        snapshot[path.string()] = text;
    };
    record(folder);
    // The error_code overloads keep unreadable folders from throwing; the walk stops at the first
    // error instead.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        record(it->path());
    }
    return snapshot;
}

class WebAccountAttacks : public testing::Test {
protected:
    void SetUp() override {
        // Both skips come before any file is made, so a skipped test leaves services_ null and
        // TearDown returns early.
        if (::geteuid() != 0) GTEST_SKIP() << "the attacks need a provider that runs as root";
        const auto account = provider::WorkerAccount();
        if (!account) GTEST_SKIP() << "no account for the web server's workers (www-data or nobody)";
        account_ = *account;
        // The web server's account reaches the root as it does on a server.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        outside_ = temp_.path() / "outside";
        fs::create_directories(outside_ / "folder" / "hooks");
        // 0700 keeps everything below outside_ out of the account's reach, unless the provider
        // goes there on its behalf.
        fs::permissions(outside_, fs::perms::owner_all);
        temp_.write("outside/secret", "root only\n");
        temp_.write("outside/folder/file", "root only too\n");
        temp_.write("outside/folder/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
        // The secret is made 0600 so that only a read done as root can see its text.
        fs::permissions(outside_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
        drop_ = temp_.path() / "drop";
        fs::create_directories(drop_);
        // World-writable, so hooks running as the account can write their output here. The
        // attacker's stop file is also placed here.
        fs::permissions(drop_, fs::perms::all);

        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        repositories_ = provider::Layout(options.root).repositories;
        // What the provider gives the account when it starts the web server.
        provider::GrantWorkerAccess(account_, options.root, options.root / "conf", repositories_, true);
        // The baseline is taken after all setup, so every later difference comes from a test step.
        before_ = Take(outside_);
    }

    void TearDown() override {
        // Runs before anything else so that no loop is still changing repositories while the
        // service stops. It does nothing if no loop was started.
        StopAttacker();
        if (!services_) return;
        try {
            // Errors are ignored because the service may never have been started in this test.
            services_->ExecMethod(kWeb, "StopService", std::nullopt, {});
        } catch (const std::exception&) {
        }
        // A missing pid file reads as 0, and the pid > 0 check keeps kill from signalling the
        // whole process group.
        const pid_t pid = std::atoi(ReadFile(temp_.path() / "root" / "run" / "httpd.pid").c_str());
        if (pid > 0) ::kill(pid, SIGKILL);
    }

    // Runs a shell script as the web server's account, with nothing of root's but the environment.
    Output AsWebServer(const std::string& script) const {
        // Real and effective ids are both switched and supplementary groups are cleared, so the
        // shell has only the account's rights. The script is quoted as one argument.
        return Shell("setpriv --reuid=" + std::to_string(account_.uid) + " --regid=" + std::to_string(account_.gid) +
                     " --clear-groups /bin/sh -c " + Quote(script));
    }

    // Starts `script` as the web server's account in the background, looping until StopAttacker.
    void StartAttacker(const std::string& body) {
        // A stop file left by an earlier loop would end the new loop at once, so it is removed
        // first.
        stop_ = drop_ / "stop";
        fs::remove(stop_);
        // The stop file is checked before each pass, so StopAttacker's wait ends after at most one
        // more pass of the body.
        const std::string loop = "while [ ! -e " + Quote(stop_.string()) + " ]; do " + body + "; done";
        attacker_ = ::fork();
        // In the child, groups are dropped before setgid and setgid before setuid, because after
        // setuid the process can no longer change them. If either call fails, the child exits with
        // 127 instead of running the loop as root.
        if (attacker_ == 0) {
            ::setgroups(0, nullptr);
            if (::setgid(account_.gid) == 0 && ::setuid(account_.uid) == 0) {
                ::execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
    }
    // The flipper never checks a stop file, so it is killed and reaped. The attacker is stopped by
    // creating its stop file and waiting for it.
    void StopAttacker() {
        if (flipper_ > 0) {
            ::kill(flipper_, SIGKILL);
            ::waitpid(flipper_, nullptr, 0);
            flipper_ = -1;
        }
        if (attacker_ <= 0) return;
        // Creates the file empty; its existence is the signal.
        std::ofstream(stop_) << "";
        ::waitpid(attacker_, nullptr, 0);
        attacker_ = -1;
    }

    // Makes each of `folders` a folder of the account's and swaps it with a link to `target` as
    // fast as the system allows (one rename call), so that whatever looked at the name as a
    // folder may find a link when it enters it, and the other way round.
    void StartFlipper(const std::vector<fs::path>& folders, const fs::path& target) {
        // Each folder is paired with a sibling named "<folder>.link".
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& folder : folders) {
            const std::string link = folder.string() + ".link";
            // Both names are created as root and then handed to the account, so that the
            // account-run child may rename them.
            fs::create_directory(folder);
            fs::create_symlink(target, link);
            ::lchown(folder.c_str(), account_.uid, account_.gid);
            ::lchown(link.c_str(), account_.uid, account_.gid);
            pairs.emplace_back(folder.string(), link);
        }
        flipper_ = ::fork();
        // The parent returns at once; only the child drops to the account and loops.
        if (flipper_ != 0) return;
        ::setgroups(0, nullptr);
        if (::setgid(account_.gid) != 0 || ::setuid(account_.uid) != 0) ::_exit(127);
        for (;;) {
            for (const auto& [folder, link] : pairs) {
                ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            }
        }
    }

    // Gets the class, then the method's in-parameter object, which callers fill with Put.
    Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // The name is put between the quotes as it is, without escaping.
    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }
    void Create(const std::string& name) {
        Object in = In("Tessaro_Repository", "Create");
        in.Put("Name", Value::String(name));
        services_->ExecMethod("Tessaro_Repository", "Create", in, {});
    }
    // Sends a one-element Folders array; each call is one commit, which the hook test counts on.
    Object Folders(const std::string& name, const char* method, const std::string& folder) {
        Object in = In("Tessaro_Repository", method);
        in.Put("Folders", Value::StringArray({folder}));
        return services_->ExecMethod(PathOf(name), method, in, {});
    }
    // Hook text is put only when given, so GetHook and DeleteHook calls send Kind alone.
    Object Hook(const std::string& name, const char* method, const char* text = nullptr) {
        Object in = In("Tessaro_Repository", method);
        in.Put("Kind", Value::UInt32(4));  // pre-commit
        if (text) in.Put("Hook", Value::String(text));
        return services_->ExecMethod(PathOf(name), method, in, {});
    }
    // What older versions left: the repository, its hooks and the repositories folder writable
    // by the web server's group.
    void OldLayout(const std::string& name) {
        // Gives the account's group read and write on every node under the repositories folder,
        // and traverse on folders (X). The name is used only in the failure message.
        const Output done = Shell("chgrp -R " + std::to_string(account_.gid) + " " + Quote(repositories_.string()) +
                                  " && chmod -R g+rwX " + Quote(repositories_.string()));
        ASSERT_EQ(done.status, 0) << done.text << name;
    }
    void ServeOnLoopback() {
        Object in = In("Tessaro_Service", "SetNetworkOptions");
        in.Put("UseSecureConnection", Value::Boolean(false));
        in.Put("Port", Value::UInt32(testing_support::FreeLoopbackPort()));
        in.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
        services_->ExecMethod(kWeb, "SetNetworkOptions", in, {});
    }
    void ExpectOutsideUnchanged(const std::string& step) {
        // The step text tells which call changed the outside tree.
        EXPECT_EQ(Take(outside_), before_) << "after " << step;
    }

    // temp_ owns the temporary root; the pid fields hold -1 while no loop runs; server_ owns the
    // provider that services_ talks to.
    testing_support::TempRoot temp_;
    provider::WebServerAccount account_;
    fs::path outside_;
    fs::path drop_;
    fs::path stop_;
    pid_t attacker_ = -1;
    pid_t flipper_ = -1;
    Snapshot before_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    fs::path repositories_;
};

// Each case runs as the account and passes when its exit status shows success exactly where
// serving needs writes. The lock case counts as allowed if the shell can open the lock file for
// appending.
TEST_F(WebAccountAttacks, ANewRepositoryLetsTheAccountWriteOnlyWhereServingWrites) {
    Create("fresh");
    const std::string repository = Quote((repositories_ / "fresh").string());
    const struct {
        const char* what;
        std::string script;
        bool allowed;
    } cases[] = {
        {"read the format", "cat " + repository + "/format", true},
        {"write below db", "touch " + repository + "/db/transactions/probe", true},
        {"take a lock", "exec 3>>" + repository + "/locks/db.lock", true},
        {"plant a hook", "printf '#!/bin/sh\\n' > " + repository + "/hooks/start-commit", false},
        {"replace the hooks folder", "mv " + repository + "/hooks " + repository + "/hooks.old", false},
        {"change the configuration", "echo x >> " + repository + "/conf/svnserve.conf", false},
        {"change the format", "echo 9 > " + repository + "/format", false},
        {"change the file system format", "echo 9 > " + repository + "/db/format", false},
        {"replace the repository", "mv " + repository + " " + repository + ".old", false},
        {"add a repository", "mkdir " + Quote((repositories_ / "planted").string()), false},
    };
    for (const auto& c : cases) {
        const Output result = AsWebServer(c.script);
        EXPECT_EQ(result.status == 0, c.allowed) << c.what << ": " << result.text;
    }
}

// OldLayout lets the account write the hooks folder. Each planted hook appends the uid it runs as
// to a file in drop_.
TEST_F(WebAccountAttacks, CommitsRunPlantedHookScriptsAsTheWebServerAccountNeverAsRoot) {
    Create("served");
    OldLayout("served");
    for (const char* hook : {"start-commit", "pre-commit", "post-commit"}) {
        const std::string file = (repositories_ / "served" / "hooks" / hook).string();
        const Output planted = AsWebServer("printf '#!/bin/sh\\nid -u >> " + (drop_ / hook).string() + "\\n' > " +
                                           Quote(file) + " && chmod 755 " + Quote(file));
        ASSERT_EQ(planted.status, 0) << planted.text;
    }
    Folders("served", "CreateFolders", "trunk");
    Folders("served", "DeleteFolders", "trunk");
    // CreateFolders and DeleteFolders are two commits, so each hook must log the account's uid
    // twice; for uid 33 that is "33\n33\n".
    const std::string expected = std::to_string(account_.uid) + "\n" + std::to_string(account_.uid) + "\n";
    for (const char* hook : {"start-commit", "pre-commit", "post-commit"}) {
        EXPECT_EQ(ReadFile(drop_ / hook), expected) << hook << " ran once per commit, as the web server's account";
    }
    // Creation leaves revision 0; the two commits make it 2.
    EXPECT_EQ(Shell("svnlook youngest " + Quote((repositories_ / "served").string())).text, "2\n");
    // A hook that refuses still stops the commit, with its message.
    const Output refusing = AsWebServer("printf '#!/bin/sh\\necho no thanks >&2\\nexit 1\\n' > " +
                                        Quote((repositories_ / "served" / "hooks" / "pre-commit").string()));
    ASSERT_EQ(refusing.status, 0) << refusing.text;
    // The commit must throw CallFailure, and its error object's Details must carry what the
    // refusing hook wrote to stderr.
    try {
        Folders("served", "CreateFolders", "refused");
        ADD_FAILURE() << "the refusing hook was not run";
    } catch (const wmi::CallFailure& failure) {
        ASSERT_TRUE(failure.ErrorObject());
        const std::string details = failure.ErrorObject()->Get("Details").GetString();
        EXPECT_NE(details.find("no thanks"), std::string::npos) << details;
    }
}

// Each case plants a link, then calls each hook method, which must fail and leave the outside tree
// as it was.
TEST_F(WebAccountAttacks, HookMethodsRefuseSymbolicLinksAndChangeNothingOutside) {
    Create("served");
    OldLayout("served");
    const std::string repository = Quote((repositories_ / "served").string());
    const std::string secret = Quote((outside_ / "secret").string());
    const std::string folder = Quote((outside_ / "folder").string());
    const struct {
        const char* what;
        std::string plant;
    } cases[] = {
        {"a hook that is a link to a root-only file", "ln -sfn " + secret + " " + repository + "/hooks/pre-commit"},
        {"a hooks folder that is a link", "mv " + repository + "/hooks " + repository + "/hooks.real && ln -s " +
                                               folder + "/hooks " + repository + "/hooks"},
        {"a repository folder that is a link", "mv " + repository + " " + repository + ".real && ln -s " + folder +
                                                    " " + repository},
    };
    for (const auto& c : cases) {
        const Output planted = AsWebServer(c.plant);
        ASSERT_EQ(planted.status, 0) << c.what << ": " << planted.text;
        for (const char* method : {"GetHook", "SetHook", "DeleteHook"}) {
            // CodeOf turns the call's outcome into an HRESULT; any result other than S_OK counts
            // as a refusal.
            EXPECT_NE(CodeOf([&] { Hook("served", method, "#!/bin/sh\nexit 0\n"); }), S_OK) << c.what << ", " << method;
            ExpectOutsideUnchanged(std::string(c.what) + ", " + method);
        }
        // Put things back for the next case.
        ASSERT_EQ(Shell("cd " + repository + "/.. && "
                        "if [ -L served ]; then rm served && mv served.real served; fi; "
                        "if [ -L served/hooks ]; then rm served/hooks && mv served/hooks.real served/hooks; fi; "
                        "if [ -L served/hooks/pre-commit ]; then rm served/hooks/pre-commit; fi")
                      .status,
                  0);
    }
    // The hook methods still work on the real thing.
    Hook("served", "SetHook", "#!/bin/sh\nexit 0\n");
    // After the repairs, a hook set through SetHook is reported present by GetHook.
    EXPECT_TRUE(Hook("served", "GetHook").Get("ReturnValue").GetBoolean());
    Hook("served", "DeleteHook");
}

// Copies of served repositories are made as the web server's account and still work, also when
// the repository keeps a cache of representations (an SQLite file libsvn opens by path).
TEST_F(WebAccountAttacks, ServedRepositoriesAreImportedAsCopies) {
    // The commit creates rep-cache.db; the assert makes sure the copies really include that cache.
    Create("served");
    Folders("served", "CreateFolders", "trunk");
    ASSERT_TRUE(fs::exists(repositories_ / "served" / "db" / "rep-cache.db"));
    for (const char* method : {"ImportRepository", "ImportHalyxMaster"}) {
        Object in = In("Tessaro_Repository", method);
        const std::string name = std::string("copy-") + method;
        in.Put("Name", Value::String(name));
        // Both methods get the same import path; each copy gets its own name,
        // copy-ImportRepository or copy-ImportHalyxMaster.
        in.Put("ImportPath", Value::String("C:\\Repositories\\served"));
        EXPECT_EQ(CodeOf([&] { services_->ExecMethod("Tessaro_Repository", method, in, {}); }), S_OK) << method;
        // A status other than 0 from svnadmin verify means the copy is not a working repository.
        const Output verified = Shell("svnadmin verify -q " + Quote((repositories_ / name).string()));
        EXPECT_EQ(verified.status, 0) << method << ": " << verified.text;
    }
}

// Revision 0's revprops file is replaced with a link to the root-only secret.
TEST_F(WebAccountAttacks, CopiesOfServedRepositoriesNeverCarryRootOnlyFiles) {
    Create("served");
    Folders("served", "CreateFolders", "trunk");
    const std::string revprops = Quote((repositories_ / "served" / "db" / "revprops" / "0").string());
    const Output planted = AsWebServer("cd " + revprops + " && mv 1 1.real && ln -s " +
                                       Quote((outside_ / "secret").string()) + " 1");
    ASSERT_EQ(planted.status, 0) << planted.text;
    for (const char* method : {"ImportRepository", "ImportHalyxMaster"}) {
        Object in = In("Tessaro_Repository", method);
        in.Put("Name", Value::String(std::string("copy-") + method));
        in.Put("ImportPath", Value::String("C:\\Repositories\\served"));
        // The call may succeed or fail; only its result code is reported.
        const HRESULT code = CodeOf([&] { services_->ExecMethod("Tessaro_Repository", method, in, {}); });
        // "root only" appears in both outside files, so a match anywhere under the repositories
        // means a copy read through a link.
        const Output found = Shell("grep -r -l 'root only' " + Quote(repositories_.string()));
        EXPECT_EQ(found.text, "") << method << " copied a root-only file (call answered " << code << ")";
        ExpectOutsideUnchanged(method);
    }
}

// While the account swaps everything it can write in every repository for links to root-only
// files and folders, every entry point that walks, builds or removes repositories runs; none
// may change anything outside the root.
TEST_F(WebAccountAttacks, NoEntryPointFollowsTheLinksTheAccountSwapsIn) {
    // served holds a commit, older has the group-writable layout, and the service listens on
    // loopback, so service starts have something to serve.
    Create("served");
    Folders("served", "CreateFolders", "trunk");
    Create("older");
    OldLayout("older");
    ServeOnLoopback();
    const std::string secret = Quote((outside_ / "secret").string());
    const std::string folder = Quote((outside_ / "folder").string());
    const std::string repositories = Quote(repositories_.string());
    std::vector<fs::path> flipping;
    for (const char* repository : {"served", "older"}) {
        // Eight folders in each repository's db, sixteen in all, are swapped with links to
        // outside/folder.
        for (int i = 0; i < 8; ++i) flipping.push_back(repositories_ / repository / "db" / ("flip" + std::to_string(i)));
    }
    StartFlipper(flipping, outside_ / "folder");
    // Its own folders lose the group's rights again and again, so every walk changes them.
    StartAttacker("for r in " + repositories + "/* " + repositories + "/.[!.]*; do "
                  "chmod 700 \"$r\"/db/flip* 2>/dev/null; ln -sfn " + secret + " \"$r/db/linked-file\"; ln -sfn " + folder + " \"$r/db/linked-folder\"; "
                  "for d in \"$r/db/revprops\" \"$r/db/revs\" \"$r/hooks\" \"$r/conf\" \"$r/locks\" \"$r\"; do "
                  "mv \"$d\" \"$d.away\" 2>/dev/null && { ln -s " + folder + " \"$d\"; rm -f \"$d\"; "
                  "mv \"$d.away\" \"$d\"; }; done; done 2>/dev/null");

    // Outcomes are not checked here; CodeOf in the loop collects them.
    const auto call = [&](const std::string& path, const std::string& method, std::optional<Object> in) {
        services_->ExecMethod(path, method, std::move(in), {});
    };
    auto named = [&](const std::string& cls, const std::string& method,
                     std::initializer_list<std::pair<const char*, Value>> values) {
        Object in = In(cls, method);
        for (const auto& [name, value] : values) in.Put(name, value);
        return in;
    };
    const std::string servedPath = "C:\\Repositories\\served";
    // Rename chains through rounds: round 0 renames older to renamed1, round 1 renames renamed1 to
    // renamed2, and round 2 renames renamed2 to renamed3.
    int round = 0;  // each entry point runs three times, on fresh names
    // Appends the round number, so round 1 of "imported" gives "imported1".
    const auto fresh = [&](const char* name) { return Value::String(name + std::to_string(round)); };
    const struct {
        const char* what;
        std::function<void()> run;
    } entryPoints[] = {
        {"StartService", [&] { call(kWeb, "StartService", std::nullopt); }},
        {"RestartService", [&] { call(kWeb, "RestartService", std::nullopt); }},
        {"a certificate change",
         [&] {
             call(kWeb, "CreateSelfSignedCertificate",
                  named("Tessaro_Service", "CreateSelfSignedCertificate",
                        {{"CommonName", Value::String("localhost")}, {"Days", Value::UInt32(30)}}));
         }},
        {"Create", [&] { Create("created" + std::to_string(round)); }},
        {"ImportRepository",
         [&] {
             call("Tessaro_Repository", "ImportRepository",
                  named("Tessaro_Repository", "ImportRepository",
                        {{"Name", fresh("imported")}, {"ImportPath", Value::String(servedPath)}}));
         }},
        {"ImportHalyxMaster",
         [&] {
             call("Tessaro_Repository", "ImportHalyxMaster",
                  named("Tessaro_Repository", "ImportHalyxMaster",
                        {{"Name", fresh("master")}, {"ImportPath", Value::String(servedPath)},
                         {"ImportHooks", Value::Boolean(round % 2 == 0)}}));
         }},
        {"Rename",
         [&] {
             call("Tessaro_Repository", "Rename",
                  named("Tessaro_Repository", "Rename",
                        {{"OldName", round == 0 ? Value::String("older") : fresh("renamed")},
                         {"NewName", Value::String("renamed" + std::to_string(round + 1))}}));
         }},
        {"CreateFolders", [&] { Folders("served", "CreateFolders", "branches" + std::to_string(round)); }},
        {"Upgrade", [&] { call(PathOf("served"), "Upgrade", std::nullopt); }},
        {"GetSize", [&] { call(PathOf("served"), "GetSize", std::nullopt); }},
        {"ConvertToHalyx", [&] { call(PathOf("served"), "ConvertToHalyx", std::nullopt); }},
        {"ConvertToFsfs", [&] { call(PathOf("served"), "ConvertToFsfs", std::nullopt); }},
        {"Delete",
         [&] {
             call("Tessaro_Repository", "Delete",
                  named("Tessaro_Repository", "Delete", {{"Name", fresh("created")}}));
         }},
    };
    // Entries run in order, so Delete removes created0 to created2, which the Create entry made in
    // the same rounds. ImportHalyxMaster imports hooks in rounds 0 and 2.
    for (const auto& entry : entryPoints) {
        // The lambdas capture round by reference, so fresh and the name builders see the current
        // round.
        for (round = 0; round < 3; ++round) {
            // The attack may make a step fail (a repository half swapped away is no repository);
            // it may never reach outside.
            CodeOf(entry.run);
            ExpectOutsideUnchanged(entry.what);
        }
    }
    // The attacker and flipper are stopped before the final find, so their moving links and
    // folders cannot change what it sees.
    StopAttacker();
    // Nothing outside db and the lock files is the account's to write in a repository the
    // provider has laid out.
    const Output writable = Shell("find " + repositories + " -mindepth 1 -perm -g+w ! -type l ! -path " +
                                  Quote(repositories_.string() + "/.*") +
                                  " ! -path '*/db' ! -path '*/db/*' ! -path '*/locks/*.lock'");
    EXPECT_EQ(writable.text, "") << "group-writable outside db";
    // Each created repository must be gone after the Delete rounds, even with the attack running.
    for (const char* gone : {"created0", "created1", "created2"}) {
        EXPECT_FALSE(fs::exists(repositories_ / gone)) << gone << " was deleted";
    }
}

} // namespace
} // namespace provider_test
