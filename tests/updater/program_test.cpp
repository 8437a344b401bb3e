// The KorinLiveUpdate program itself, run as a separate process against the test server.
#include "tests/updater/updater_test_support.h"
#include "updater/UMain.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the updater binary end to end as a child process against the shared HTTP repository server.
// A base release is checked out, a newer updater is committed, and the program is run twice: the
// first run delivers the new binary beside the application, and the second installs it and
// restarts. Environment variables point the program at the server, a recording file and a viewer
// script, and TScopedEnvironment restores them when the test ends. RunWithDescendants makes this
// process a child subreaper, so detached copies the program starts are reparented here and waited
// for, with the server's own pid left out of the wait.
extern char** environ;

using updater_testing::JournalEntries;
using updater_testing::ReadText;
using updater_testing::SharedServer;
using updater_testing::TTempFolder;
using updater_testing::WriteScript;

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the rest of a scope; on destruction it puts back each previous
// value, or removes a variable that was unset before.
class TScopedEnvironment {
public:
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // Saves the value before the change, with an absent variable stored as nullopt so the
        // destructor unsets it rather than setting it empty. The name pointer itself is kept, so
        // it must outlive the object, as the string literals used here do.
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnvironment()
    {
        // Restores in reverse order, so a name set twice ends with the value it had before the
        // first Set. For example, with A unset, Set(A,"1") then Set(A,"2") saves
        // [(A,none),(A,"1")]; the reverse walk sets "1" and then unsets A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first, it->second->c_str(), 1);
            } else {
                unsetenv(it->first);
            }
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Reads the pids of the direct children of every thread of this process from
// /proc/self/task/<tid>/children. The kernel lists each child under the thread that created it, so
// every thread's list is merged.
std::set<pid_t> Children()
{
    std::set<pid_t> children;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t pid = 0;
        while (in >> pid) {
            children.insert(pid);
        }
    }
    return children;
}

