// This server's Kerberos host identity as far as no realm is needed: the keytabs refused before
// any ticket is asked for, the host principal chosen from a keytab, and the host names partner
// accounts stand for.

#include "platform/base/hresult.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/replication/host_identity.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;

TEST(PartnerHostName, AccountsNamedLikeComputersGiveTheirHost) {
    const struct {
        const char* account;
        const char* host;
    } cases[] = {
        {"SLAVE1$", "slave1"},
        {"slave-2.example.org$", "slave-2.example.org"},
        {"slave1", ""},          // a user, not a computer account
        {"$", ""},
        {"sla ve$", ""},         // not a host name
        {"slave/evil$", ""},
        {".slave$", ""},
        {"slave..example$", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(replication::PartnerHostName(c.account), c.host) << c.account;
}

class HostKeytab : public testing::Test {
protected:
    // A keytab at the host keytab's place holding keys (of no realm's) for `principals`.
    fs::path WriteKeytab(const std::vector<std::string>& principals, fs::perms mode = fs::perms::owner_read |
                                                                                         fs::perms::owner_write) {
        const fs::path keytab = replication::HostKeytab(layout_);
        fs::create_directories(keytab.parent_path());
        fs::remove(keytab);
        std::string script;
        for (const auto& principal : principals) {
            script += "addent -password -p " + principal + " -k 1 -e aes256-cts-hmac-sha1-96\nsome-password\n";
        }
        script += "wkt " + keytab.string() + "\nquit\n";
        const fs::path input = temp_.write("ktutil-input", script);
        const std::string command = "ktutil < '" + input.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        fs::permissions(keytab, mode);
        return keytab;
    }

    // The failure of `call`: its probable reason and text.
    static std::pair<std::uint32_t, std::string> Failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const provider::ProviderError& error) {
            return {error.ProbableReason(), error.what()};
        }
        return {0, "no failure"};
    }

    std::string OwnHostName() const {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return name;
    }

    testing_support::TempRoot temp_;
    const provider::RootLayout layout_ = provider::Layout(temp_.path() / "root");
};

TEST_F(HostKeytab, UnusableKeytabsAreRefusedWithTheirReason) {
    auto [missingReason, missing] = Failure([&] { replication::AcquireHostCredential(layout_); });
    EXPECT_EQ(missingReason, 14u) << missing;
    EXPECT_NE(missing.find("no Kerberos host keytab"), std::string::npos) << missing;

    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const fs::perms extra : {fs::perms::others_read, fs::perms::group_read, fs::perms::group_write}) {
        WriteKeytab({"host/slave.example.org@EXAMPLE.ORG"}, ownerOnly | extra);
        auto [reason, text] = Failure([&] { replication::HostPrincipal(layout_); });
        EXPECT_EQ(reason, 11u) << text;
        EXPECT_NE(text.find("not safe"), std::string::npos) << text;
    }

    // A link is not followed, even to a keytab that would do.
    const fs::path keytab = WriteKeytab({"host/slave.example.org@EXAMPLE.ORG"});
    fs::rename(keytab, temp_.path() / "elsewhere.keytab");
    fs::create_symlink(temp_.path() / "elsewhere.keytab", keytab);
    auto [linkReason, link] = Failure([&] { replication::HostPrincipal(layout_); });
    EXPECT_EQ(linkReason, 11u) << link;
    fs::remove(keytab);

    WriteKeytab({"HTTP/slave.example.org@EXAMPLE.ORG", "slave@EXAMPLE.ORG"});
    auto [noHostReason, noHost] = Failure([&] { replication::HostPrincipal(layout_); });
    EXPECT_EQ(noHostReason, 14u) << noHost;
    EXPECT_NE(noHost.find("no key of a host principal"), std::string::npos) << noHost;
}

TEST_F(HostKeytab, ThePrincipalOfThisComputerIsChosen) {
    const std::string own = "host/" + OwnHostName() + "@EXAMPLE.ORG";
    WriteKeytab({"HTTP/other.example.org@EXAMPLE.ORG", "host/other.example.org@EXAMPLE.ORG", own});
    EXPECT_EQ(replication::HostPrincipal(layout_), own);

    // Without one of this computer's, the keytab's first host principal.
    WriteKeytab({"HTTP/a.example.org@EXAMPLE.ORG", "host/b.example.org@EXAMPLE.ORG", "host/c.example.org@EXAMPLE.ORG"});
    EXPECT_EQ(replication::HostPrincipal(layout_), "host/b.example.org@EXAMPLE.ORG");
}

} // namespace
} // namespace provider_test
