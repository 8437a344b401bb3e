/*
 * Tests the launcher functions that start desktop programs as a ChildProcess: the default opener,
 * a terminal, a shell prepared by a setup script, the log viewer and a settings item. The fixture
 * replaces each program with a shell script from Tool that writes every argument it gets on its
 * own line to <name>.args. Recorded starts a program, waits for it and returns that record, so
 * each test compares the exact argument list the program received.
 */
#include "platform/shell/launcher.h"

#include "platform/base/win32_error.h"
#include "tests/platform/shell/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fake desktop programs that record their arguments (one a line) into <root>/<name>.args.
class Launcher : public ::testing::Test {
protected:
    Launcher() {
        bin = root.path() / "bin";
        // The opener is replaced by the fake tool, and TESSARO_TERMINAL is cleared so each test
        // chooses its own terminal.
        env.set("TESSARO_OPENER", Tool("opener").string()).unset("TESSARO_TERMINAL");
    }

    fs::path Tool(const std::string& name, const std::string& extra = "") {
        // The script overwrites its record on each run, then runs extra, so later checks see only
        // the latest call.
        const auto path = root.write("bin/" + name, "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > '" +
                                                        Record(name).string() + "'\n" + extra);
        // owner_all makes the script executable so it can be started directly.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path Record(const std::string& name) const { return root.path() / (name + ".args"); }

    // Runs `start`, waits for the program it started and answers what it recorded.
    template <class Start>
    std::string Recorded(const std::string& name, Start start) {
        ChildProcess child;
        // Start errors become "error N", so callers compare errors and recorded output with the
        // same EXPECT_EQ.
        const auto error = start(&child);
        if (error != ERROR_SUCCESS) return "error " + std::to_string(error);
        // Waiting first ensures the script has finished writing its record before it is read.
        child.Wait();
        return ReadFile(Record(name));
    }

    testing_support::TempRoot root;
    ScopedEnv env;
    fs::path bin;
};

} // namespace

TEST_F(Launcher, OpensTargetsAsOneUninterpretedArgument) {
    const struct {
        std::string target;
        std::string received;
    } cases[] = {
        {"https://example.com/a?b=c&d=$(id)", "https://example.com/a?b=c&d=$(id)\n"},
        {"/srv/my folder/file's \"name\".txt", "/srv/my folder/file's \"name\".txt\n"},
        {"-x; rm -rf ~", "./-x; rm -rf ~\n"},
        {"--help", "./--help\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recorded("opener", [&](ChildProcess* child) { return OpenWithDefaultHandler(c.target, child); }),
                  c.received);
    }
    ChildProcess child;
    // An empty target or a newline is refused before anything starts.
    EXPECT_EQ(OpenWithDefaultHandler("", &child), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenWithDefaultHandler("http://a/\nb", &child), ERROR_INVALID_PARAMETER);
    env.set("TESSARO_OPENER", (bin / "missing").string());
    EXPECT_EQ(OpenWithDefaultHandler("http://a/", &child), ERROR_FILE_NOT_FOUND);
    // When the opener cannot be found, no process is left in child.
    EXPECT_FALSE(child.valid());
}

TEST_F(Launcher, TerminalsRunTheCommandInTheirFolderAndEnvironment) {
    // The extra line records the terminal's working folder and the ONLY variable, showing that the
    // request's folder and environment reach the terminal.
    env.set("TESSARO_TERMINAL",
            Tool("terminal", "echo \"$(pwd) $ONLY\" > '" + Record("where").string() + "'\n").string());
    TerminalRequest request{{"prog", "a b"}, std::vector<std::string>{"ONLY=1"}, root.path().string()};
    // The command arrives after "-e", with "a b" still one argument.
    EXPECT_EQ(Recorded("terminal", [&](ChildProcess* child) { return OpenTerminal(request, child); }), "-e\nprog\na b\n");
    EXPECT_EQ(ReadFile(Record("where")), root.path().string() + " 1\n");

    request.command.clear();  // the user's shell: no command at all
    // With no command the terminal gets no arguments at all, not even "-e".
    EXPECT_EQ(Recorded("terminal", [&](ChildProcess* child) { return OpenTerminal(request, child); }), "");

    env.set("TESSARO_TERMINAL", (bin / "missing").string());
    // FindTerminal gives an empty string when the configured terminal does not exist, and
    // OpenTerminal then reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(FindTerminal(), "");
    ChildProcess child;
    EXPECT_EQ(OpenTerminal(request, &child), ERROR_FILE_NOT_FOUND);
}

