// Where a slave reaches its master: the MasterServer text an administrator types, the URLs of
// the master's replication listener, and the write-through URL built from the master's own.

#include "provider/replication/master_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace provider_test {
namespace {

using provider::replication::MasterAddress;
using provider::replication::ParseMasterServer;
using provider::replication::WithHost;

// Without a port the result is 4489. Surrounding blanks and tabs are trimmed, and an IPv6 address
// is only taken inside brackets.
TEST(MasterServerText, AcceptsHostsPortsAndBracketedIpv6) {
    const struct {
        const char* text;
        const char* host;
        std::uint16_t port;
    } accepted[] = {
        {"master", "master", 4489},
        {"  master.example.com\t", "master.example.com", 4489},
        {"build_server-2:8443", "build_server-2", 8443},
        {"10.0.0.7:1", "10.0.0.7", 1},
        {"[::1]:65535", "::1", 65535},
        {"[fe80::1:2]", "fe80::1:2", 4489},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        const auto address = ParseMasterServer(c.text);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    // The refused texts are: empty or blank text, ports outside 1 to 65535 or with other
    // characters, a bare IPv6 address, broken or empty brackets, blanks, slashes, an at sign, a
    // leading hyphen, a trailing newline, control and non-ASCII bytes, and a 256-character host.
    const std::vector<std::string> refused = {
        "",          "   ",         "master:",     "master:0",    "master:65536", "master:99999999", "master:12a",
        "master:-1", "::1",         "[::1",        "[::1]x",      "[not-v6]:80",  "[]:80",           "mas ter",
        "master/x",  "user@master", "-master",     "master\n",    "m\x01",        "m\xC3\xA4ster",
        std::string(256, 'a')};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseMasterServer(text));
    }
    // 255 characters is the longest host accepted, one fewer than the last refused text.
    EXPECT_TRUE(ParseMasterServer(std::string(255, 'a')));
}

TEST(MasterServerText, GivesTheListenerUrls) {
    const MasterAddress v6{"fe80::1", 4490};
    // An IPv6 host is put back inside brackets in the URL.
    EXPECT_EQ(v6.BaseUrl(), "https://[fe80::1]:4490");
    const MasterAddress host{"master", 4489};
    // Path parts are percent-encoded: a blank becomes %20, a percent sign %25, and a non-ASCII
    // character its UTF-8 bytes, as in %C3%BC.
    EXPECT_EQ(host.InfoUrl("Project X"), "https://master:4489/.halyx/info/Project%20X");
    EXPECT_EQ(host.SyncUrl("r%1"), "https://master:4489/.halyx/sync/r%251");
    EXPECT_EQ(host.WaitUrl("ü", 12, 3), "https://master:4489/.halyx/wait/%C3%BC?after=12&generation=3");
    EXPECT_EQ(host.FindUrl("0a1b-2c"), "https://master:4489/.halyx/find?uuid=0a1b-2c");
}

TEST(MasterServerText, WriteUrlKeepsSchemePortAndPathOfTheMastersUrl) {
    const struct {
        const char* url;
        const char* host;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://srv.internal:8443/svn/repo", "master.example.com", "https://master.example.com:8443/svn/repo"},
        {"http://srv/svn/repo", "10.1.1.1", "http://10.1.1.1/svn/repo"},
        {"https://user@[::1]:443/svn/r?x", "m", "https://user@m:443/svn/r?x"},
        {"https://srv", "::2", "https://[::2]"},
        {"srv/svn/repo", "m", std::nullopt},
        {"https:///svn", "m", std::nullopt},
        {"https://[::1/svn", "m", std::nullopt},
    };
    // WithHost swaps only the host and keeps the user part, port, path and query; an IPv6 host
    // gains brackets. A URL with no scheme, an empty host or an unclosed bracket gives no URL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WithHost(c.url, c.host), c.expected);
    }
}

} // namespace
} // namespace provider_test