// Runs the program and waits for it and for everything it started detached (restarted copies,
// the application): as a subreaper this process inherits them when their parents end.
// Returns false (after killing them) when they are not all done within the time limit.
bool RunWithDescendants(const std::vector<std::string>& arguments, std::chrono::seconds limit)
{
    // With subreaper status, orphaned descendants are reparented to this process instead of init,
    // so they show up in Children() and can be reaped here. It is cleared at the end so later
    // tests are unaffected.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn uses argv[0] as a path without a PATH lookup. A failed spawn leaves done false,
    // so the loop is skipped and false is returned.
    bool done = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    const pid_t server = SharedServer()->Pid();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (done) {
        std::set<pid_t> running = Children();
        // The test server is also a child of this process and keeps running, so it must not count
        // as outstanding work.
        running.erase(server);
        if (running.empty()) {
            break;
        }
        for (const pid_t child : running) {
            int status = 0;
            // Reaps any child that has ended without blocking, so it drops out of the children
            // lists on the next pass; children still running are left alone.
            waitpid(child, &status, WNOHANG);
        }
        // Past the deadline every remaining child is killed and reaped. done becomes false, which
        // also ends the loop after the sleep.
        if (std::chrono::steady_clock::now() > deadline) {
            for (const pid_t child : running) {
                kill(child, SIGKILL);
                int status = 0;
                waitpid(child, &status, 0);
            }
            done = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return done;
}

} // namespace

// Commits a base release holding an application and a data file, checks it out, places the current
// updater in lu/, then commits a newer updater as KorinLiveUpdate.backup in a second revision.
TEST(UpdaterProgram, NewerUpdaterDeliveredByAnUpdateReplacesTheRunningOneAndRestartsIt)
{
    REQUIRE_SVN_HTTP_SERVER();
    auto& repository = SharedServer()->Repository();
    repository.Reset();
    TTempFolder folder;
    const fs::path app = folder.path() / "app";
    const fs::path program = app / "lu/KorinLiveUpdate";
    const std::string url = SharedServer()->Url();

    repository.Commit({{"korinapp", {}, KORIN_TEST_APP_V5}, {"data/readme.txt", "hello", {}}},
                      "5.0.0.1 [00002-00001] base release");
    // The checkout uses the same account the server's password file was created with.
    updater_testing::RunChecked({"svn", "checkout", "-q", "--non-interactive", "--username", "korin", "--password",
                                 "tkwFarnoce", url, app.string()});
    fs::create_directories(program.parent_path());
    // The updater under test is copied in after the checkout and never added, so it is an
    // unversioned file in the working copy.
    fs::copy_file(KORIN_TEST_UPDATER, program);
    repository.Commit({{"KorinLiveUpdate.backup", {}, KORIN_TEST_UPDATER_NEXT}},
                      std::string("5.0.0.2 [00001-00000] updater ") + KORIN_TEST_UPDATER_NEXT_VERSION);

    const fs::path started = folder.path() / "started.txt";
    const fs::path viewed = folder.path() / "viewed.txt";
    TScopedEnvironment environment;
    environment.Set("KORIN_RELEASE_URL", url);
    // KORIN_TEST_RECORD names the file the started application is expected to record itself in, as
    // the later check for "korinapp\n" shows. The viewer is replaced by a script that appends its
    // arguments to viewed.txt, so any attempt to show a document is detected.
    environment.Set("KORIN_TEST_RECORD", started.string());
    environment.Set("KORIN_LU_VIEWER",
                    WriteScript(folder.path() / "viewer", "echo \"$@\" >> '" + viewed.string() + "'\n").string());
    const std::string appOption = "-AppFolder=" + app.string();

    // The first run delivers the new updater beside the application; the running one stays.
    ASSERT_TRUE(RunWithDescendants({program.string(), "-AutoUpdate=Yes", appOption}, std::chrono::seconds(60)));
    EXPECT_TRUE(fs::exists(app / "KorinLiveUpdate.backup"));
    EXPECT_EQ(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(program.string())).toStdString(),
              KORIN_TEST_UPDATER_VERSION);
    // Counted after the first run, so the second run can be shown to add journal lines of its own.
    const size_t firstRunCommands = JournalEntries(folder.Journal()).size();
    EXPECT_GT(firstRunCommands, 0u);

    // The next run installs it, restarts with the same options, and the new copy finishes.
    ASSERT_TRUE(RunWithDescendants({program.string(), "-AutoUpdate=Yes", appOption, "-AutoStartKorin=Yes"},
                                   std::chrono::seconds(60)));
    EXPECT_EQ(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(program.string())).toStdString(),
              KORIN_TEST_UPDATER_NEXT_VERSION);
    EXPECT_FALSE(fs::exists(app / "lu/KorinLiveUpdate.bck")) << "the restarted copy removes the previous one";
    EXPECT_TRUE(fs::exists(app / "KorinLiveUpdate.backup"));
    const std::string saved = ReadText(app / "lu/KorinLiveUpdatelog.txt");
    // The restarted copy's log must name both versions and repeat exactly the options the second
    // run was given, which shows it was relaunched with them.
    EXPECT_NE(saved.find(std::string("Self updated from ") + KORIN_TEST_UPDATER_VERSION + " to " +
                         KORIN_TEST_UPDATER_NEXT_VERSION),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Executing with params: -AutoUpdate=Yes " + appOption + " -AutoStartKorin=Yes"),
              std::string::npos)
        << saved;
    EXPECT_EQ(ReadText(started), "korinapp\n") << "the restarted copy kept -AutoStartKorin";
    EXPECT_FALSE(fs::exists(viewed)) << ReadText(viewed);

    // Every command of both runs, and of the restarted copy, is one journal line.
    const std::vector<std::string> entries = JournalEntries(folder.Journal());
    EXPECT_GT(entries.size(), firstRunCommands);
    // Each journal line must be a millisecond timestamp, the quoted svn program, the fixed global
    // options, one of the expected subcommands and a quoted path.
    const QRegularExpression format(QStringLiteral(
        "^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: \"svn\" --username korin --password tkwFarnoce "
        "--non-interactive --trust-server-cert-failures unknown-ca,cn-mismatch,expired,not-yet-valid,other "
        "(cleanup|info|info --xml|log --xml --incremental -l25 -v|-u --xml status|up|co [^ ]+) \"[^\"]+\"$"));
    for (const std::string& entry : entries) {
        EXPECT_TRUE(format.match(QString::fromStdString(entry)).hasMatch()) << entry;
    }
}
