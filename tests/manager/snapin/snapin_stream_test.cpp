/*
 * Pins the snap-in stream layout: a 32-bit version that must be 1, a 32-bit byte count, then the
 * computer name as UTF-16 code units ending in a two-byte zero that the count includes. The tests
 * check writing, exact sizing and reading back. Malformed input must fail without touching the
 * output name, and when the version was good the position must be left at the count. Counts above
 * the limit give E_ACCESSDENIED instead of E_FAIL.
 */
#include "manager/snapin/snapin_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU32(Bytes& bytes, std::uint32_t value) {
    // Values are written least significant byte first, so 10 becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// Version, count, then the given tail bytes.
Bytes Stream(std::uint32_t version, std::uint32_t count, const Bytes& tail) {
    Bytes bytes;
    PutU32(bytes, version);
    PutU32(bytes, count);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// "SRV1" is four units, giving a count of 4 × 2 + 2 = 10. U+00E9 takes one unit and U+1F600 takes
// two, giving 3 × 2 + 2 = 8. The total size is the 8 header bytes plus the count.
TEST(SnapinStream, RoundTripsNamesWithTheExactLayout) {
    struct Case {
        std::string name;
        Bytes expected;
    } cases[] = {
        // The local computer: a count of 2 and a lone terminator.
        {"", Stream(1, 2, {0, 0})},
        {"SRV1", Stream(1, 10, {'S', 0, 'R', 0, 'V', 0, '1', 0, 0, 0})},
        // UTF-16: one unit for U+00E9, a surrogate pair for U+1F600.
        {"\xC3\xA9\xF0\x9F\x98\x80", Stream(1, 8, {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
    };
    for (const auto& c : cases) {
        auto stream = platform::MakeMemoryStream();
        ASSERT_EQ(WriteSnapinStream(stream.get(), c.name), S_OK);
        EXPECT_EQ(stream->bytes(), c.expected) << c.name;
        EXPECT_EQ(SnapinStreamSizeMax(c.name), c.expected.size()) << c.name;

        // The read must start from the version again and leave the position just past the
        // terminator.
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        std::string read = "unchanged";
        EXPECT_EQ(ReadSnapinStream(stream.get(), read), S_OK) << c.name;
        EXPECT_EQ(read, c.name);
        EXPECT_EQ(stream->position(), c.expected.size());
    }
}

// A count of 0 has no terminator at all, yet it still replaces the previous name with the empty
// one.
TEST(SnapinStream, ReadsACountOfZeroAsTheLocalComputer) {
    auto stream = platform::MakeMemoryStream(Stream(1, 0, {}));
    std::string name = "previous";
    EXPECT_EQ(ReadSnapinStream(stream.get(), name), S_OK);
    EXPECT_EQ(name, "");
}

// Counts of 0x100002 and more are refused as access denied before any name bytes are read. A count
// of 1 or an odd count cannot hold whole UTF-16 units.
TEST(SnapinStream, RefusesMalformedStreamsAndRewindsToTheCount) {
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT expected;
        bool rewinds; // the failure came after the version
    } cases[] = {
        {"empty stream", {}, E_FAIL, false},
        {"short version", {1, 0}, E_FAIL, false},
        {"version 2", Stream(2, 2, {0, 0}), E_FAIL, false},
        {"version 0", Stream(0, 2, {0, 0}), E_FAIL, false},
        {"no count", {1, 0, 0, 0}, E_FAIL, true},
        {"count of 1", Stream(1, 1, {0}), E_FAIL, true},
        {"odd count", Stream(1, 5, {'A', 0, 'B', 0, 0}), E_FAIL, true},
        {"count above 1 MiB", Stream(1, 0x100002, {}), E_ACCESSDENIED, true},
        {"huge count", Stream(1, 0xFFFFFFFE, {}), E_ACCESSDENIED, true},
        {"name cut short", Stream(1, 10, {'S', 0, 'R', 0}), E_FAIL, true},
        {"missing terminator", Stream(1, 6, {'S', 0, 'R', 0}), E_FAIL, true},
        {"non-zero terminator", Stream(1, 6, {'S', 0, 'R', 0, 'X', 0}), E_FAIL, true},
        {"control character in the name", Stream(1, 6, {'S', 0, '\n', 0, 0, 0}), E_FAIL, true},
        {"zero inside the name", Stream(1, 6, {'S', 0, 0, 0, 0, 0}), E_FAIL, true},
    };
    for (const auto& c : cases) {
        auto stream = platform::MakeMemoryStream(c.bytes);
        std::string name = "unchanged";
        EXPECT_EQ(ReadSnapinStream(stream.get(), name), c.expected) << c.what;
        EXPECT_EQ(name, "unchanged") << c.what;
        if (c.rewinds) {
            EXPECT_EQ(stream->position(), 4u) << c.what;
        }
    }
}

// The name is (count − 2) / 2 letters followed by the terminator, which fills exactly the largest
// allowed count.
TEST(SnapinStream, AcceptsTheLargestAllowedCount) {
    const std::uint32_t count = kMaxComputerNameBytes;
    Bytes tail(count - 2, 0);
    for (std::size_t i = 0; i < tail.size(); i += 2) tail[i] = 'a';
    tail.push_back(0);
    tail.push_back(0);
    auto stream = platform::MakeMemoryStream(Stream(1, count, tail));
    std::string name;
    EXPECT_EQ(ReadSnapinStream(stream.get(), name), S_OK);
    EXPECT_EQ(name.size(), (count - 2) / 2);
}

TEST(SnapinStream, ReportsAFullStream) {
    // The SRV1 record needs 18 bytes, and the write reports that it does not fit as
    // STG_E_MEDIUMFULL.
    auto stream = platform::MakeMemoryStream({}, 9);
    EXPECT_EQ(WriteSnapinStream(stream.get(), "SRV1"), STG_E_MEDIUMFULL);
}

} // namespace
