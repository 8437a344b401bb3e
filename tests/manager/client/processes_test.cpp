/*
 * Tests the process helpers in manager/client/processes: StartProcess returns a ChildProcess the
 * test waits on, and a ProcessStartup passes an environment block, a working folder and piped
 * output through to the child. Failures from StartProcess, EnvironmentBlock and ParseCommandLine
 * surface as Win32Exception, and the tests check its context, HRESULT and the start of its
 * message. ParseCommandLine is checked on one split and one refusal.
 */
#include "manager/client/exception.h"
#include "manager/client/processes.h"

#include "platform/base/win32_error.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using Args = std::vector<std::string>;

TEST(StartProcess, StartsAProgramTheCallerOwns) {
    // With an application path and no arguments the child still starts, and Wait returns its exit
    // code.
    platform::ChildProcess child = StartProcess("/bin/true", {});
    ASSERT_TRUE(child.valid());
    EXPECT_EQ(child.Wait(), 0);
    // Without an application the first argument names the program.
    EXPECT_EQ(StartProcess("", {"false"}).Wait(), 1);
}

TEST(StartProcess, ChildSeesTheEnvironmentAndFolder) {
    testing_support::TempDir dir;
    ProcessStartup startup;
    // The block gets EXTRA appended, and its value keeps its space. The child prints PWD, EXTRA,
    // USER and HOME joined by '|', so all four can be compared in one string.
    startup.environment = EnvironmentBlock(false);
    startup.environment->push_back("EXTRA=x y");
    startup.workingFolder = dir.path().string();
    startup.output = platform::OutputMode::Pipe;
    platform::ChildProcess child =
        StartProcess("/bin/sh", {"sh", "-c", "printf '%s|%s|%s|%s' \"$PWD\" \"$EXTRA\" \"$USER\" \"$HOME\""}, startup);
    // The expected USER and HOME come from the passwd entry of the effective uid, so the block
    // must carry that user's name and home folder.
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(child.ReadOutput(),
              dir.path().string() + "|x y|" + self->pw_name + "|" + self->pw_dir);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(StartProcess, FailuresNameTheApplication) {
    const struct {
        std::string application;
        Args arguments;
        std::string context;
        std::uint32_t error;
    } cases[] = {
        {"/nonexistent/tool", {}, "Cannot create process '/nonexistent/tool'", ERROR_FILE_NOT_FOUND},
        {"", {"/nonexistent/tool", "x"}, "Cannot create process", ERROR_FILE_NOT_FOUND},
        {"", {}, "Cannot create process", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        try {
            StartProcess(c.application, c.arguments);
            ADD_FAILURE() << c.context;
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetContext(), c.context);
            EXPECT_EQ(e.GetHResult(), HResultFromWin32(c.error));
            // rfind at position 0 checks that the message starts with the context followed by ":
            // ".
            EXPECT_EQ(e.GetMessage().rfind(c.context + ": ", 0), 0u) << e.GetMessage();
        }
    }
}

TEST(EnvironmentBlock, RefusesIdentifiersWithoutAUser) {
    // Counting up from a high uid until getpwuid finds no entry yields an identifier that maps to
    // no user.
    uid_t unknown = 3999999000u;
    while (getpwuid(unknown)) ++unknown;
    // None of the three identifiers names a user: an unmapped uid, the everyone SID and group 0.
    for (const platform::Sid& sid : {platform::SidForUser(unknown), platform::kSidEveryone, platform::SidForGroup(0)}) {
        try {
            EnvironmentBlock(sid, true);
            ADD_FAILURE() << sid.ToString();
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetContext(), "Cannot retrieve environment variables");
        }
    }
}

TEST(ParseCommandLine, SplitsOrRaises) {
    // The quoted part inside the second token joins into "/computer=my srv". In the third token,
    // two backslashes before a quote give one backslash and the quote opens a quoted section,
    // which leaves "\x".
    EXPECT_EQ(ParseCommandLine("mmc.exe /computer=\"my srv\" \\\\\"x"), (Args{"mmc.exe", "/computer=my srv", "\\x"}));
    try {
        // The length 6 keeps the embedded NUL, and that input is refused with E_INVALIDARG.
        ParseCommandLine(std::string("prog \0", 6));
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot parse command line");
        EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    }
}
