/*
 * Tests RegistryJournal, the file that holds saved registry values one after another. Each record
 * is a little-endian 32-bit tag, a 32-bit length and its data. A value is written as a presence
 * number, followed by a type number and a data block only when present. The helpers build expected
 * byte images to compare against the file. The tests cover reading back with Remaining, Peek and
 * Read, the refusal of malformed files at Open, the errors for journals that are closed or
 * missing, and a failed write leaving the journal intact.
 */
#include "manager/client/registry_journal.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The HRESULT the journal reports whenever it runs out of bytes or records.
constexpr HRESULT kEndOfFile = HResult(0x80070026);

// Low byte first: 0x1244AA02 becomes 02 AA 44 12.
ByteBlock Le32(std::uint32_t number) {
    return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

ByteBlock operator+(ByteBlock a, const ByteBlock& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The length field is the data size, so a Number record always has length 4.
ByteBlock Record(std::uint32_t tag, const ByteBlock& data) { return Le32(tag) + Le32(static_cast<std::uint32_t>(data.size())) + data; }
ByteBlock Number(std::uint32_t number) { return Record(kJournalNumberTag, Le32(number)); }

// Reads the whole file as bytes so it can be compared with an expected image.
ByteBlock FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteBlock(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Journal : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::filesystem::path path = dir.path() / "settings.journal";

    void WriteFile(const ByteBlock& bytes) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

const SavedRegistryValue kAbsent{};
// "C:" in UTF-16 with its terminator, and a DWORD 7 in little-endian order.
const SavedRegistryValue kText{true, REG_SZ, {'C', 0, ':', 0, 0, 0}};
const SavedRegistryValue kNumber{true, REG_DWORD, {7, 0, 0, 0}};

} // namespace

// Create leaves an empty file, and each Write shows up in the file before Close.
TEST_F(Journal, KeepsTheRecordLayoutAndEverySavedValueAsSoonAsItIsWritten) {
    auto journal = RegistryJournal::Create(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(FileBytes(path).empty());

    journal.Write(kText);
    // A present value takes three records: presence 1, its type and its data block. An absent
    // value below is the single record presence 0.
    const ByteBlock text = Number(1) + Number(REG_SZ) + Record(kJournalBlockTag, kText.data);
    EXPECT_EQ(FileBytes(path), text);
    EXPECT_EQ(text[0], 0x02); // little-endian tag 0x1244AA02
    EXPECT_EQ(text[3], 0x12);

    journal.Write(kAbsent);
    journal.Write(kNumber);
    EXPECT_EQ(FileBytes(path), text + Number(0) + Number(1) + Number(REG_DWORD) + Record(kJournalBlockTag, kNumber.data));
    // The journal file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    journal.Close();

    auto reading = RegistryJournal::Open(path);
    // Remaining counts values, not records: three values here even though the file holds seven
    // records.
    EXPECT_EQ(reading.Remaining(), 3u);
    EXPECT_EQ(reading.Read(), kText);
    EXPECT_EQ(reading.Read(), kAbsent);
    // Peek returns the next value without advancing, so the following Read returns the same value.
    EXPECT_EQ(reading.Peek(), kNumber);
    EXPECT_EQ(reading.Read(), kNumber);
    EXPECT_EQ(reading.Remaining(), 0u);
    try {
        reading.Read();
        ADD_FAILURE() << "read past the last saved value";
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), kEndOfFile);
        EXPECT_EQ(e.GetContext(), "Cannot read journal file");
    }

    // Creating again starts an empty journal.
    RegistryJournal::Create(path);
    // Create on an existing path empties it.
    EXPECT_EQ(RegistryJournal::Open(path).Remaining(), 0u);
}

// Open checks the whole file. Cases marked as format errors expect a SimpleException with the
// format message; the others run out of bytes and expect the end-of-file ComException.
TEST_F(Journal, RefusesAMalformedFileWhole) {
    const ByteBlock valid = Number(1) + Number(REG_SZ) + Record(kJournalBlockTag, kText.data);
    const struct {
        const char* what;
        ByteBlock bytes;
        bool format; // else the file ends early
    } cases[] = {
        {"number record of length 8", valid + Record(kJournalNumberTag, Le32(1) + Le32(0)), true},
        {"unknown tag", valid + Record(0x1244AA03, Le32(1)), true},
        {"foreign file shorter than a header", ByteBlock{'x', 'y', 'z', 'w', 1}, true},
        {"block where the presence belongs", Record(kJournalBlockTag, Le32(1)), true},
        {"number where the block belongs", Number(1) + Number(REG_SZ) + Number(5), true},
        {"presence other than 0 or 1", Number(2), true},
        {"block larger than the registry takes", Number(1) + Number(REG_BINARY) + Le32(kJournalBlockTag) + Le32(0xFFFFFFFF), true},
        {"block longer than the file", Number(1) + Number(REG_BINARY) + Le32(kJournalBlockTag) + Le32(100) + ByteBlock(10), false},
        {"header cut short", valid + ByteBlock{0x02, 0xAA, 0x44}, false},
        {"present value without its type", valid + Number(1), false},
        {"number cut short", Le32(kJournalNumberTag) + Le32(4) + ByteBlock{1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same path.
        WriteFile(c.bytes);
        try {
            RegistryJournal::Open(path);
            ADD_FAILURE() << "accepted";
        } catch (const SimpleException& e) {
            EXPECT_TRUE(c.format);
            EXPECT_EQ(e.GetMessage(), "Invalid journal file format");
        } catch (const ComException& e) {
            EXPECT_FALSE(c.format);
            EXPECT_EQ(e.GetHResult(), kEndOfFile);
            EXPECT_EQ(e.GetContext(), "Cannot read journal file");
        }
    }

    // A file far larger than any journal is refused without being read.
    WriteFile({});
    // The resized file is filled with zero bytes beyond the size limit.
    std::filesystem::resize_file(path, RegistryJournal::kMaxJournalSize + 1);
    EXPECT_THROW(RegistryJournal::Open(path), SimpleException);
}

TEST_F(Journal, ReportsAJournalThatIsNotOpenOrCannotBeUsed) {
    // Peek on a journal that is not open fails with Win32 code 38, and Write fails with the write
    // context.
    RegistryJournal closed;
    try {
        closed.Peek();
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(38));
        EXPECT_EQ(e.GetContext(), "Cannot read journal file");
    }
    try {
        closed.Write(kText);
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetContext(), "Cannot write journal file");
    }

    auto writing = RegistryJournal::Create(path);
    // A journal made by Create is for writing only, so Read fails.
    EXPECT_THROW(writing.Read(), Win32Exception);
    // Moving transfers the open file, and the source is left not open.
    auto moved = std::move(writing);
    EXPECT_FALSE(writing.IsOpen());
    EXPECT_TRUE(moved.IsOpen());

    try {
        RegistryJournal::Open(dir.path() / "missing");
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(e.GetContext(), "Cannot read journal file");
    }
    // Opening a folder and creating in a missing folder both fail as ComException.
    EXPECT_THROW(RegistryJournal::Open(dir.path()), ComException);
    EXPECT_THROW(RegistryJournal::Create(dir.path() / "no-folder" / "j"), ComException);
}

TEST_F(Journal, AFailedWriteLeavesTheJournalAsItWas) {
    const auto folder = dir.path() / "sub";
    std::filesystem::create_directory(folder);
    auto journal = RegistryJournal::Create(folder / "j");
    journal.Write(kText);

    // Removing the folder deletes the journal file under the open journal, so the next Write fails
    // with ERROR_FILE_NOT_FOUND.
    std::filesystem::remove_all(folder);
    try {
        journal.Write(kNumber);
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetContext(), "Cannot write journal file");
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
    }

    std::filesystem::create_directory(folder);
    // After the folder is recreated, the file holds kText and kAbsent but not the failed kNumber.
    // A write replaces the whole content from what the journal keeps, not by appending to the file
    // as it stood.
    journal.Write(kAbsent);
    auto reading = RegistryJournal::Open(folder / "j");
    EXPECT_EQ(reading.Remaining(), 2u);
    EXPECT_EQ(reading.Read(), kText);
    EXPECT_EQ(reading.Read(), kAbsent);
    // The folder must hold exactly one entry, the journal itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "a temporary file was left behind";
}
