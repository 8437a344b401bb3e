/*
 * Checks the byte encodings: hex, colon-separated hex, Base64 with or without PEM armour, and GUID
 * creation and text. Every decoder failure must be a Win32Exception with the "Cannot decode data"
 * context and ERROR_INVALID_DATA, which ExpectDecodeFailure enforces. AllBytes supplies every byte
 * value so that round trips cover the whole byte range.
 */
#include "manager/client/encoding.h"
#include "manager/client/exception.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

namespace {

// Only Win32Exception is caught. Any other exception escapes and fails the test.
void ExpectDecodeFailure(ByteBlock (*decode)(std::string_view), std::string_view text) {
    try {
        decode(text);
        ADD_FAILURE() << "accepted: " << text;
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot decode data") << text;
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_DATA));
    }
}

ByteBlock AllBytes() {
    ByteBlock bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

} // namespace

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const ByteBlock bytes{0x00, 0xAB, 0x7F, 0xff};
    EXPECT_EQ(HexEncode(bytes), "00ab7fff");
    EXPECT_EQ(HexDecode("00AB7fFF"), bytes);
    // Whitespace between byte pairs is skipped. The refused "a b" below shows it may not split a
    // pair.
    EXPECT_EQ(HexDecode("00 ab\r\n7f\tff\n"), bytes);
    EXPECT_EQ(HexDecode(HexEncode(AllBytes())), AllBytes());
    EXPECT_EQ(HexEncode({}), "");
    EXPECT_EQ(HexColonText(bytes), "00:AB:7F:FF");
    EXPECT_EQ(HexColonText(ByteBlock{0x5}), "05");
    EXPECT_EQ(HexColonText({}), "");
}

TEST(Hex, RefusesMalformedText) {
    for (std::string_view text : std::initializer_list<std::string_view>{
             "", "  ", "abc", "0g", "a b", "0x12", "12-34", std::string_view("\0\0", 2)})
        ExpectDecodeFailure(HexDecode, text);
}

TEST(Pem, RoundTripsWithAndWithoutArmour) {
    const ByteBlock bytes = AllBytes();
    const std::string pem = PemEncode("CERTIFICATE", bytes);
    EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(pem.ends_with("\n-----END CERTIFICATE-----\n"));
    // The header "-----BEGIN CERTIFICATE-----\n" takes 28 characters, so the body starts at index
    // 28 and its first line break falls 64 characters later. 256 bytes encode to 344 characters,
    // so there is more than one line.
    EXPECT_EQ(pem.find('\n', 28), 28u + 64u); // 64 characters a line
    EXPECT_EQ(PemDecode(pem), bytes);
    // Bare Base64 without the armour decodes as well.
    EXPECT_EQ(PemDecode(Base64Encode(bytes)), bytes);

    const struct {
        const char* text;
        ByteBlock expected;
    } cases[] = {
        {"TWFu", {'M', 'a', 'n'}},
        {"TWE=", {'M', 'a'}},
        {"TQ==", {'M'}},
        {"TWE", {'M', 'a'}},
        {"TQ", {'M'}},
        {" T W\r\nF u \n", {'M', 'a', 'n'}},
        {"Bag Attributes: x\r\n-----BEGIN X-----\r\nTWFu\r\n-----END X-----\r\ntrailer", {'M', 'a', 'n'}},
    };
    for (const auto& c : cases) EXPECT_EQ(PemDecode(c.text), c.expected) << c.text;
    EXPECT_EQ(Base64Encode(ByteBlock{'M', 'a'}), "TWE=");
    EXPECT_EQ(Base64Encode(ByteBlock{'M'}), "TQ==");
}

TEST(Pem, RefusesMalformedInput) {
    for (const char* text : {
             "",
             "\r\n",
             "TWFu!",
             "T",             // a truncated group
             "TWFuT",         // one character past a group
             "TQ=",           // incomplete padding
             "TQ===",         // excess padding
             "TQ==TQ==",      // data after padding
             "=TWF",          // padding first
             "-----BEGIN CERTIFICATE-----\nTWFu\n",                            // no footer
             "-----BEGIN CERTIFICATE-----\nTWFu\n-----END KEY-----\n",         // another footer
             "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",       // no data
             "-----BEGIN CERTIFICATE\nTWFu\n-----END CERTIFICATE\n",           // broken header
             "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\n\nTWFu\n-----END X-----\n", // headers
         })
        ExpectDecodeFailure(PemDecode, text);
}

TEST(Guid, CreatesDistinctGuidsInRegistryForm) {
    const GUID a = CreateGuid(), b = CreateGuid();
    EXPECT_NE(a, b);
    const std::string text = GuidText(a);
    // 38 characters is 32 hex digits, four hyphens and the two braces.
    EXPECT_EQ(text.size(), 38u);
    EXPECT_EQ(platform::ParseGuid(text), a);
    // GuidText writes upper-case hex inside braces, even when the source text is lower case.
    EXPECT_EQ(GuidText(platform::MakeGuid("06622d85-6856-4460-8de1-a81921b41c4b")),
              "{06622D85-6856-4460-8DE1-A81921B41C4B}");
}
