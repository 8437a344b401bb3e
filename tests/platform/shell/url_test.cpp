/*
 * Checks CrackUrl, which splits a URL string into UrlComponents, and CreateUrl, which joins
 * components back into a string. Flags choose whether percent escapes are decoded when cracking
 * (ICU_DECODE) and whether characters are escaped when composing (ICU_ESCAPE). Every refused call
 * must return an error code and leave its output untouched. Composed URLs are cracked again to
 * check that the two functions agree.
 */
#include "platform/shell/url.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

using namespace platform;

namespace platform {

// Lets gtest print UrlComponents in failure messages; gtest finds PrintTo by argument-dependent
// lookup, so it must sit in the type's namespace. The fields print in a different order from the
// aggregate initialisers below, which run scheme, host, port, user, password, path, extra info.
void PrintTo(const UrlComponents& c, std::ostream* out) {
    *out << "{" << c.scheme << " | " << c.user << " | " << c.password << " | " << c.host << " | " << c.port << " | "
         << c.path << " | " << c.extraInfo << "}";
}

} // namespace platform

TEST(Url, CracksTheParts) {
    // A missing or empty port becomes the scheme's default (80, 443, 3690 for svn, 0 for schemes
    // such as file or mailto). The scheme keeps its case, and user and password split at the first
    // colon, so 'me:se:cret' gives password 'se:cret'. IPv6 brackets are dropped but the escaped
    // zone id is kept, and extra info starts at the first '?' or '#'.
    const struct {
        const char* url;
        UrlComponents expected;
    } cases[] = {
        {"http://server/svn/repo", {"http", "server", 80, "", "", "/svn/repo", ""}},
        {"https://server/", {"https", "server", 443, "", "", "/", ""}},
        {"HTTPS://server:8443", {"HTTPS", "server", 8443, "", "", "", ""}},
        {"https://server:443/x", {"https", "server", 443, "", "", "/x", ""}},
        {"http://server:/x", {"http", "server", 80, "", "", "/x", ""}},
        {"https://me:se:cret@host.example.com:8443/a/b?Version=3.9.1#top",
         {"https", "host.example.com", 8443, "me", "se:cret", "/a/b", "?Version=3.9.1#top"}},
        {"http://user@host/#frag", {"http", "host", 80, "user", "", "/", "#frag"}},
        {"http://[::1]:8080/svn", {"http", "::1", 8080, "", "", "/svn", ""}},
        {"https://[2001:db8::7]/", {"https", "2001:db8::7", 443, "", "", "/", ""}},
        {"http://[fe80::1%25eth0]/", {"http", "fe80::1%25eth0", 80, "", "", "/", ""}},
        {"http://127.0.0.1:65535/a b", {"http", "127.0.0.1", 65535, "", "", "/a b", ""}},
        {"svn://host/repo", {"svn", "host", 3690, "", "", "/repo", ""}},
        {"file:///srv/repos", {"file", "", 0, "", "", "/srv/repos", ""}},
        {"mailto:someone@example.com", {"mailto", "", 0, "", "", "someone@example.com", ""}},
        {"tessaro://OpenEventViewer/", {"tessaro", "OpenEventViewer", 0, "", "", "/", ""}},
        {"http://h/a%20b?q=%41", {"http", "h", 80, "", "", "/a%20b", "?q=%41"}},
    };
    for (const auto& c : cases) {
        UrlComponents parts;
        ASSERT_EQ(CrackUrl(c.url, 0, parts), ERROR_SUCCESS) << c.url;
        EXPECT_EQ(parts, c.expected) << c.url;
    }
}

