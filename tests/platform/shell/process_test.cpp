/*
 * Exercises the POSIX process launcher: Spawn starts a program described by a SpawnRequest into a
 * ChildProcess, whose output is collected with ReadOutput and whose exit status is collected a
 * single time with Wait. Shell builds requests that run a script through /bin/sh with output piped
 * back, and Program builds bare requests. ProcessState reads a process's state letter from procfs,
 * which lets a test see whether a dropped child was reaped. Further tests cover failure codes,
 * PATH lookup through FindProgram, and the login-style environment UserEnvironment builds for a
 * user id.
 */
#include "platform/shell/environment.h"
#include "platform/shell/process.h"

#include "platform/base/win32_error.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// Runs the script with sh -c; because the first argument is argv[0], arguments appended later
// reach the script as $0, $1 and so on. Output is piped so ReadOutput can collect it.
SpawnRequest Shell(const std::string& script) {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.arguments = {"sh", "-c", script};
    request.output = OutputMode::Pipe;
    return request;
}

// Sets only the program and leaves every other field at its default; the tests expect a bare name
// to be resolved through PATH.
SpawnRequest Program(const std::string& program) {
    SpawnRequest request;
    request.program = program;
    return request;
}

// Returns the state letter from /proc/<pid>/stat, or '\0' when the entry cannot be read, which is
// what a fully reaped process gives. The state follows the last ')' and one space; rfind is used
// because the command name in parentheses may itself contain ')'. The size check keeps a short
// line from being indexed past its end.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

} // namespace

