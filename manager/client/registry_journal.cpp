/*
 * Encodes saved registry values as tagged little-endian records (AppendSavedValue) and decodes a
 * whole file back into them (ParseJournal through RecordReader). A journal being written keeps its
 * full encoding in written_ and rewrites the file through ReplaceFile on each Write, so after a
 * successful Write the file matches written_. A journal being read is loaded and parsed once in
 * Open; Peek, Skip and Read then walk values_ with the next_ index. Close and the move operations
 * reset the journal so a closed or moved-from journal reads as not open.
 */
#include "manager/client/registry_journal.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr HRESULT kEndOfFile = HResultFromWin32(ERROR_HANDLE_EOF);

// File failures go from errno through a Win32 code into an HRESULT, so they share the error codes
// of the registry failures.
HRESULT ErrnoAsHResult(int error) { return HResultFromWin32(platform::Win32ErrorFromErrno(error)); }

[[noreturn]] void FailRead(HRESULT hr) { throw ComException(hr, nullptr, "Cannot read journal file"); }
[[noreturn]] void FailWrite(HRESULT hr) { throw ComException(hr, nullptr, "Cannot write journal file"); }
[[noreturn]] void FailFormat() { throw SimpleException("Invalid journal file format"); }

void AppendUint32(ByteBlock& out, std::uint32_t number) {
    // Least significant byte first: 0x1244AA02 is appended as 02 AA 44 12.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(number >> shift));
}

// A record is tag, then data length, then the data bytes; the length is the data size cast to 32
// bits.
void AppendRecord(ByteBlock& out, std::uint32_t tag, std::span<const std::uint8_t> data) {
    AppendUint32(out, tag);
    AppendUint32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void AppendNumber(ByteBlock& out, std::uint32_t number) {
    ByteBlock data;
    AppendUint32(data, number);
    AppendRecord(out, kJournalNumberTag, data);
}

class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // ParseJournal loops until this holds, so bytes left after the last complete saved value are
    // read as another value and fail.
    bool AtEnd() const { return pos_ == bytes_.size(); }

    std::uint32_t Number() {
        const auto [tag, length] = Header();
        if (tag != kJournalNumberTag || length != 4) FailFormat();
        return Uint32();
    }

    ByteBlock Block() {
        const auto [tag, length] = Header();
        // The length is bounded before Need, so an oversized length fails as a format error, not
        // as end of file.
        if (tag != kJournalBlockTag || length > platform::registry::kMaxDataSize) FailFormat();
        Need(length);
        ByteBlock data(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
        pos_ += length;
        return data;
    }

private:
    std::pair<std::uint32_t, std::uint32_t> Header() {
        const std::uint32_t tag = Uint32();
        // The tag is judged before the length is read, so a foreign file fails as a format error
        // even when it ends right after its first four bytes.
        if (tag != kJournalNumberTag && tag != kJournalBlockTag) FailFormat();
        // The length is read only after the tag has been judged.
        return {tag, Uint32()};
    }

    std::uint32_t Uint32() {
        Need(4);
        std::uint32_t number = 0;
        // Rebuilds the little-endian number from byte 3 down to byte 0: bytes 02 AA 44 12 give
        // 0x1244AA02.
        for (int i = 3; i >= 0; --i) number = (number << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return number;
    }

    void Need(std::size_t count) const {
        // pos_ never passes bytes_.size(), so this subtraction cannot wrap.
        if (bytes_.size() - pos_ < count) FailRead(kEndOfFile);
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Setting fd_ to -1 keeps the destructor from closing the descriptor a second time; the result
    // lets ReplaceFile check the close.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

ByteBlock ReadWholeFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) FailRead(ErrnoAsHResult(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) FailRead(ErrnoAsHResult(errno));
    // A directory maps to ERROR_ACCESS_DENIED; FIFOs, devices and sockets map to
    // ERROR_INVALID_PARAMETER.
    if (!S_ISREG(status.st_mode))
        FailRead(HResultFromWin32(S_ISDIR(status.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER));
    // Refuses an oversized file before reading it; the loop checks again because the file may grow
    // while it is read.
    if (static_cast<std::uint64_t>(status.st_size) > RegistryJournal::kMaxJournalSize) FailFormat();

    // Read to the end rather than to the size seen, so a file that grew is not cut short.
    ByteBlock bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) continue;
            FailRead(ErrnoAsHResult(errno));
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > RegistryJournal::kMaxJournalSize) FailFormat();
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

// write may accept fewer bytes than asked, so the loop continues from the count written until
// everything is out.
void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            FailWrite(ErrnoAsHResult(errno));
        }
        done += static_cast<std::size_t>(count);
    }
}

