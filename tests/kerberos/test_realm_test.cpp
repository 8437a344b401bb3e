// The test realm fixture itself: what the single sign-on and host identity tests rely on.

#include "tests/support/temp_root.h"
#include "tests/support/test_realm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <chrono>

namespace {

namespace fs = std::filesystem;
using testing_support::TestRealm;

/// Runs a shell command line with the realm's environment and returns its exit status and output.
std::pair<int, std::string> Shell(const TestRealm& realm, const fs::path& ccache, const std::string& command) {
    std::string line;
    for (const std::string& entry : realm.Env(ccache)) line += entry + " ";
    FILE* pipe = ::popen(("env " + line + command + " 2>&1").c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class TestRealmTest : public ::testing::Test {
protected:
    void SetUp() override { TESSARO_START_TEST_REALM(realm_); }

    std::unique_ptr<TestRealm> realm_;
    testing_support::TempDir temp_;
};

TEST_F(TestRealmTest, UserTicketIsAcceptedWithTheServiceKeytab) {
    EXPECT_EQ(realm_->AddUser("alice"), "alice@TEST.TESSARO.LOCAL");
    const fs::path keytab = temp_.path() / "http.keytab";
    const fs::path copy = temp_.path() / "again.keytab";
    realm_->Keytab("HTTP/localhost", keytab);
    realm_->Keytab("HTTP/localhost", copy);
    for (const fs::path& file : {keytab, copy}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }

    const fs::path ccache = temp_.path() / "alice.cc";
    realm_->Kinit("alice", ccache);
    const auto [listed, tickets] = Shell(*realm_, ccache, "klist");
    EXPECT_EQ(listed, 0) << tickets;
    EXPECT_NE(tickets.find("Default principal: alice@TEST.TESSARO.LOCAL"), std::string::npos) << tickets;
    // kvno -k decrypts the service ticket with the keytab: the keys handed out and the realm agree,
    // also for the second keytab of the same principal.
    for (const fs::path& file : {keytab, copy}) {
        const auto [verified, output] = Shell(*realm_, ccache, "kvno -k " + file.string() + " HTTP/localhost");
        EXPECT_EQ(verified, 0) << output;
        EXPECT_NE(output.find("keytab entry valid"), std::string::npos) << output;
    }
    // The password is only in memory and in the 0600 file kinit reads, never in the ticket tools' output.
    EXPECT_EQ(tickets.find(realm_->Password("alice")), std::string::npos);
}

TEST_F(TestRealmTest, RefusesWrongInputAndStopsAnswering) {
    EXPECT_THROW(realm_->AddUser("bad name"), std::invalid_argument);
    EXPECT_THROW(realm_->Kinit("nobody", temp_.path() / "nobody.cc"), std::invalid_argument);
    realm_->AddUser("bob");
    EXPECT_THROW(realm_->AddUser("bob"), std::runtime_error) << "a second principal of one name must fail";

    realm_->Stop();
    EXPECT_FALSE(realm_->Running());
    try {
        realm_->Kinit("bob", temp_.path() / "bob.cc");
        ADD_FAILURE() << "kinit got a ticket from a stopped realm";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("kinit"), std::string::npos) << error.what();
    }
    realm_->Stop();
}

TEST_F(TestRealmTest, ShortTicketExpires) {
    realm_->AddUser("carol");
    const fs::path ccache = temp_.path() / "carol.cc";
    realm_->Kinit("carol", ccache, std::chrono::seconds(2));
    EXPECT_EQ(Shell(*realm_, ccache, "klist -s").first, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_NE(Shell(*realm_, ccache, "klist -s").first, 0) << "the ticket should have expired";
}

} // namespace
