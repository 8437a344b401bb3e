// Who may administer the server.

#include "provider/core/access.h"
#include "provider/core/database.h"
#include "provider/core/provider_error.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace provider_test {
namespace {

// A membership test that knows user 1000 is in group 100 and every user is in "Everyone".
bool TestMembership(uid_t uid, const std::string& sid) {
    // A user SID "S-1-22-1-<uid>" matches that user only. "S-1-22-2-100" matches only uid 1000,
    // and "S-1-1-0" matches every uid.
    return sid == "S-1-22-1-" + std::to_string(uid) || (uid == 1000 && sid == "S-1-22-2-100") || sid == "S-1-1-0";
}

// Root is allowed even when no installer or admins are set. Any other caller needs to be the
// installing user, or to match a listed admin entry through the membership test. In the last row,
// neither entry matches uid 1001.
TEST(AccessDecision, RootInstallerAndAdminsOnly) {
    const struct {
        uid_t caller;
        std::optional<uid_t> installer;
        std::vector<std::string> admins;
        bool allowed;
    } cases[] = {
        {0, std::nullopt, {}, true},                           // root always
        {1000, 1000, {}, true},                                // the installing user
        {1001, 1000, {}, false},                               // anyone else
        {1001, std::nullopt, {}, false},
        {1001, 1000, {"S-1-22-1-1001"}, true},                 // listed as a user
        {1000, std::nullopt, {"S-1-22-2-100"}, true},          // member of a listed group
        {1001, std::nullopt, {"S-1-22-2-100"}, false},
        {1001, std::nullopt, {"S-1-1-0"}, true},               // Everyone listed: everyone
        {1001, std::nullopt, {"garbage", "S-1-22-1-7"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(provider::MayAdminister(c.caller, c.installer, c.admins, TestMembership), c.allowed)
            << "caller " << c.caller;
    }
}

TEST(AccessControl, AdminsListIsValidatedAndKept) {
    testing_support::TempDir dir;
    {
        // The second argument creates the database; the reopen further down passes false and finds
        // the stored list.
        auto database = provider::Database::Open(dir.path() / "state.db", true);
        // The stored InstallingUser value "1000" is what lets uid 1000 in before any admins are
        // set.
        database->SetInfo("InstallingUser", "1000");
        provider::AccessControl access(*database, TestMembership);
        EXPECT_TRUE(access.Allows(1000));
        EXPECT_FALSE(access.Allows(1002));
        // Entries that differ only in case collapse into the first spelling, so three inputs leave
        // two entries.
        access.SetAdmins({"S-1-22-1-1002", "s-1-22-1-1002", "S-1-5-32-544"});
        EXPECT_EQ(access.Admins(), (std::vector<std::string>{"S-1-22-1-1002", "S-1-5-32-544"}));
        EXPECT_TRUE(access.Allows(1002));
        // One invalid entry throws and discards the whole new list, so the previous list stays in
        // force.
        EXPECT_THROW(access.SetAdmins({"S-1-22-1-1003", "not a sid"}), provider::ProviderError);
        EXPECT_FALSE(access.Allows(1003)) << "a refused list changes nothing";
        EXPECT_TRUE(access.Allows(1002));
    }
    auto database = provider::Database::Open(dir.path() / "state.db", false);
    provider::AccessControl reopened(*database, TestMembership);
    // The two admins survive closing and reopening the database.
    EXPECT_EQ(reopened.Admins().size(), 2u);
    EXPECT_TRUE(reopened.Allows(1002));
}

} // namespace
} // namespace provider_test
