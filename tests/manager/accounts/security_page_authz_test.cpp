// What the Security page says an account gets at a location against what svnauthz reads from
// the authorization file the provider generated from the same rules.

#include "tests/manager/accounts/security_fixture.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace {

using namespace accounts_test;
using Level = RemoteAccessLevel;

// Wraps text in single quotes for the shell; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// svnauthz's answer ("no", "r", "rw"), or its output when it failed.
std::string AccessOf(const std::filesystem::path& authz, const std::string& user, const RemotePermissionLocation& at) {
    // The global location has no repository, so --repository is left off; 2>&1 brings error text
    // back in the output so a failure shows up in the comparison.
    std::string command = "svnauthz accessof " + Quote(authz.string()) + " --username " + Quote(user);
    if (!at.repository.empty()) command += " --repository " + Quote(at.repository);
    command += " --path " + Quote(at.path) + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "cannot run svnauthz";
    // Reads until fread returns 0, then trims trailing whitespace so 'rw' followed by a newline
    // compares as 'rw'.
    std::array<char, 512> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    ::pclose(pipe);
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back()))) output.pop_back();
    return output;
}

// Turns svnauthz's answer into the page's wording; anything else keeps svnauthz's text so a failed
// run is readable in the mismatch.
std::string PageLevelOf(const std::string& answer) {
    if (answer == "no") return "No Access";
    if (answer == "r") return "Read Only";
    if (answer == "rw") return "Read / Write";
    return "svnauthz: " + answer;
}

// row differs from user when the access comes through a group or Everyone: bob through devs, gina
// through Everyone.
struct Case {
    const char* user;     ///< who svnauthz is asked about
    const char* row;      ///< the page's row that decides for that user
    RemotePermissionLocation at;
    const char* level;
    const char* source;
};

class SecurityPageAuthzTest : public SecurityPageTest {
protected:
    // Rules at the global location, the repository root, /trunk and /trunk/src. Example: carl gets
    // Read / Write at the root, No Access at /trunk and nothing at /trunk/src, so at /trunk/src
    // his row says No Access inherited from '/trunk'.
    SecurityPageAuthzTest() {
        model_->SetPermissions({"", "/"}, 0,
                               {Rule(kEveryone, Level::ReadOnly), Rule(User("alice"), Level::ReadWrite),
                                Rule(Group("devs"), Level::ReadOnly), Rule(User("dave"), Level::ReadWrite)});
        model_->SetPermissions({"proj", "/"}, 0,
                               {Rule(User("alice"), Level::ReadOnly), Rule(User("carl"), Level::ReadWrite),
                                Rule(Group("devs"), Level::ReadWrite)});
        model_->SetPermissions({"proj", "/trunk"}, 0,
                               {Rule(User("carl"), Level::NoAccess), Rule(User("erin"), Level::ReadOnly)});
        model_->SetPermissions({"proj", "/trunk/src"}, 0, {Rule(User("frank"), Level::ReadWrite)});
    }
};

TEST_F(SecurityPageAuthzTest, PageAndSvnauthzAgreeOnEveryAccountAndPath) {
    const std::filesystem::path authz = temp_.path() / "root" / "conf" / "authz";
    ASSERT_TRUE(std::filesystem::exists(authz));
    const Case cases[] = {
        {"alice", "alice", {"proj", "/trunk/src"}, "Read Only", "Inherited from the repository root"},
        {"alice", "alice", {"proj", "/"}, "Read Only", "Explicitly configured for this path"},
        {"alice", "alice", {"", "/"}, "Read / Write", "Explicitly configured for this path"},
        {"bob", "devs", {"proj", "/trunk/src"}, "Read / Write", "Inherited from the repository root"},
        {"bob", "devs", {"", "/"}, "Read Only", "Explicitly configured for this path"},
        {"carl", "carl", {"proj", "/trunk"}, "No Access", "Explicitly configured for this path"},
        {"carl", "carl", {"proj", "/trunk/src"}, "No Access", "Inherited from '/trunk'"},
        {"dave", "dave", {"proj", "/trunk"}, "Read / Write", "Inherited global access rule"},
        {"erin", "erin", {"proj", "/trunk/src"}, "Read Only", "Inherited from '/trunk'"},
        {"frank", "frank", {"proj", "/trunk/src"}, "Read / Write", "Explicitly configured for this path"},
        {"gina", "Everyone", {"proj", "/trunk/src"}, "Read Only", "Inherited global access rule"},
        {"gina", "Everyone", {"", "/"}, "Read Only", "Explicitly configured for this path"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.user) + " at " + one.at.repository + ":" + one.at.path);
        // Each case opens a new page, replacing the one before.
        Open(one.at);
        const QTreeWidgetItem* row = Row(one.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(1).toStdString(), one.level);
        // The tip has three lines joined by CR LF: the row's name, 'Permission: ' with the level,
        // and where the level comes from.
        const QStringList tip = CSecurityPage::InfoTip(row).split(QStringLiteral("\r\n"));
        ASSERT_EQ(tip.size(), 3);
        EXPECT_EQ(tip[0].toStdString(), one.row);
        EXPECT_EQ(tip[1].toStdString(), std::string("Permission: ") + one.level);
        EXPECT_EQ(tip[2].toStdString(), one.source);
        // svnauthz is asked about the user, not the row's name, and must give the same level.
        EXPECT_EQ(PageLevelOf(AccessOf(authz, one.user, one.at)), one.level);
    }
}

TEST_F(SecurityPageAuthzTest, ScreenshotOfInheritedAndExplicitRules) {
    Open({"proj", "/trunk/src"});
    Select({"carl"});
    // Rows run from the nearest location outwards: /trunk/src's frank, then /trunk's carl and
    // erin, the root's alice and devs, and the global Everyone and dave.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"frank: Read / Write", "carl: No Access", "erin: Read Only",
                                                "alice: Read Only", "devs: Read / Write", "Everyone: Read Only",
                                                "dave: Read / Write"}));
    sheet_->setWindowTitle("Properties for /trunk/src");
    KeepScreenshot(*sheet_, "security-page.png");
}

} // namespace
