/*
 * Exercises CrackUrl and CreateUrl as inverse operations on URL components, with the path decoded
 * on the way in and escaped on the way out. It also checks that malformed input fails with a
 * Win32Exception whose context is empty.
 */
#include "manager/client/exception.h"
#include "manager/client/url.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

TEST(Url, CrackAndCreateRoundTrip) {
    const UrlComponents parts = CrackUrl("https://srv.example.com:8443/svn/My%20Repo?x=1", platform::ICU_DECODE);
    EXPECT_EQ(parts.host, "srv.example.com");
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/svn/My Repo");
    EXPECT_EQ(CreateUrl(parts, platform::ICU_ESCAPE), "https://srv.example.com:8443/svn/My%20Repo?x=1");
    // With no port in the text, the scheme's default of 80 for http is filled in, even with a
    // bracketed IPv6 host.
    EXPECT_EQ(CrackUrl("http://[::1]/").port, 80);
    // Port 443 is the https default, so CreateUrl leaves it out of the text.
    EXPECT_EQ(CreateUrl({"https", "h", 443, "", "", "/a", ""}), "https://h/a");
}

TEST(Url, FailuresCarryTheErrorWithoutContext) {
    const struct {
        std::string url;
        std::uint32_t hr;
    } bad[] = {{"no scheme", 0x80072EE6}, {"http://host:99999/", 0x80072EE5}, {"http://h/\r\n", 0x80072EE5}};
    for (const auto& c : bad) {
        try {
            CrackUrl(c.url);
            ADD_FAILURE() << c.url;
        } catch (const Win32Exception& e) {
            EXPECT_EQ(HResultBits(e.GetHResult()), c.hr) << c.url;
            EXPECT_EQ(e.GetContext(), "");
        }
    }
    try {
        CreateUrl({"http", "bad host", 0, "", "", "/", ""});
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
        EXPECT_EQ(e.GetContext(), "");
    }
}