TEST(Spawn, RunsProgramsAndReportsHowTheyEnded) {
    const struct {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& c : cases) {
        ChildProcess child;
        ASSERT_EQ(Spawn(Shell(c.script), child), ERROR_SUCCESS);
        EXPECT_GT(child.pid(), 0);
        EXPECT_EQ(child.Wait(), c.status) << c.script;
        EXPECT_EQ(child.Wait(), -1);  // only once
    }
    ChildProcess child;
    ASSERT_EQ(Spawn(Program("true"), child), ERROR_SUCCESS);  // searched in PATH
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Spawn, PassesArgumentsEnvironmentAndFolderUntouched) {
    testing_support::TempDir dir;
    // ${HOME-unset} prints unset only when HOME is absent, which shows that the given environment
    // replaces the caller's rather than adding to it.
    SpawnRequest request = Shell("printf '%s|%s|%s|%s' \"$1\" \"$FOO\" \"$PWD\" \"${HOME-unset}\"");
    // Becomes $0 of the script; the argument after it is $1.
    request.arguments.push_back("name");
    // Quotes, a semicolon and a command substitution must arrive as one literal argument; if
    // anything parsed it, touch would create x in the working folder, which the last check rules
    // out.
    request.arguments.push_back("a b $(touch x) ';' \"q\"");
    request.environment = std::vector<std::string>{"FOO=bar baz"};
    request.workingFolder = dir.path().string();
    ChildProcess child;
    ASSERT_EQ(Spawn(request, child), ERROR_SUCCESS);
    EXPECT_EQ(child.ReadOutput(), "a b $(touch x) ';' \"q\"|bar baz|" + dir.path().string() + "|unset");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST(Spawn, StandardStreamsFollowTheRequest) {
    SpawnRequest request = Shell("echo out; echo err >&2; cat");
    request.input = StdinMode::Null;
    ChildProcess child;
    // The expected output shows that stderr lands in the same pipe as stdout, in the order it was
    // written.
    ASSERT_EQ(Spawn(request, child), ERROR_SUCCESS);
    EXPECT_EQ(child.ReadOutput(), "out\nerr\n");  // cat ends at once on /dev/null
    EXPECT_EQ(child.Wait(), 0);

    // No descriptor of the caller but the standard ones reaches the child.
    const int null = open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor at or above 60, which keeps it well away from the
    // standard ones.
    const int inheritable = fcntl(null, F_DUPFD, 60);  // without close-on-exec on purpose
    close(null);
    ASSERT_GE(inheritable, 60);
    ChildProcess lister;
    // tr turns the listing into space-separated names, each followed by a space.
    ASSERT_EQ(Spawn(Shell("ls /proc/self/fd | tr '\\n' ' '"), lister), ERROR_SUCCESS);
    const std::string fds = lister.ReadOutput();
    lister.Wait();
    close(inheritable);
    // The leading space makes the search match only a whole name, so 60 is not found inside 160.
    EXPECT_EQ((" " + fds).find(" " + std::to_string(inheritable) + " "), std::string::npos) << fds;
}

TEST(Spawn, RefusesWhatCannotBeStarted) {
    testing_support::TempDir dir;
    const auto notExecutable = dir.write("plain.txt", "text");
    SpawnRequest missingFolder = Shell("true");
    missingFolder.workingFolder = (dir.path() / "missing").string();
    SpawnRequest fileAsFolder = Shell("true");
    fileAsFolder.workingFolder = notExecutable.string();
    // The explicit length 8 keeps the embedded zero byte, which no argv entry can carry.
    SpawnRequest zeroInArgument = Shell(std::string("echo a\0b", 8));
    const struct {
        SpawnRequest request;
        std::uint32_t error;
    } cases[] = {
        {Program("/nonexistent/program"), ERROR_FILE_NOT_FOUND},
        {Program("no-such-program-anywhere"), ERROR_FILE_NOT_FOUND},
        {Program(notExecutable.string()), ERROR_ACCESS_DENIED},
        {Program(""), ERROR_INVALID_PARAMETER},
        {missingFolder, ERROR_DIRECTORY},
        {fileAsFolder, ERROR_DIRECTORY},
        {zeroInArgument, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        EXPECT_EQ(Spawn(c.request, child), c.error) << c.request.program;
        // A failed Spawn must leave the ChildProcess without a process.
        EXPECT_FALSE(child.valid());
    }
}

TEST(Spawn, ChildrenNobodyWaitsForAreReaped) {
    pid_t pid;
    {
        ChildProcess child;
        ASSERT_EQ(Spawn(Shell("exit 0"), child), ERROR_SUCCESS);
        pid = child.pid();
        child.ReadOutput();  // returns once the child has ended
    }
    // Polls up to 200 times at 10 ms, about two seconds, until the dropped child shows as a
    // zombie.
    for (int i = 0; i < 200 && ProcessState(pid) != 'Z'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ChildProcess next;
    // The test expects the first child to be reaped once another child has been spawned and waited
    // for; '\0' means its procfs entry is gone.
    ASSERT_EQ(Spawn(Shell("exit 0"), next), ERROR_SUCCESS);
    next.Wait();
    EXPECT_EQ(ProcessState(pid), '\0') << "the first child is still a zombie";
}

TEST(Spawn, FindsProgramsInPath) {
    // Bare names are looked up in PATH, an absolute path comes back unchanged, and unknown or
    // empty names yield an empty string.
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(FindProgram(""), "");
}

TEST(UserEnvironment, CarriesTheUsersIdentity) {
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    // A private marker variable set in this process shows whether the caller's environment is
    // carried over; it is expected only when inherit is true.
    setenv("TESSARO_TEST_PRIVATE", "1", 1);
    for (const bool inherit : {false, true}) {
        std::vector<std::string> environment;
        ASSERT_EQ(UserEnvironment(0, inherit, environment), ERROR_SUCCESS);
        auto has = [&](const std::string& entry) {
            return std::find(environment.begin(), environment.end(), entry) != environment.end();
        };
        EXPECT_TRUE(has(std::string("HOME=") + root->pw_dir));
        EXPECT_TRUE(has("USER=root"));
        EXPECT_TRUE(has("LOGNAME=root"));
        EXPECT_TRUE(has(std::string("SHELL=") + root->pw_shell));
        EXPECT_EQ(has("TESSARO_TEST_PRIVATE=1"), inherit);
        // Exactly one PATH entry is expected in either mode, so an inherited PATH must not sit
        // beside an added one.
        EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                                [](const std::string& e) { return e.starts_with("PATH="); }),
                  1);
        if (!inherit) {
            EXPECT_TRUE(has("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        }
    }
    unsetenv("TESSARO_TEST_PRIVATE");

    std::vector<std::string> environment{"kept"};
    // Starts from a high uid and steps up until getpwuid finds no account, so the id is surely
    // unmapped.
    uid_t unknown = 3999999000u;
    while (getpwuid(unknown)) ++unknown;
    // An unknown user fails with ERROR_NONE_MAPPED and must leave the output vector as it was.
    EXPECT_EQ(UserEnvironment(unknown, true, environment), ERROR_NONE_MAPPED);
    EXPECT_EQ(environment, std::vector<std::string>{"kept"});
}
