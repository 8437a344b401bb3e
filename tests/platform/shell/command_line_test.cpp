/*
 * Tests platform::SplitCommandLine, which splits one command-line string into argument strings.
 * The first word follows its own rule, where quotes only delimit and backslashes are plain; later
 * words follow the backslash and quote rules. An empty string gives the running program's path,
 * and text with a zero character is refused without touching the output.
 */
#include "platform/shell/command_line.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheConsoleRules) {
    // After the program name, 2n backslashes before a quote give n backslashes and the quote
    // toggles quoting, while 2n+1 give n backslashes and a literal quote. For example a, three
    // backslashes, quote, b becomes a\"b, and backslashes not followed by a quote stay as they
    // are. A leading blank gives an empty program name.
    const struct {
        const char* text;
        Args expected;
    } cases[] = {
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  \t a\t\tb  ", {"prog", "a", "b"}},
        // The program: quotes delimit, backslashes are plain.
        {"\"C:\\Program Files\\x.exe\" /computer=srv", {"C:\\Program Files\\x.exe", "/computer=srv"}},
        {"\"C:\\dir\\\"arg", {"C:\\dir\\", "arg"}},
        {"C:\\a\\\"b c", {"C:\\a\\\"b", "c"}},
        {"\"unterminated program", {"unterminated program"}},
        {" a b", {"", "a", "b"}},
        // Quoted arguments and backslashes before quotes.
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
        {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
        {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
        {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        // Doubled quotes: inside a quoted part a literal quote that ends the part.
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog a\"b\"\" c d", {"prog", "ab\"", "c", "d"}},
        {"prog \"\"\"", {"prog", "\""}},
        {"prog a\"\"b", {"prog", "ab"}},
        // Empty and unterminated quoted arguments.
        {"prog \"\"", {"prog", ""}},
        {"prog \"\" ", {"prog", ""}},
        {"prog \"a b", {"prog", "a b"}},
        {"prog \"a ", {"prog", "a "}},
        // Only blanks and tabs separate.
        {"prog a\nb", {"prog", "a\nb"}},
        {"prog /computer \"my server\"", {"prog", "/computer", "my server"}},
    };
    // The input text is streamed with each failure so the failing case can be identified.
    for (const auto& c : cases) {
        Args args;
        ASSERT_EQ(platform::SplitCommandLine(c.text, args), ERROR_SUCCESS) << c.text;
        EXPECT_EQ(args, c.expected) << c.text;
    }
}

TEST(CommandLine, EmptyTextIsTheRunningProgram) {
    // readlink does not write a terminating zero, so the buffer starts zeroed and one byte is kept
    // free.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    Args args;
    ASSERT_EQ(platform::SplitCommandLine("", args), ERROR_SUCCESS);
    EXPECT_EQ(args, Args{self});
}

TEST(CommandLine, RefusesZeroCharacters) {
    Args args{"kept"};
    // The explicit length keeps the zero inside the string; the failed call must leave the earlier
    // contents of args as they were.
    EXPECT_EQ(platform::SplitCommandLine(std::string("prog a\0b", 8), args), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(args, Args{"kept"});
}