TEST(Url, RefusesMalformedUrls) {
    // An empty or missing scheme, or one starting with a digit or holding a space, is an
    // unrecognized scheme. After that, a missing '//' for http, an empty host, a port outside
    // 1..65535 or with non-digits, bad host characters, broken brackets or IPv6 text, an
    // unbracketed colon in the host, and any control character, DEL or zero byte make an invalid
    // URL.
    const struct {
        // The url is a std::string so the last case can hold a zero byte; the length 15 keeps both
        // it and the 'b' after it.
        std::string url;
        std::uint32_t error;
    } cases[] = {
        {"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"server/svn", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"://server", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"1http://server", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"ht tp://server", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http:server/x", ERROR_INTERNET_INVALID_URL},
        {"http:///x", ERROR_INTERNET_INVALID_URL},
        {"http://user@/x", ERROR_INTERNET_INVALID_URL},
        {"http://host:0/", ERROR_INTERNET_INVALID_URL},
        {"http://host:65536/", ERROR_INTERNET_INVALID_URL},
        {"http://host:123456/", ERROR_INTERNET_INVALID_URL},
        {"http://host:8o/", ERROR_INTERNET_INVALID_URL},
        {"http://host:-1/", ERROR_INTERNET_INVALID_URL},
        {"http://ho st/", ERROR_INTERNET_INVALID_URL},
        {"http://ho<st/", ERROR_INTERNET_INVALID_URL},
        {"http://ho\\st/", ERROR_INTERNET_INVALID_URL},
        {"http://[::1/", ERROR_INTERNET_INVALID_URL},
        {"http://[::1]x/", ERROR_INTERNET_INVALID_URL},
        {"http://[not-v6]/", ERROR_INTERNET_INVALID_URL},
        {"http://[1:2:3:4:5:6:7:8:9]/", ERROR_INTERNET_INVALID_URL},
        {"http://::1/", ERROR_INTERNET_INVALID_URL},
        {"http://host/a\nb", ERROR_INTERNET_INVALID_URL},
        {"http://host/a\tb", ERROR_INTERNET_INVALID_URL},
        {"http://host/\x7F", ERROR_INTERNET_INVALID_URL},
        {std::string("http://host/a\0b", 15), ERROR_INTERNET_INVALID_URL},
    };
    for (const auto& c : cases) {
        UrlComponents parts;
        // A sentinel scheme checks that a failed crack writes nothing to the output.
        parts.scheme = "kept";
        EXPECT_EQ(CrackUrl(c.url, 0, parts), c.error) << c.url;
        EXPECT_EQ(parts.scheme, "kept");
    }
}

TEST(Url, DecodesEscapesThatGiveText) {
    // With ICU_DECODE, a run of adjacent escapes is decoded only when the whole run forms valid
    // UTF-8 with no control characters; otherwise the run stays as written. So '%41%FF%42' stays
    // whole because %FF breaks it, while in '%41x%FF' the 'x' splits two runs and only the first
    // becomes 'A'. '%25' decodes to '%', and a '%' not followed by two hex digits is left alone.
    const struct {
        const char* url;
        const char* path;
        const char* extra;
    } cases[] = {
        {"http://h/My%20Repo/%C3%A9t%C3%A9?q=a%26b", "/My Repo/été", "?q=a&b"},
        {"http://h/100%25", "/100%", ""},
        {"http://h/a%zz%4", "/a%zz%4", ""},            // not escapes
        {"http://h/a%0Ab%00c", "/a%0Ab%00c", ""},      // controls stay escaped
        {"http://h/%FF%C3", "/%FF%C3", ""},            // not UTF-8
        {"http://h/%41%FF%42", "/%41%FF%42", ""},      // one run, decoded whole or not at all
        {"http://h/%41x%FF", "/Ax%FF", ""},
    };
    for (const auto& c : cases) {
        UrlComponents parts;
        ASSERT_EQ(CrackUrl(c.url, ICU_DECODE, parts), ERROR_SUCCESS) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.extraInfo, c.extra) << c.url;
    }
    // User and password are decoded too, so an escaped '@' or ':' can appear in them without
    // splitting the authority.
    UrlComponents parts;
    ASSERT_EQ(CrackUrl("ftp://us%40er:p%3Aw@h/", ICU_DECODE, parts), ERROR_SUCCESS);
    EXPECT_EQ(parts.user, "us@er");
    EXPECT_EQ(parts.password, "p:w");
}

