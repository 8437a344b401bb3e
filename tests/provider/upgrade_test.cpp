// A root made by release 3.9.1.7 (upgrade/root-3.9.1.7.tar.gz, made by upgrade/make-root-fixture.sh)
// opened by this provider: repositories, accounts, permissions and settings come through, and the
// files the web server reads are written again from the state.

#include "platform/wmi/services.h"
#include "provider/core/provider.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;

// The path is built from __FILE__, so the fixture is found whatever the working directory.
const fs::path kFixture = fs::path(__FILE__).parent_path() / "upgrade" / "root-3.9.1.7.tar.gz";

class UpgradedRoot : public testing::Test {
protected:
    void SetUp() override {
        // The archive unpacks into the temp folder as "root", which Root() then names.
        const Output unpacked = Shell("tar -xzf " + Quote(kFixture.string()) + " -C " + Quote(temp_.path().string()));
        ASSERT_EQ(unpacked.status, 0) << unpacked.text;
        // Since htpasswd is absent before the install runs, finding it later proves it was written
        // again from the state.
        ASSERT_FALSE(fs::exists(Conf() / "htpasswd")) << "the fixture must leave the generated files out";
        // What the package's upgrade runs first, then the daemon's start.
        const Output installed = Shell(std::string(TESSARO_PROVIDER_BINARY) + " --install --root " + Quote(Root().string()));
        ASSERT_EQ(installed.status, 0) << installed.text;
        provider::ProviderOptions options;
        options.root = Root();
        options.testMode = true;
        // The provider opens the root only after the install step has succeeded, as the daemon
        // would start after the package's upgrade.
        provider_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*provider_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }

    fs::path Root() const { return temp_.path() / "root"; }
    fs::path Conf() const { return Root() / "conf"; }
    fs::path Repository(const std::string& name) const { return Root() / "drive_c" / "Repositories" / name; }

    // Sorted so the comparisons do not depend on the order the provider enumerates instances.
    std::vector<std::string> Names(const std::string& cls) {
        std::vector<std::string> names;
        for (const auto& object : services_->EnumerateInstances(cls)) names.push_back(object.Get("Name").GetString());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What svnauthz reads from the regenerated authorization file: "rw", "r" or "no".
    std::string AccessOf(const std::string& user, const std::string& path) {
        // Always asks about the repository "project". An empty user leaves out --username, which
        // svnauthz treats as anonymous.
        std::string command = "svnauthz accessof " + Quote((Conf() / "authz").string()) + " --repository project --path " +
                              Quote(path);
        if (!user.empty()) command += " --username " + Quote(user);
        Output output = Shell(command);
        // EXPECT rather than ASSERT, because this helper returns a value. Trailing newlines are
        // stripped next, so "rw\n" compares as "rw".
        EXPECT_EQ(output.status, 0) << output.text;
        while (!output.text.empty() && output.text.back() == '\n') output.text.pop_back();
        return output.text;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(UpgradedRoot, RepositoriesKeepTheirHistory) {
    EXPECT_EQ(Names("Tessaro_Repository"), (std::vector<std::string>{"empty", "project"}));
    const wmi::Object project = services_->GetInstance("Tessaro_Repository.Name=\"project\"");
    // The fixture's project holds two revisions, and the count must survive the upgrade.
    EXPECT_EQ(project.Get("TotalRevisions").GetUInt32(), 2u);
    // svnadmin verify checks the repository's stored data, not just that its folder exists.
    const Output verify = Shell("svnadmin verify -q " + Quote(Repository("project").string()));
    EXPECT_EQ(verify.status, 0) << verify.text;
    const Output tree = Shell("svnlook tree --full-paths " + Quote(Repository("project").string()));
    EXPECT_NE(tree.text.find("trunk/docs/"), std::string::npos) << tree.text;
}

TEST_F(UpgradedRoot, AccountsAndPasswordsCarryOverIntoTheRegeneratedFiles) {
    EXPECT_EQ(Names("Tessaro_User"), (std::vector<std::string>{"alice", "bob"}));
    const wmi::Object members =
        services_->ExecMethod("Tessaro_Group.Name=\"developers\"", "GetMembers", std::nullopt, {});
    std::vector<std::string> names;
    for (const auto& member : members.Get("Members").GetObjectArray()) names.push_back(member.Get("Name").GetString());
    EXPECT_EQ(names, std::vector<std::string>{"alice"});

    const std::string htpasswd = Quote((Conf() / "htpasswd").string());
    // htpasswd -vb exits with 0 only when the password matches the stored hash.
    EXPECT_EQ(Shell("htpasswd -vb " + htpasswd + " alice 'alice pass 1'").status, 0);
    EXPECT_EQ(Shell("htpasswd -vb " + htpasswd + " bob 'bob pass 2'").status, 0);
    // One user's password must fail for another user, so the file does not accept any password it
    // holds for any name.
    EXPECT_NE(Shell("htpasswd -vb " + htpasswd + " bob 'alice pass 1'").status, 0);
}

TEST_F(UpgradedRoot, PermissionsAreServedAsBefore) {
    struct Case {
        const char* user;
        const char* path;
        const char* access;
    };
    const Case cases[] = {
        {"alice", "/", "rw"},          // through the group developers
        {"alice", "/trunk/docs", "rw"},
        {"bob", "/", "r"},
        {"bob", "/trunk/docs", "rw"},  // the deeper rule
        {"", "/", "no"},               // anonymous
    };
    for (const Case& c : cases) {
        // An empty user name is reported as "anonymous" in the failure message.
        EXPECT_EQ(AccessOf(c.user, c.path), c.access) << (*c.user ? c.user : "anonymous") << " on " << c.path;
    }
}

TEST_F(UpgradedRoot, WebServerSettingsAreKept) {
    // These values come from the old root's state, not from this provider's defaults.
    const wmi::Object server = services_->GetInstance("Tessaro_Service.Name=\"TessaroServer\"");
    EXPECT_TRUE(server.Get("UseCustomServerName").GetBoolean());
    EXPECT_EQ(server.Get("CustomServerName").GetString(), "svn.example.test");
    EXPECT_EQ(server.Get("UnsecurePort").GetUInt32(), 18642u);
    EXPECT_FALSE(server.Get("UseSecureConnection").GetBoolean());
    EXPECT_EQ(server.Get("RepositoriesURLPrefix").GetString(), "/repos");
    EXPECT_EQ(server.Get("RepositoriesRoot").GetString(), "C:\\Repositories");
}

} // namespace
} // namespace provider_test
