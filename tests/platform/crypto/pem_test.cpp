/*
 * Tests DecodePem, which returns the bytes of base64 text given bare or inside a BEGIN/END block,
 * and an empty optional for anything else.
 */
#include "platform/crypto/pem.h"

#include <gtest/gtest.h>

#include <string>

TEST(DecodePem, AcceptsBareAndArmouredBase64) {
    // Whitespace is skipped, padding may be left off, text before the header is ignored and only
    // the first block is decoded.
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVsbG8", "hello"},  // padding is optional
        {" aGVs\r\n bG8h\t", "hello!"},
        {"-----BEGIN X-----\naGk=\n-----END X-----\n", "hi"},
        {"preamble\n-----BEGIN CERTIFICATE-----\r\naGk=\r\n-----END CERTIFICATE-----\r\n"
         "-----BEGIN CERTIFICATE-----\nYnll\n-----END CERTIFICATE-----\n",
         "hi"},  // the first block only
        {"YQ==", "a"},
        {"YWI=", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = platform::DecodePem(c.text);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.bytes);
    }
}

TEST(DecodePem, RefusesAnythingElse) {
    // Refused: blank input, an empty block, a non-base64 character, padding of the wrong length or
    // after a full group, data after padding, a lone final digit, and a block without a footer,
    // with another label or without a header.
    const char* cases[] = {
        "",
        " \r\n",
        "-----BEGIN X-----\n-----END X-----\n",
        "aGVsbG8h!",
        "YQ=",  // incomplete padding
        "YQ===",
        "YWJj=",  // padding a complete group
        "YQ==YQ==",  // data after padding
        "Y",  // a lone digit cannot end a group
        "-----BEGIN X-----\naGk=\n",  // no footer
        "-----BEGIN X-----\naGk=\n-----END Y-----\n",
        "aGk=\n-----END X-----\n",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(platform::DecodePem(text)) << text;
    }
}
