/*
 * Tests for ReadFileBytes and ReadTextFile against files in a temporary folder. The third argument
 * of ReadFileBytes chooses between throwing when a file exceeds the maximum and truncating the
 * file to it. A failure to open raises a Win32Exception whose context names the path, and a FIFO
 * is refused rather than waited on. ReadTextFile decodes text up to the first zero byte, drops a
 * UTF-8 byte order mark, replaces invalid bytes with U+FFFD, and accepts only the ANSI, thread
 * ANSI and UTF-8 code pages.
 */
#include "manager/client/exception.h"
#include "manager/client/file_read.h"

#include "platform/base/win32_error.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class ReadFile : public ::testing::Test {
protected:
    testing_support::TempDir dir;

    // A file of `size` bytes that differ from position to position.
    std::string Pattern(std::size_t size) {
        std::string bytes(size, '\0');
        // Adding i / 251 shifts the pattern once every 251 bytes. Bytes 256 apart therefore always
        // differ, so a read from the wrong offset or a wrong length shows up in the comparison.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }
};

// Copies a ByteBlock into a std::string, so that reads can be compared with the written content
// and printed on failure.
std::string AsText(const ByteBlock& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

// A 2 MiB file with a 1 MiB maximum throws when truncation is off, and returns the first 1 MiB
// when it is on. A maximum equal to the file size reads the whole file, and an empty file with a
// zero maximum gives an empty block.
TEST_F(ReadFile, EnforcesTheMaximumOrTruncates) {
    const std::string content = Pattern(2 * kMiB);
    const std::string path = dir.write("big.bin", content).string();
    try {
        ReadFileBytes(path, kMiB, false);
        ADD_FAILURE() << "a file above the maximum was read";
    } catch (const SimpleException& e) {
        EXPECT_EQ(e.GetMessage(), "Cannot read file: it is too large.");
    }
    EXPECT_EQ(AsText(ReadFileBytes(path, kMiB, true)), content.substr(0, kMiB));
    EXPECT_EQ(AsText(ReadFileBytes(path, 2 * kMiB, false)), content);
    EXPECT_TRUE(ReadFileBytes(dir.write("empty", "").string(), 0, false).empty());
}

// A missing file gives ERROR_FILE_NOT_FOUND, and opening a folder gives ERROR_ACCESS_DENIED. In
// both cases the context quotes the path and the message continues after ": ".
TEST_F(ReadFile, NamesThePathWhenItCannotOpen) {
    const struct {
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {(dir.path() / "missing.pem").string(), ERROR_FILE_NOT_FOUND},
        {dir.path().string(), ERROR_ACCESS_DENIED}, // a folder
    };
    for (const auto& c : cases) {
        try {
            ReadFileBytes(c.path, kMiB, false);
            ADD_FAILURE() << c.path;
        } catch (const Win32Exception& e) {
            EXPECT_EQ(e.GetContext(), "Cannot open file '" + c.path + "'");
            EXPECT_EQ(e.GetHResult(), HResultFromWin32(c.error));
            EXPECT_TRUE(e.GetMessage().starts_with("Cannot open file '" + c.path + "': ")) << e.GetMessage();
        }
    }
}

// Nothing opens the FIFO's write end, so an open that waited for a writer would hang this test.
// The call must throw a Win32Exception instead.
TEST_F(ReadFile, RefusesAFifoWithoutBlocking) {
    const std::string path = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_THROW(ReadFileBytes(path, kMiB, false), Win32Exception);
}

// Each row must decode the same way under all three accepted code pages. CRLF is kept, the text
// ends at the zero byte, the byte order mark is removed, and the invalid byte 0xFF becomes the
// UTF-8 form of U+FFFD (EF BF BD).
TEST_F(ReadFile, TextStopsAtTheFirstZeroByte) {
    const struct {
        std::string content;
        std::string expected;
    } cases[] = {
        {"-----BEGIN X-----\r\nTWFu\r\n", "-----BEGIN X-----\r\nTWFu\r\n"},
        {std::string("abc\0def", 7), "abc"},
        {"\xEF\xBB\xBFgrüße", "grüße"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("text.txt", c.content).string();
        for (std::uint32_t codePage : {CP_ACP, CP_THREAD_ACP, CP_UTF8})
            EXPECT_EQ(ReadTextFile(path, 0x100000, codePage, false), c.expected);
    }
    // Code page 1252 is outside the accepted set and is rejected with ERROR_INVALID_PARAMETER.
    try {
        ReadTextFile(dir.write("x", "x").string(), 16, 1252, false);
        ADD_FAILURE() << "an unsupported code page was accepted";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_PARAMETER));
    }
}