TEST(Url, ComposesAndCracksBack) {
    // Each case is composed, compared with the expected string, then cracked back. A port of 0 or
    // the scheme's default is left out, while 443 on http is written, and an IPv6 host gets
    // brackets. ICU_ESCAPE writes spaces, non-ASCII characters as UTF-8 bytes, and '?', '#', '%'
    // in the path as escapes, and does the same for ':' and '@' in user or password.
    const struct {
        UrlComponents parts;
        std::uint32_t flags;
        const char* url;
    } cases[] = {
        {{"https", "updates.example.com", 443, "", "", "/server/UpdateCheck.ashx", "?Version=3.9.1"}, 0,
         "https://updates.example.com/server/UpdateCheck.ashx?Version=3.9.1"},
        {{"http", "srv", 80, "", "", "/svn", ""}, 0, "http://srv/svn"},
        {{"http", "srv", 0, "", "", "/svn", ""}, 0, "http://srv/svn"},
        {{"https", "srv", 8443, "", "", "/svn/", ""}, 0, "https://srv:8443/svn/"},
        {{"http", "srv", 443, "", "", "/", ""}, 0, "http://srv:443/"},
        {{"http", "::1", 8080, "", "", "/svn", ""}, 0, "http://[::1]:8080/svn"},
        {{"https", "fe80::1%25eth0", 443, "", "", "/", ""}, 0, "https://[fe80::1%25eth0]/"},
        {{"https", "h", 443, "me", "pw", "/", ""}, 0, "https://me:pw@h/"},
        {{"https", "h", 443, "", "", "info/page 1.html", "#part"}, ICU_ESCAPE, "https://h/info/page%201.html#part"},
        {{"https", "h", 443, "", "", "/é?#%", "q=a b"}, ICU_ESCAPE, "https://h/%C3%A9%3F%23%25?q=a%20b"},
        {{"https", "h", 443, "a:b@c", "d@e", "/", ""}, ICU_ESCAPE, "https://a%3Ab%40c:d%40e@h/"},
        {{"https", "h", 443, "", "", "/a\nb", ""}, ICU_ESCAPE, "https://h/a%0Ab"},
        {{"file", "", 0, "", "", "/srv/repos", ""}, 0, "file:///srv/repos"},
        {{"mailto", "", 0, "", "", "someone@example.com", ""}, 0, "mailto:someone@example.com"},
    };
    for (const auto& c : cases) {
        std::string url;
        ASSERT_EQ(CreateUrl(c.parts, c.flags, url), ERROR_SUCCESS) << c.url;
        EXPECT_EQ(url, c.url);

        UrlComponents back;
        // Decoding is requested only when the URL was composed with escaping, so the cracked parts
        // should match the originals.
        ASSERT_EQ(CrackUrl(url, c.flags & ICU_ESCAPE ? ICU_DECODE : 0, back), ERROR_SUCCESS) << url;
        UrlComponents expected = c.parts;
        // The expected parts are normalized the way composing does. A port of 0 reads back as the
        // default, and a path without a leading '/' gains one when there is a host. Extra info not
        // starting with '?' or '#' gains '?', e.g. 'q=a b' reads back as '?q=a b'.
        if (expected.port == 0) expected.port = DefaultPort(expected.scheme);
        if (!expected.host.empty() && !expected.path.empty() && expected.path[0] != '/') expected.path.insert(0, "/");
        if (!expected.extraInfo.empty() && expected.extraInfo[0] != '?' && expected.extraInfo[0] != '#')
            expected.extraInfo.insert(0, "?");
        if (c.parts.path == "/a\nb") expected.path = "/a%0Ab";  // controls are never decoded
        EXPECT_EQ(back, expected) << url;
    }

    // Escapes already present are kept, so escaping twice changes nothing.
    std::string url;
    // Only the space is escaped; '%25' is left as it is rather than becoming '%2525'.
    ASSERT_EQ(CreateUrl({"https", "h", 443, "", "", "/50%25 off", ""}, ICU_ESCAPE, url), ERROR_SUCCESS);
    EXPECT_EQ(url, "https://h/50%25%20off");
}

TEST(Url, RefusesComponentsThatBreakTheUrl) {
    // An empty scheme, or one with a space, is refused even under ICU_ESCAPE, and so are http with
    // no host and user info on a scheme without an authority. A host with a space, '/', '@' or
    // colons that do not form IPv6 is refused even when escaping. Without ICU_ESCAPE, any path,
    // user or extra info holding a character that needs an escape, such as a newline, '?', '@' or
    // a control byte, is refused.
    const struct {
        UrlComponents parts;
        std::uint32_t flags;
        std::uint32_t error;
    } cases[] = {
        {{"", "h", 0, "", "", "/", ""}, 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {{"ht tp", "h", 0, "", "", "/", ""}, ICU_ESCAPE, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {{"http", "", 0, "", "", "/", ""}, 0, ERROR_INVALID_PARAMETER},
        {{"mailto", "", 0, "me", "", "/", ""}, 0, ERROR_INVALID_PARAMETER},
        {{"http", "bad host", 0, "", "", "/", ""}, ICU_ESCAPE, ERROR_INVALID_PARAMETER},
        {{"http", "h/evil", 0, "", "", "/", ""}, ICU_ESCAPE, ERROR_INVALID_PARAMETER},
        {{"http", "h@evil", 0, "", "", "/", ""}, ICU_ESCAPE, ERROR_INVALID_PARAMETER},
        {{"http", "1:2:zz::", 0, "", "", "/", ""}, ICU_ESCAPE, ERROR_INVALID_PARAMETER},
        {{"http", "h", 0, "", "", "/a\nb", ""}, 0, ERROR_INVALID_PARAMETER},
        {{"http", "h", 0, "", "", "/a?b", ""}, 0, ERROR_INVALID_PARAMETER},
        {{"http", "h", 0, "a@b", "", "/", ""}, 0, ERROR_INVALID_PARAMETER},
        {{"http", "h", 0, "", "", "/", "?a\x01"}, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // A sentinel value checks that a refused composition leaves the output string untouched.
        std::string url = "kept";
        EXPECT_EQ(CreateUrl(c.parts, c.flags, url), c.error) << c.parts.scheme << " " << c.parts.host;
        EXPECT_EQ(url, "kept");
    }
}