// Replaces the file at `path` with `bytes` through a synced temporary file and a rename.
void ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary sits beside the journal, so the rename stays on one file system and replaces
    // the journal in a single step.
    std::string temporary = path.string() + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) FailWrite(ErrnoAsHResult(errno));
    try {
        WriteAll(file.get(), bytes);
        if (::fsync(file.get()) != 0) FailWrite(ErrnoAsHResult(errno));
        // The close is checked before the rename, because a write error can surface only at close.
        if (file.Close() != 0) FailWrite(ErrnoAsHResult(errno));
        if (::rename(temporary.c_str(), path.c_str()) != 0) FailWrite(ErrnoAsHResult(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        // Every failure first removes the temporary, so none is left beside the journal, and then
        // passes the original exception on.
        throw;
    }
    // The rename is durable once the folder is synced; a folder that cannot be opened or synced
    // (some file systems refuse) still holds the complete new file.
    auto folder = path.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    if (folder.empty()) folder = ".";
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

} // namespace

void AppendSavedValue(const SavedRegistryValue& value, ByteBlock& out) {
    // The presence record always comes first, and an absent value ends right after it.
    AppendNumber(out, value.present ? 1 : 0);
    if (!value.present) return;
    AppendNumber(out, value.type);
    AppendRecord(out, kJournalBlockTag, value.data);
}

std::vector<SavedRegistryValue> ParseJournal(std::span<const std::uint8_t> bytes) {
    std::vector<SavedRegistryValue> values;
    RecordReader reader(bytes);
    while (!reader.AtEnd()) {
        SavedRegistryValue value;
        const std::uint32_t presence = reader.Number();
        // Presence is strictly 0 or 1.
        if (presence > 1) FailFormat();
        if (presence == 1) {
            value.present = true;
            value.type = reader.Number();
            value.data = reader.Block();
        }
        // An absent value keeps type 0 and empty data, so it compares equal to a default
        // SavedRegistryValue.
        values.push_back(std::move(value));
    }
    return values;
}

RegistryJournal::RegistryJournal(RegistryJournal&& other) noexcept { *this = std::move(other); }

RegistryJournal& RegistryJournal::operator=(RegistryJournal&& other) noexcept {
    if (this != &other) {
        // The source's containers are left in an unspecified state by the moves, so Close clears
        // them and resets the source fully.
        mode_ = std::exchange(other.mode_, Mode::Closed);
        path_ = std::move(other.path_);
        written_ = std::move(other.written_);
        values_ = std::move(other.values_);
        next_ = std::exchange(other.next_, 0);
        other.Close();
    }
    return *this;
}

RegistryJournal RegistryJournal::Create(const std::filesystem::path& path) {
    // Even an empty journal goes through ReplaceFile, so any file already at `path` is replaced in
    // one step.
    ReplaceFile(path, {});
    RegistryJournal journal;
    journal.mode_ = Mode::Writing;
    journal.path_ = path;
    return journal;
}

RegistryJournal RegistryJournal::Open(const std::filesystem::path& path) {
    RegistryJournal journal;
    // Parsing runs before the mode is set; on failure the local journal is simply discarded and
    // nothing is opened.
    journal.values_ = ParseJournal(ReadWholeFile(path));
    journal.mode_ = Mode::Reading;
    journal.path_ = path;
    return journal;
}

void RegistryJournal::Close() {
    mode_ = Mode::Closed;
    path_.clear();
    written_.clear();
    values_.clear();
    next_ = 0;
}

void RegistryJournal::Write(const SavedRegistryValue& value) {
    if (mode_ != Mode::Writing) FailWrite(HResultFromWin32(ERROR_INVALID_HANDLE));
    // The new encoding is built on a copy and committed to written_ only after the file is
    // replaced, so a failure leaves the object unchanged.
    ByteBlock bytes = written_;
    AppendSavedValue(value, bytes);
    ReplaceFile(path_, bytes);
    written_ = std::move(bytes);
}

const SavedRegistryValue& RegistryJournal::Peek(std::size_t ahead) const {
    if (mode_ != Mode::Reading) throw Win32Exception(ERROR_HANDLE_EOF, "Cannot read journal file");
    // next_ only grows after this check, so the subtraction never wraps; with 3 values and next_
    // 1, ahead 1 returns values_[2] and ahead 2 fails.
    if (ahead >= values_.size() - next_) FailRead(kEndOfFile);
    return values_[next_ + ahead];
}

void RegistryJournal::Skip(std::size_t count) {
    if (count == 0) return;
    // Checking only the last value of the run is enough to prove the whole run exists, so next_
    // moves only when all `count` values remain.
    Peek(count - 1);
    next_ += count;
}

SavedRegistryValue RegistryJournal::Read() {
    // The value is copied before next_ advances, so Read can return it by value.
    SavedRegistryValue value = Peek();
    ++next_;
    return value;
}

std::size_t RegistryJournal::Remaining() const { return mode_ == Mode::Reading ? values_.size() - next_ : 0; }
