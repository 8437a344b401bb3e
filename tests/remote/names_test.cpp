// Computer names, the ssh command line and the private control folder: no ssh is started.

#include "platform/shell/shell_words.h"
#include "platform/wmi/computer_name.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/ssh_connection.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::wmi::ComputerName;
using platform::wmi::ParseComputerName;
using testing::HasSubstr;
namespace fs = std::filesystem;

TEST(ComputerNames, AcceptedFormsGiveUserHostAndPort) {
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        int port;  // 0: none
    } cases[] = {
        {"server1", "", "server1", 0},
        {"admin@server1", "admin", "server1", 0},
        {"server1.example.org:2222", "", "server1.example.org", 2222},
        {"a.b_c@10.0.0.7:65535", "a.b_c", "10.0.0.7", 65535},
        {"[::1]:22", "", "::1", 22},
        {"root@[fe80::1%eth0]:2200", "root", "fe80::1%eth0", 2200},
        {"fe80::2", "", "fe80::2", 0},
        {"[2001:db8::5]", "", "2001:db8::5", 0},
        {"alice@corp.example@server1", "alice@corp.example", "server1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        // why receives the refusal text; it is printed only when the assertion fails.
        const auto name = ParseComputerName(c.text, &why);
        ASSERT_TRUE(name) << why;
        EXPECT_EQ(name->user, c.user);
        EXPECT_EQ(name->host, c.host);
        // value_or(0) lets the table's 0 stand for an absent port, so "no port" and an explicit
        // port differ by whether port holds a value at all.
        EXPECT_EQ(name->port.value_or(0), c.port);
    }
}

// Every refusal must carry the shared phrase and the case's own reason. The first case has both a
// blank and a leading '-' and reports blanks, so blanks are checked first. "a@b@" splits at the
// last '@' into user "a@b" and an empty host, while "@b@c" is refused for its leading '@' before
// the user check.
TEST(ComputerNames, HostileOrBrokenNamesAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"-oProxyCommand=touch /tmp/x", "blanks"},
        {"-oProxyCommand=x", "cannot start with '-'"},
        {"user@-oProxyCommand=x", "cannot start with '-'"},
        {"-l@host", "cannot start with '-'"},
        {"a b", "blanks"},
        {"host\tname", "blanks"},
        {"host\x01", "control"},
        {"@host", "user name before '@' is empty"},
        {"user@", "host name is empty"},
        {"host:", "port after ':' is empty"},
        {"host:0", "not a number from 1 to 65535"},
        {"host:65536", "not a number from 1 to 65535"},
        {"host:+22", "not a number"},
        {"host:22x", "not a number"},
        {"[::1", "'[' without ']'"},
        {"[::1]x", "only ':' and a port"},
        {"[host]:22", "not an IPv6 address"},
        {"a@b@", "host name is empty"},
        {"@b@c", "cannot start with '@'"},
        {"ho$t", "characters a host name cannot have"},
        {"us;er@host", "characters a user name cannot have"},
        {"", "empty"},
        {"root@.:22", "takes no user or port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        // A refused name gives an empty optional.
        EXPECT_FALSE(ParseComputerName(c.text, &why));
        EXPECT_THAT(why, HasSubstr("is not a valid computer name"));
        EXPECT_THAT(why, HasSubstr(c.reason));
    }
}

// "." and "localhost" count as this computer on their own, but a user or a port makes even a
// loopback name remote.
TEST(ComputerNames, AUserOrAPortMakesEvenThisComputerRemote) {
    // Dereferencing at once relies on these names parsing; the one-argument call leaves out the
    // reason.
    EXPECT_TRUE(ParseComputerName(".")->IsLocal());
    EXPECT_TRUE(ParseComputerName("localhost")->IsLocal());
    EXPECT_FALSE(ParseComputerName("root@localhost")->IsLocal());
    EXPECT_FALSE(ParseComputerName("127.0.0.1:22")->IsLocal());
}

