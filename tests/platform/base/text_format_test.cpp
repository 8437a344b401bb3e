/*
 * Tests ExpandInserts, which replaces numbered inserts from string and integer arguments, with an
 * optional printf-style format between exclamation marks, and returns an empty optional when any
 * insert is bad; also Format and the UTF-8 and UTF-16 converters.
 */
#include "platform/base/text_format.h"
#include "platform/base/utf.h"

#include <gtest/gtest.h>

using platform::ExpandInserts;
using platform::InsertArg;

TEST(ExpandInserts, Inserts) {
    const std::vector<InsertArg> args = {std::string("alpha"), std::int64_t(-42), std::uint64_t(255)};
    // %% gives %, %. and %! their character, %t a tab, %r CR, %n CR LF and %0 ends the text; %10
    // and %4 name missing arguments, %1!d! applies d to a string, and %1!s lacks its closing mark.
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"%1 and %2", "alpha and -42"},
        {"%2!d! %3!u! %3!x! %3!04X!", "-42 255 ff 00FF"},
        {"[%1!10s!] [%1!-6s!]", "[     alpha] [alpha ]"},
        {"%3!lu! %3!I64u! %2!ld!", "255 255 -42"},
        {"100%% done%. %! %t|%r|%n", "100% done. ! \t|\r|\r\n"},
        {"line one\r\nline two", "line one\r\nline two"},
        {"stop here%0 not this", "stop here"},
        {"%10", nullptr},
        {"%4", nullptr},
        {"%1!d!", nullptr},
        {"%1!s", nullptr},
        {"%2!q!", nullptr},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto result = ExpandInserts(c.message, args);
        if (c.expected) {
            ASSERT_TRUE(result) << c.message;
            EXPECT_EQ(*result, c.expected) << c.message;
        } else {
            EXPECT_FALSE(result) << c.message;
        }
    }
}

TEST(ExpandInserts, TwoDigitInsertNumbers) {
    std::vector<InsertArg> args;
    for (int i = 1; i <= 12; ++i) args.emplace_back(std::to_string(i * 100));
    // %12 and %11 take two digits and %1%2 abuts two inserts, giving 1200, then 100200, then 1100.
    EXPECT_EQ(ExpandInserts("%12 %1%2 %11", args), "1200 100200 1100");
}

TEST(Format, PrintfIntoStrings) {
    EXPECT_EQ(platform::Format("%s (0x%8.8X)", "text", 0x8007000Eu), "text (0x8007000E)");
    EXPECT_EQ(platform::Format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
    EXPECT_EQ(platform::Format("%s", ""), "");
}

TEST(Utf, ConvertsBothWaysAndCountsUnits) {
    const std::string text = "Größe \xF0\x9F\x93\xA6 日本";
    const std::u16string wide = platform::Utf8ToUtf16(text);
    // Six units for the first word and space, two for the surrogate pair of the four-byte
    // sequence, one for the space and two for the last two characters make 11.
    EXPECT_EQ(wide.size(), 11u);
    EXPECT_EQ(platform::Utf16Length(text), 11u);
    EXPECT_EQ(platform::Utf16ToUtf8(wide), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    // The overlong pair and the encoded surrogate each become a single U+FFFD, and the character
    // after them survives.
    EXPECT_EQ(platform::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(platform::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD") << "overlong encodings are refused";
    EXPECT_EQ(platform::Utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFDx") << "no encoded surrogates";
    EXPECT_EQ(platform::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}