TEST_F(Launcher, ToolsShellSourcesTheSetupScriptFirst) {
    // The fake terminal runs its command; the "interactive shell" reports what the script set.
    env.set("TESSARO_TERMINAL", Tool("terminal", "shift\nexec \"$@\"\n").string());
    const auto shell = Tool("shell", "echo \"$SERVER_TOOLS\" > '" + Record("tools").string() + "'\n");
    // The space in the folder name checks that the script path stays one word when it is sourced.
    const auto script = root.write("setup dir/tools vars.sh", "SERVER_TOOLS=\"ready in $(pwd)\"; export SERVER_TOOLS\n");
    const std::vector<std::string> environment{"SHELL=" + shell.string(), "PATH=/usr/bin:/bin"};

    ChildProcess child;
    ASSERT_EQ(OpenToolsShell(script.string(), root.path().string(), environment, &child), ERROR_SUCCESS);
    child.Wait();
    // The shell named by SHELL in the given environment starts with only "-i" and sees the
    // variable the script exported, and the script ran in the requested folder.
    EXPECT_EQ(ReadFile(Record("shell")), "-i\n");
    EXPECT_EQ(ReadFile(Record("tools")), "ready in " + root.path().string() + "\n");

    // A missing script is reported, and the shell starts all the same.
    ASSERT_EQ(OpenToolsShell((root.path() / "missing.sh").string(), root.path().string(), environment, &child),
              ERROR_SUCCESS);
    child.Wait();
    // The shell reports an empty SERVER_TOOLS, showing it started although the script was missing.
    EXPECT_EQ(ReadFile(Record("tools")), "\n");
}

TEST_F(Launcher, LogViewerOpensTheServersLogs) {
    const auto logs = root.path() / "root" / "logs";
    auto open = [&](std::string_view computer, std::string_view log) {
        return Recorded("opener", [&](ChildProcess* child) { return OpenLogViewer(computer, log, child); });
    };
    // Without the logs folder the opener is never started.
    EXPECT_EQ(open("", "TessaroServer"), "error " + std::to_string(ERROR_PATH_NOT_FOUND));

    fs::create_directories(logs / "TessaroServer");
    root.write("root/logs/halyxsvc.log", "");
    // A log name that matches a folder opens that folder, a matching .log file opens the file, and
    // an unknown or empty name opens the logs folder itself.
    EXPECT_EQ(open("", "TessaroServer"), (logs / "TessaroServer").string() + "\n");
    EXPECT_EQ(open("localhost", "halyxsvc"), (logs / "halyxsvc.log").string() + "\n");
    EXPECT_EQ(open(".", "Unknown"), logs.string() + "\n");
    EXPECT_EQ(open("", ""), logs.string() + "\n");
    // Log names that are "." or "..", contain a slash or contain a newline are refused, even
    // though "." is accepted as a computer name.
    for (const char* bad : {"..", ".", "../etc", "a/b", "a\nb"})
        EXPECT_EQ(open("", bad), "error " + std::to_string(ERROR_INVALID_PARAMETER)) << bad;
    // Only "", "localhost" and "." are accepted as the computer; any other name gives
    // ERROR_NOT_SUPPORTED.
    EXPECT_EQ(open("elsewhere.example", "TessaroServer"), "error " + std::to_string(ERROR_NOT_SUPPORTED));
}

TEST_F(Launcher, FirewallSettingsNeedAnInstalledTool) {
    // PATH is limited to the fake bin folder, so only tools created by the test can be found.
    env.set("PATH", bin.string());
    fs::create_directories(bin);
    ChildProcess child;
    // The firewall item fails until its tool exists in bin, and any other item name is refused.
    EXPECT_EQ(OpenSettingsItem("Microsoft.WindowsFirewall", "", &child), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenSettingsItem("Microsoft.Other", "", &child), ERROR_INVALID_PARAMETER);
    // Once the tool exists it starts with no arguments, so its record is empty.
    Tool("gufw");
    EXPECT_EQ(Recorded("gufw", [&](ChildProcess* c) { return OpenSettingsItem("Microsoft.WindowsFirewall", "", c); }),
              "");
}