// Quoting follows POSIX shell rules without expansion: single quotes keep everything literal;
// inside double quotes a backslash drops only before '"', '\\' and '$' and stays before other
// characters ("\d" stays "\d"); adjacent pieces join into one word; backslash-newline vanishes; an
// empty quoted word is kept; $, ~ and * stay plain text.
TEST(ShellWords, SplitsAsAShellWouldWithoutExpanding) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"ssh", {"ssh"}},
        {"  ssh   -F cfg\t-p 2222 ", {"ssh", "-F", "cfg", "-p", "2222"}},
        {"ssh -F 'my config' -o \"User=a b\"", {"ssh", "-F", "my config", "-o", "User=a b"}},
        {"ssh -F my\\ config", {"ssh", "-F", "my config"}},
        {"a'b'\"c\"d", {"abcd"}},
        {"'it'\\''s'", {"it's"}},
        {"\"a\\\"b\\\\c\\d\\$e\"", {"a\"b\\c\\d$e"}},
        {"'a\\b'", {"a\\b"}},
        {"ssh $HOME ~ *", {"ssh", "$HOME", "~", "*"}},
        {"'' x", {"", "x"}},
        {"ssh \\\n-v", {"ssh", "-v"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        // On failure SplitShellWords gives an empty optional and writes the reason to error.
        const auto words = platform::SplitShellWords(c.text, error);
        ASSERT_TRUE(words) << error;
        EXPECT_EQ(*words, c.words);
    }
}

// Unclosed quotes, a trailing backslash and unquoted shell operators are refused instead of being
// handed to ssh as words.
TEST(ShellWords, RefusesWhatOnlyAShellCouldRead) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"ssh 'cfg", "single quote is not closed"},
        {"ssh \"cfg", "double quote is not closed"},
        {"ssh cfg\\", "backslash ends"},
        {"ssh; rm -rf /", "';' outside quotes"},
        {"ssh | tee", "'|' outside quotes"},
        {"ssh `id`", "'`' outside quotes"},
        {"ssh >log", "'>' outside quotes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(platform::SplitShellWords(c.text, error));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    std::string error;
    // Inside single quotes ';' is literal, so the line splits into three words.
    EXPECT_TRUE(platform::SplitShellWords("ssh -o 'ProxyCommand=a;b'", error)) << "quoted operators are plain text";
}

// Members are built in order, so the ScopedEnv sees temp's path and each test gets its own
// XDG_RUNTIME_DIR; SetUp creates "run", under which SshCommand makes its "tessaro-ssh" control
// folder.
class SshCommandTest : public testing::Test {
protected:
    testing_support::TempDir temp;
    testing_support::ScopedEnv runtime{"XDG_RUNTIME_DIR", (temp.path() / "run").string()};
    void SetUp() override { fs::create_directory(temp.path() / "run"); }
};

