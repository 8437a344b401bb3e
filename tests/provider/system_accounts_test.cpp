// Tessaro_SystemAccount: the accounts of the computer the provider runs on. The provider here
// runs behind the stand-in for ssh with a name service of its own (5,000 users), as a managed
// server would: what the console is shown must come from that name service, never from the one
// of the computer the test runs on.

#include "platform/wmi/locator.h"
#include "tests/provider/provider_commands.h"
#include "tests/provider/provider_harness.h"
#include "tests/support/temp_root.h"
#include "tests/support/wrapped_name_service.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

// Users are named member0 to member4999 by the name service written below; prefix searches below
// rely on this range.
constexpr int kUsers = 5000;

class SystemAccounts : public testing::Test {
protected:
    void SetUp() override {
        // A non-empty string explains why the name-service wrapper is unavailable. When CI is set
        // the test fails instead of skipping, so it cannot silently stop running there.
        if (const std::string missing = testing_support::NssWrapperMissing(); !missing.empty()) {
            if (std::getenv("CI")) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        // Writes a program, backed by a name service with kUsers users, under the temp folder; its
        // path then goes into TESSARO_SSH.
        const auto ssh = testing_support::WriteWrappedNameService(temp_.path(), kUsers);
        InstallRoot(root());
        // These variables are optional members so they are set only after the files they name
        // exist; they are cleared again with the fixture.
        ssh_.emplace("TESSARO_SSH", ssh.string());
        root_.emplace("TESSARO_ROOT", root().string());
        // Unlike the in-process locator in other tests, RealLocator goes through the provider
        // program named in TESSARO_PROVIDER.
        services_ = wmi::RealLocator().ConnectServer("\\\\server\\root\\Tessaro", {});
    }
    fs::path root() const { return temp_.path() / "root"; }

    struct Found {
        std::vector<std::string> names;
        std::vector<std::string> sids;
        bool more = false;
    };
    // A parameter left as nullopt is not put at all, so the provider applies its own default for
    // it.
    Found Find(std::optional<std::string> prefix, std::optional<std::uint32_t> kinds,
               std::optional<std::uint32_t> count = std::nullopt) {
        Object in = services_->GetClass("Tessaro_SystemAccount")->GetMethod("Find").SpawnInParameters();
        if (prefix) in.Put("Prefix", Value::String(*prefix));
        if (kinds) in.Put("Kinds", Value::UInt32(*kinds));
        if (count) in.Put("MaxCount", Value::UInt32(*count));
        const Object out = services_->ExecMethod("Tessaro_SystemAccount", "Find", in, {});
        Found found;
        for (const auto& account : out.Get("Accounts").GetObjectArray()) {
            found.names.push_back(account.Get("Name").GetString());
            found.sids.push_back(account.Get("SID").GetString());
        }
        // ReturnValue is read as the flag that more accounts matched than were returned.
        found.more = out.Get("ReturnValue").GetBoolean();
        return found;
    }

    testing_support::TempRoot temp_;
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    ScopedEnv binary_{"TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY};
    std::optional<ScopedEnv> ssh_;
    std::optional<ScopedEnv> root_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(SystemAccounts, AreFoundByPrefixAmongThousandsOnTheManagedServer) {
    // member42, member420-429 and member4200-4299: 111 match, the first 100 by name come back.
    Found found = Find("member42", 1);
    ASSERT_EQ(found.names.size(), 100u);
    EXPECT_TRUE(found.more);
    EXPECT_EQ(found.names.front(), "member42");
    EXPECT_EQ(found.names[1], "member420");
    // member42 sorts before member420 because it is a prefix of it.
    EXPECT_TRUE(std::is_sorted(found.names.begin(), found.names.end()));

    found = Find("MEMBER4999", 1);
    EXPECT_EQ(found.names, (std::vector<std::string>{"member4999"})) << "without regard to case";
    // The SID numbers users as 20000 plus the member number: member4999 gives 24999, and member7
    // below gives 20007.
    EXPECT_EQ(found.sids, (std::vector<std::string>{"S-1-22-1-24999"}));
    EXPECT_FALSE(found.more);

    found = Find("dev", 2);
    EXPECT_EQ(found.names, (std::vector<std::string>{"devops", "devs"}));
    // Groups (kind 2) come back in name order, not SID order: devops is first although its SID,
    // 30002, is higher.
    EXPECT_EQ(found.sids, (std::vector<std::string>{"S-1-22-2-30002", "S-1-22-2-30001"}));
    EXPECT_EQ(Find("d", 1 | 2).names, (std::vector<std::string>{"devops", "devs"})) << "users and groups together";
    // Kind 4 with no prefix returns the five fixed names.
    EXPECT_EQ(Find(std::nullopt, 4).names,
              (std::vector<std::string>{"Administrators", "Authenticated Users", "Everyone", "SYSTEM", "Users"}));
    // With no kinds, all kinds are searched. Names compare without regard to case, so "ada" sorts
    // before "Administrators". The count is 10, but only two names match.
    EXPECT_EQ(Find("ad", std::nullopt, 10).names, (std::vector<std::string>{"ada", "Administrators"}));

    // Accounts of the computer the console runs on are not the server's.
    EXPECT_TRUE(Find("www-data", std::nullopt).names.empty());
    EXPECT_TRUE(Find("root", 1).names.empty());

    const Object account = services_->GetInstance("Tessaro_SystemAccount.SID=\"S-1-22-1-20007\"");
    EXPECT_EQ(account.Get("Name").GetString(), "member7");
    EXPECT_EQ(account.Get("Kind").GetUInt32(), 1u);
    // A well-formed SID with no account and a SID that cannot be parsed both give
    // WBEM_E_NOT_FOUND.
    EXPECT_EQ(CodeOf([&] { services_->GetInstance("Tessaro_SystemAccount.SID=\"S-1-22-1-33\""); }), WBEM_E_NOT_FOUND);
    EXPECT_EQ(CodeOf([&] { services_->GetInstance("Tessaro_SystemAccount.SID=\"not a sid\""); }), WBEM_E_NOT_FOUND);
}

// Kinds must be non-zero and made of the known bits 1, 2 and 4; the count must be 1 to 1000; a
// 300-character prefix is too long.
TEST_F(SystemAccounts, SearchesOutsideTheirBoundsAreRefused) {
    const struct {
        const char* what;
        std::optional<std::string> prefix;
        std::optional<std::uint32_t> kinds, count;
    } cases[] = {
        {"no kind", "m", 0, std::nullopt},
        {"an unknown kind", "m", 8, std::nullopt},
        {"no count", "m", 1, 0},
        {"too many", "m", 1, 1001},
        {"a prefix too long", std::string(300, 'm'), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf([&] { Find(c.prefix, c.kinds, c.count); }), WBEM_E_INVALID_PARAMETER) << c.what;
    }
    // 1000 is still accepted, and the 5000 member names starting with "m" give enough matches to
    // fill it.
    EXPECT_EQ(Find("m", 1, 1000).names.size(), 1000u);
}

} // namespace
} // namespace provider_test
