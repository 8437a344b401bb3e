/*
 * Tests for the identity helpers. The current user's SID has the form "S-1-22-1-<effective uid>".
 * ParseSid refuses malformed text with ERROR_INVALID_SID. LookupAccount either resolves an
 * identifier or, when asked to tolerate it, returns an empty result for an unmapped one.
 * AccountDisplayName tries the local computer first, then the remote account resolver for the
 * given server. ResolverGuard removes the scripted resolver once the test that installs it ends.
 */
#include "manager/client/exception.h"
#include "manager/client/identity.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Scans upward from a high uid and returns the first one that has no password-database entry. This
// gives a SID that the local lookup cannot map.
uid_t UnusedUid() {
    for (uid_t uid = 3999999000u;; ++uid)
        if (!getpwuid(uid)) return uid;
}

// The destructor installs an empty resolver, so later tests never see the scripted one, even if
// this test returns early.
struct ResolverGuard {
    ~ResolverGuard() { platform::SetRemoteAccountResolver({}); }
};

} // namespace

TEST(Identity, CurrentUserIsTheEffectiveUid) {
    EXPECT_EQ(SidText(CurrentUserSid()), "S-1-22-1-" + std::to_string(geteuid()));
}

TEST(Identity, ParseSidRefusesMalformedText) {
    EXPECT_EQ(SidText(ParseSid("S-1-5-32-544")), "S-1-5-32-544");
    // The rows are an empty string, a subauthority too large for 32 bits, a trailing dash, and
    // text that is not a SID at all. Each must fail with the same code and context.
    for (const char* text : {"", "S-1-5-32-99999999999", "S-1-5-32-544-", "not a sid"}) {
        try {
            ParseSid(text);
            ADD_FAILURE() << text;
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_SID));
            EXPECT_EQ(e.GetContext(), "Cannot parse SID string");
        }
    }
}

TEST(Identity, LookupAccountResolvesOrToleratesUnmapped) {
    // An empty first argument means the local computer, so the domain comes back as the local
    // computer name.
    const AccountName root = LookupAccount({}, ParseSid("S-1-22-1-0"), false);
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.domain, platform::LocalComputerName());
    EXPECT_EQ(root.use, platform::SidTypeUser);

    const Sid nobody = platform::SidForUser(UnusedUid());
    // With the third argument true, an unmapped SID gives an empty name and domain instead of
    // throwing. With it false, the lookup throws ERROR_NONE_MAPPED and no context.
    const AccountName unknown = LookupAccount({}, nobody, true);
    EXPECT_EQ(unknown.name, "");
    EXPECT_EQ(unknown.domain, "");
    EXPECT_EQ(unknown.use, 8u);
    try {
        LookupAccount({}, nobody, false);
        ADD_FAILURE() << "an unmapped identifier was resolved";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(HResultBits(e.GetHResult()), 0x80070534u);  // ERROR_NONE_MAPPED
        EXPECT_EQ(e.GetContext(), "");
    }
}

TEST(Identity, AccountDisplayNameForms) {
    ResolverGuard guard;
    // The resolver maps any SID to SRV\alice, but only for the computer "srv", and answers
    // ERROR_NONE_MAPPED for any other computer.
    platform::SetRemoteAccountResolver([](std::string_view computer, const Sid&, platform::AccountInfo& out) {
        if (computer != "srv") return ERROR_NONE_MAPPED;
        out = {"alice", "SRV", platform::SidTypeUser};
        return ERROR_SUCCESS;
    });
    const std::string unmapped = "S-1-22-1-" + std::to_string(UnusedUid());
    const struct {
        std::string sid;
        std::string server;
        std::string display;
    } cases[] = {
        {"S-1-22-1-0", "srv", platform::LocalComputerName() + "\\root"},  // this computer first
        {"S-1-1-0", "", "Everyone"},                                      // no domain: the bare name
        {"S-1-5-32-544", "", "BUILTIN\\Administrators"},
        {unmapped, "srv", "SRV\\alice"},                                  // then the server
    };
    for (const auto& c : cases) EXPECT_EQ(AccountDisplayName(c.sid, c.server), c.display) << c.sid;

    // With no server, or with a server that the resolver does not know, an unmapped SID ends in
    // ERROR_NONE_MAPPED. Malformed SID text throws a Win32Exception as well.
    for (const std::string& server : {std::string(), std::string("other")}) {
        try {
            AccountDisplayName(unmapped, server);
            ADD_FAILURE() << server;
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_NONE_MAPPED));
        }
    }
    EXPECT_THROW(AccountDisplayName("S-1-x", ""), Win32Exception);
}