// The expected words run: TESSARO_SSH's split words, the fixed -o options (with ForwardAgent=yes
// when delegation is set), then -l user, -p port, the host without its brackets, and last the
// remote program "tessaro-provider --stdio".
TEST_F(SshCommandTest, PutsTheConfiguredWordsFirstAndTheCheckedNameLast) {
    testing_support::ScopedEnv ssh("TESSARO_SSH", "/usr/bin/ssh -F 'my cfg' -o ConnectTimeout=5");
    const auto computer = ParseComputerName("admin@[::1]:2222");
    platform::wmi::ConnectionOptions options;
    options.impersonationLevel = platform::wmi::RPC_C_IMP_LEVEL_DELEGATE;
    const auto command = platform::wmi::SshCommand(*computer, options);
    // The ControlPath ends in ssh's "%C" token, a hash of the connection's details, so each
    // destination has its own socket in the folder.
    const std::string control = (temp.path() / "run" / "tessaro-ssh").string();
    EXPECT_EQ(command, (std::vector<std::string>{"/usr/bin/ssh", "-F", "my cfg", "-o", "ConnectTimeout=5", "-o",
                                                 "BatchMode=yes", "-o", "ForwardAgent=yes", "-o", "ControlMaster=auto",
                                                 "-o", "ControlPath=" + control + "/%C", "-o", "ControlPersist=60",
                                                 "-l", "admin", "-p", "2222", "::1", "tessaro-provider",
                                                 "--stdio"}));
    // lstat looks at a link itself instead of its target; the folder must be mode 0700 exactly.
    struct stat status {};
    ASSERT_EQ(::lstat(control.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// A blank in the control folder's path makes the ControlPath value wrapped in double quotes, so
// ssh reads the path as one value.
TEST_F(SshCommandTest, AControlFolderWithBlanksIsQuotedForSsh) {
    const fs::path runtime = temp.path() / "my run";
    fs::create_directory(runtime);
    testing_support::ScopedEnv spaced("XDG_RUNTIME_DIR", runtime.string());
    // {} passes default ConnectionOptions.
    const auto command = platform::wmi::SshCommand(*ParseComputerName("server1"), {});
    EXPECT_THAT(command, testing::Contains("ControlPath=\"" + (runtime / "tessaro-ssh").string() + "/%C\""));
}

// Empty, blank-only and unreadable TESSARO_SSH values all throw CallFailure with E_INVALIDARG and
// a message naming the variable; reaching ADD_FAILURE means nothing was thrown.
TEST_F(SshCommandTest, AnEmptyOrBrokenSshCommandIsAClearError) {
    const auto computer = ParseComputerName("server1");
    for (const auto& [value, text] : std::vector<std::pair<std::string, std::string>>{
             {"", "TESSARO_SSH is empty"},
             {"  ", "TESSARO_SSH is empty"},
             {"ssh -F 'cfg", "TESSARO_SSH cannot be read as a command line"}}) {
        SCOPED_TRACE(value);
        testing_support::ScopedEnv ssh("TESSARO_SSH", value);
        try {
            platform::wmi::SshCommand(*computer, {});
            ADD_FAILURE() << "no error";
        } catch (const platform::wmi::CallFailure& failure) {
            EXPECT_EQ(failure.Code(), E_INVALIDARG);
            EXPECT_THAT(failure.what(), HasSubstr(text));
        }
    }
}

// Each case leaves "tessaro-ssh" in a state that is not a private folder: PrivateControlFolder
// refuses it with a reason, and SshCommand then builds a command with no ControlPath, so no
// connection is shared through it.
TEST_F(SshCommandTest, AControlFolderThatIsNotPrivateTurnsSharingOff) {
    const fs::path folder = temp.path() / "run" / "tessaro-ssh";
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: cannot be made here
        const char* why;
    } cases[] = {
        {"a link to a private folder", [&] { fs::create_directory_symlink(elsewhere, folder); return true; },
         "is a link"},
        {"open to others", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(0755)); return true; },
         "open to other users"},
        {"another user's",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms(0700));
             // Giving the folder to another uid needs privilege; when chown fails, make returns
             // false and the case is skipped.
             return ::chown(folder.c_str(), 65534, 65534) == 0;
         },
         "belongs to another user"},
        {"a file", [&] { std::ofstream(folder.string()) << "x"; return true; }, "not a folder"},
    };
    const auto computer = ParseComputerName("server1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears what the previous case left; for a symlink it removes the link, not
        // the private folder it points to.
        fs::remove_all(folder);
        if (!c.make()) continue;
        std::string why;
        EXPECT_FALSE(platform::wmi::PrivateControlFolder(&why));
        EXPECT_THAT(why, HasSubstr(c.why));
        const auto command = platform::wmi::SshCommand(*computer, {});
        // No word may mention ControlPath at all, not only the exact option.
        EXPECT_THAT(command, testing::Not(testing::Contains(testing::HasSubstr("ControlPath"))));
    }
}

} // namespace
