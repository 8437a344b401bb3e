/*
 * Tests the account layer that maps POSIX users and groups, plus a fixed set of well-known
 * identifiers, to Sid values, names and domains. LookupAccountSid and LookupAccountName treat an
 * empty computer name as this machine; other computers go to the function set by
 * SetRemoteAccountResolver, which ResolverGuard clears when a test ends. IsAccountMember answers
 * membership for a uid and a Sid, and EnumerateLocalAccounts lists local entries. Anything unknown
 * must give ERROR_NONE_MAPPED.
 */
#include "platform/accounts/accounts.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <grp.h>
#include <pwd.h>

using namespace platform;

namespace {

// A uid that has no user entry on this machine.
uid_t UnusedUid() {
    // Scans upward from a fixed high uid and takes the first one for which getpwuid returns null.
    for (uid_t uid = 3999999000u;; ++uid)
        if (!getpwuid(uid)) return uid;
}

// Removes any resolver a test installed.
struct ResolverGuard {
    // Clearing in the destructor runs even when an ASSERT returns early, so a resolver capturing
    // test locals never outlives the test.
    ~ResolverGuard() { SetRemoteAccountResolver({}); }
};

} // namespace

TEST(Accounts, LooksUpLocalAndWellKnownIdentifiers) {
    // Local user and group entries report this computer's name as their domain.
    const std::string host = LocalComputerName();
    const struct {
        Sid sid;
        AccountInfo expected;
    } cases[] = {
        {SidForUser(0), {"root", host, SidTypeUser}},
        {SidForGroup(0), {"root", host, SidTypeGroup}},
        {kSidEveryone, {"Everyone", "", SidTypeWellKnownGroup}},
        {kSidAuthenticatedUsers, {"Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup}},
        {kSidLocalSystem, {"SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup}},
        {kSidAdministrators, {"Administrators", "BUILTIN", SidTypeAlias}},
        {kSidUsers, {"Users", "BUILTIN", SidTypeAlias}},
    };
    for (const auto& c : cases) {
        AccountInfo info;
        ASSERT_EQ(LookupAccountSid("", c.sid, info), ERROR_SUCCESS) << c.sid.ToString();
        EXPECT_EQ(info.name, c.expected.name);
        EXPECT_EQ(info.domain, c.expected.domain);
        EXPECT_EQ(info.use, c.expected.use);

        // And back by name, with and without the domain.
        Sid sid;
        // Identifiers with an empty domain, such as Everyone, have no qualified form, so the bare
        // name is looked up twice.
        const std::string qualified = c.expected.domain.empty() ? c.expected.name : c.expected.domain + "\\" + c.expected.name;
        for (const std::string& name : {qualified, c.expected.name}) {
            ASSERT_EQ(LookupAccountName("", name, sid, info), ERROR_SUCCESS) << name;
            // root is a user and a group; users come first.
            if (c.sid != SidForGroup(0)) {
                EXPECT_EQ(sid, c.sid) << name;
            }
        }
    }
}

// Refused names cover an empty name, an unknown one, root under a domain it is not in, an embedded
// NUL kept by the explicit length of five, and a lone separator.
TEST(Accounts, UnknownIdentifiersAndNamesAreUnmapped) {
    AccountInfo info;
    EXPECT_EQ(LookupAccountSid("", SidForUser(UnusedUid()), info), ERROR_NONE_MAPPED);
    // A parsed Sid that none of the local or well-known mappings covers is unmapped, just like a
    // free uid.
    EXPECT_EQ(LookupAccountSid("", *ParseSid("S-1-5-21-1-2-3-1000"), info), ERROR_NONE_MAPPED);
    Sid sid;
    for (const std::string& name : std::vector<std::string>{"", "no-such-account-here", "OTHERDOMAIN\\root",
                                                            "BUILTIN\\root", std::string("ro\0ot", 5), "\\"}) {
        EXPECT_EQ(LookupAccountName("", name, sid, info), ERROR_NONE_MAPPED) << name;
    }
}

TEST(Accounts, GroupOnlyNamesResolveToGroups) {
    // A group without a user of the same name (Debian has "tty" and "sudo").
    for (const char* name : {"tty", "sudo", "adm"}) {
        const group* entry = getgrnam(name);
        // Names that are absent or also a user are skipped, since the user would be found first;
        // the first usable name ends the test.
        if (!entry || getpwnam(name)) continue;
        Sid sid;
        AccountInfo info;
        ASSERT_EQ(LookupAccountName("", name, sid, info), ERROR_SUCCESS);
        EXPECT_EQ(sid, SidForGroup(entry->gr_gid));
        EXPECT_EQ(info.use, SidTypeGroup);
        return;
    }
    GTEST_SKIP() << "no group-only account on this machine";
}

TEST(Accounts, OtherComputersGoThroughTheResolver) {
    ResolverGuard guard;
    AccountInfo info;
    for (const std::string& local :
         std::vector<std::string>{"", ".", "localhost", "LOCALHOST", "127.0.0.1", LocalComputerName()}) {
        // The empty string, ".", localhost in lower or upper case, the loopback address and this
        // computer's own name all count as local.
        EXPECT_TRUE(IsLocalComputerName(local)) << local;
    }
    EXPECT_FALSE(IsLocalComputerName("elsewhere.example"));

    // Without a resolver nothing is known there but the well-known identifiers.
    EXPECT_EQ(LookupAccountSid("elsewhere.example", SidForUser(0), info), ERROR_NONE_MAPPED);
    ASSERT_EQ(LookupAccountSid("elsewhere.example", kSidEveryone, info), ERROR_SUCCESS);
    EXPECT_EQ(info.name, "Everyone");

    std::string asked;
    SetRemoteAccountResolver([&](std::string_view computer, const Sid& sid, AccountInfo& out) {
        asked = std::string(computer) + " " + sid.ToString();
        out = {"alice", "ELSEWHERE", SidTypeUser};
        return ERROR_SUCCESS;
    });
    ASSERT_EQ(LookupAccountSid("elsewhere.example", SidForUser(1000), info), ERROR_SUCCESS);
    // SidForUser(1000) reaches the resolver as the text S-1-22-1-1000, with the computer name
    // passed unchanged.
    EXPECT_EQ(asked, "elsewhere.example S-1-22-1-1000");
    EXPECT_EQ(info.name, "alice");
    // This computer never asks the resolver.
    asked.clear();
    ASSERT_EQ(LookupAccountSid("localhost", SidForUser(0), info), ERROR_SUCCESS);
    EXPECT_EQ(info.name, "root");
    EXPECT_TRUE(asked.empty());
}

TEST(Accounts, MembershipFollowsTheDocumentedRules) {
    const uid_t unknown = UnusedUid();
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Among the groups tested, root belongs to all and matches its own user Sid, nobody belongs
    // only to Users and its primary group, and an unknown uid only to Everyone.
    const struct {
        uid_t uid;
        Sid group;
        bool member;
    } cases[] = {
        {0, kSidEveryone, true},           {0, kSidLocalSystem, true},          {0, kSidAdministrators, true},
        {0, kSidUsers, true},              {0, kSidAuthenticatedUsers, true},   {0, SidForGroup(0), true},
        {0, SidForUser(0), true},          {0, SidForUser(1), false},           {nobody->pw_uid, kSidAdministrators, false},
        {nobody->pw_uid, kSidLocalSystem, false}, {nobody->pw_uid, kSidUsers, true}, {nobody->pw_uid, SidForGroup(0), false},
        {nobody->pw_uid, SidForGroup(nobody->pw_gid), true},
        {unknown, kSidEveryone, true},     {unknown, kSidUsers, false},         {unknown, kSidAuthenticatedUsers, false},
        {unknown, kSidAdministrators, false},
    };
    for (const auto& c : cases) {
        // member starts as the opposite of the expected answer, so a call that succeeds without
        // writing it fails the check.
        bool member = !c.member;
        ASSERT_EQ(IsAccountMember(c.uid, c.group, member), ERROR_SUCCESS);
        EXPECT_EQ(member, c.member) << c.uid << " in " << c.group.ToString();
    }
}

TEST(Accounts, EnumerationListsUsersThenGroups) {
    std::vector<LocalAccount> accounts;
    ASSERT_EQ(EnumerateLocalAccounts(accounts), ERROR_SUCCESS);
    auto find = [&](const Sid& sid) {
        return std::find_if(accounts.begin(), accounts.end(), [&](const LocalAccount& a) { return a.sid == sid; });
    };
    const auto user = find(SidForUser(0));
    const auto group = find(SidForGroup(0));
    ASSERT_NE(user, accounts.end());
    ASSERT_NE(group, accounts.end());
    // Vector iterators compare by position, so root's user entry must come before root's group
    // entry.
    EXPECT_LT(user, group);
    EXPECT_EQ(user->info.name, "root");
    EXPECT_EQ(group->info.use, SidTypeGroup);
}
