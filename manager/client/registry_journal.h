#pragma once

// The journal file that keeps registry values so that they can be put back later.
//
// The file is a sequence of records, each a 4-byte little-endian tag, a 4-byte little-endian
// length and that many data bytes. Tag kJournalNumberTag marks a 32-bit number (length 4, the
// number little-endian), kJournalBlockTag a block of bytes. One saved value is a number record
// 1 (present) or 0 (absent) and, when present, a number record with the registry value type and
// a block record with the raw value data (the registry's own layout: REG_SZ as UTF-16LE with its
// terminating zero, and so on).
//
// Failures (the texts are fixed):
//   SimpleException "Invalid journal file format"  a record of another tag than the position
//       expects, a number record whose length is not 4, a presence number other than 0 or 1, or
//       a block larger than the registry accepts
//   ComException "Cannot read journal file"        reading the file failed; 0x80070026 (end of
//       file) when the file ends inside a saved value or no saved value is left to read
//   Win32Exception 38 "Cannot read journal file"   the journal is not open for reading
//   ComException "Cannot write journal file"       the file cannot be written or replaced, or the
//       journal is not open for writing

#include "manager/client/byte_block.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

inline constexpr std::uint32_t kJournalNumberTag = 0x1244AA02;
inline constexpr std::uint32_t kJournalBlockTag = 0x1244AA04;

/// One registry value as a journal keeps it: absent, or its type and raw data.
struct SavedRegistryValue {
    bool present = false;
    std::uint32_t type = 0;
    ByteBlock data;

    friend bool operator==(const SavedRegistryValue&, const SavedRegistryValue&) = default;
};

/// Appends the records of one saved value to `out`. An absent value writes only its presence
/// record; type and data are ignored then.
void AppendSavedValue(const SavedRegistryValue& value, ByteBlock& out);

/// Every saved value of a whole journal, in file order. An empty file holds none.
/// Throws the format and end-of-file failures listed above; nothing is returned half-way.
std::vector<SavedRegistryValue> ParseJournal(std::span<const std::uint8_t> bytes);

/// An open journal file, either being written or being read. Movable, not copyable; a
/// default-constructed or closed journal is not open.
///
/// Writing: every Write leaves the file holding all values written so far, durably: the whole
/// journal goes to a temporary file beside it (owner-only permissions), which is synced and
/// renamed over the journal, so a crash leaves the previous or the new journal, never a part.
/// Reading: Open reads and checks the whole file before anything is returned, so a malformed
/// journal fails before any of its values is used.
class RegistryJournal {
public:
    RegistryJournal() = default;
    /// The source of a move is left closed.
    RegistryJournal(RegistryJournal&& other) noexcept;
    RegistryJournal& operator=(RegistryJournal&& other) noexcept;
    RegistryJournal(const RegistryJournal&) = delete;
    RegistryJournal& operator=(const RegistryJournal&) = delete;

    /// A new, empty journal at `path`, replacing any file there; the empty file exists on return.
    /// Throws ComException "Cannot write journal file".
    static RegistryJournal Create(const std::filesystem::path& path);
    /// The journal at `path`, open for reading from its first saved value. Journals larger than
    /// kMaxJournalSize are refused as an invalid format.
    /// Throws ComException "Cannot read journal file" when the file cannot be read, and the
    /// format failures of ParseJournal.
    static RegistryJournal Open(const std::filesystem::path& path);

    static constexpr std::uint64_t kMaxJournalSize = 64ull * 1024 * 1024;

    bool IsOpen() const { return mode_ != Mode::Closed; }
    const std::filesystem::path& path() const { return path_; }
    void Close();

    /// Appends one saved value and commits the file. On failure the journal (file and object)
    /// stays as it was. Throws ComException "Cannot write journal file".
    void Write(const SavedRegistryValue& value);

    /// The next saved value (or the one `ahead` values after it), without moving. Throws
    /// Win32Exception 38 "Cannot read journal file" when not open for reading, ComException
    /// 0x80070026 "Cannot read journal file" when no such saved value is left.
    const SavedRegistryValue& Peek(std::size_t ahead = 0) const;
    /// Moves past `count` saved values; nothing moves when fewer are left (same failures).
    void Skip(std::size_t count = 1);
    /// Peek, then Skip.
    SavedRegistryValue Read();
    /// Saved values not yet read; 0 when not open for reading.
    std::size_t Remaining() const;

private:
    enum class Mode { Closed, Writing, Reading };

    Mode mode_ = Mode::Closed;
    std::filesystem::path path_;
    ByteBlock written_;
    std::vector<SavedRegistryValue> values_;
    std::size_t next_ = 0;
};
