/*
 * Writes a backup's inner tar archive through libarchive, zstd-compressed, into a SealedWriter,
 * and reads it back from a SealedReader. On writing, each file entry's bytes are hashed with
 * SHA-256 and a JSON table of those digests is appended as the last entry. On reading, each file
 * entry is hashed as it is consumed, and every digest is checked against that table when the
 * archive ends. libarchive drives all I/O through WriteCallback and ReadCallback, which catch
 * exceptions from the sealed stream and store them in a Client. Fail and Damaged then rethrow that
 * original exception once libarchive has returned. Next must be called before Read, ReadText or
 * ExtractTo, and it drains whatever was left unread of the previous entry so that entry's digest
 * is complete.
 */
#include "provider/backup/backup_archive.h"
#include "provider/backup/archive_library.h"

#include "provider/core/folder_handle.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::backup {

namespace {

// Every libarchive call in this file goes through the object ArchiveLibrary::Get returns.
const ArchiveLibrary& Lib() { return ArchiveLibrary::Get(); }

namespace fs = std::filesystem;

// 256 KiB: the size of the read callback's buffer, the file copy buffer in AddFile and the
// extraction buffer.
constexpr std::size_t kBlock = 256 * 1024;
// 64 MiB cap on the checksums entry: a larger one is reported as damage instead of being buffered
// whole.
constexpr std::size_t kMaxChecksumsText = 64 * 1024 * 1024;

// Lets a unique_ptr free an entry through the library, also when Header throws after
// archive_entry_new.
struct EntryFree {
    void operator()(archive_entry* p) const { Lib().archive_entry_free(p); }
};

}  // namespace

// What the write callback needs; a failure below it is kept and rethrown once libarchive has
// returned, and an archive given up is not written any further.
struct ArchiveWriter::Client {
    // The callback's only way to reach the sealed stream; set by the constructor before the
    // archive is opened.
    SealedWriter* out = nullptr;
    std::exception_ptr error;
    // Set on the first write failure and by the destructor; from then on WriteCallback drops data.
    bool discard = false;
};

namespace {

// Exceptions must not unwind through the C library, so one from the sealed stream is caught,
// stored and turned into -1 with an error string.
la_ssize_t WriteCallback(archive* a, void* client, const void* data, size_t size) {
    auto* c = static_cast<ArchiveWriter::Client*>(client);
    // Claims the whole block was written, so libarchive finishes closing or freeing without a new
    // error while nothing more reaches the stream.
    if (c->discard) return static_cast<la_ssize_t>(size);
    try {
        c->out->Write(data, size);
    } catch (...) {
        c->error = std::current_exception();
        c->discard = true;
        // Because error is stored just above, Fail and Damaged rethrow the stream's own exception
        // rather than showing this text.
        Lib().archive_set_error(a, EIO, "The backup file cannot be written.");
        return -1;
    }
    return static_cast<la_ssize_t>(size);
}

// The buffer is reused on every call, so the pointer handed to libarchive stays valid until the
// next callback.
struct ReadClient {
    SealedReader* in;
    std::vector<char> buffer;
    std::exception_ptr error;
};

la_ssize_t ReadCallback(archive* a, void* client, const void** data) {
    auto* c = static_cast<ReadClient*>(client);
    try {
        // A count of 0 from the sealed stream is passed on and tells libarchive the input has
        // ended.
        const std::size_t count = c->in->Read(c->buffer.data(), c->buffer.size());
        *data = c->buffer.data();
        return static_cast<la_ssize_t>(count);
    } catch (...) {
        c->error = std::current_exception();
        Lib().archive_set_error(a, EIO, "The backup file cannot be read.");
        return -1;
    }
}

ProviderError WriteFailure(const std::string& details) {
    return ProviderError(WBEM_E_FAILED, "The backup file cannot be written.", details);
}

} // namespace

// Splits on '/' and checks each segment: for "a/b", segment "a" is checked (start 0, end 1), then
// "b" (start 2, end 3), and start becomes 4, which is past the size, so the loop ends; "a//b"
// yields an empty segment and is rejected.
bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        // find returns npos after the last '/', and min clamps that to the size so the final
        // segment runs to the end.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment(path.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (const char c : segment) {
            // Only control bytes are refused; bytes from 0x80 up pass because the comparison uses
            // unsigned char.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        }
        start = end + 1;
    }
    return true;
}

// --- Writing ------------------------------------------------------------------------------------

// libarchive keeps one of these per archive, so the write callback's SealedWriter* is ours.
ArchiveWriter::ArchiveWriter(SealedWriter& out)
    : archive_(Lib().archive_write_new()), client_(std::make_unique<Client>()) {
    client_->out = &out;
    // The pax restricted tar format with the zstd filter. Bytes-in-last-block 1 keeps the output
    // from being padded out to a full block. Any failing step ends in Fail.
    if (!archive_ || Lib().archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
        Lib().archive_write_add_filter_zstd(archive_) != ARCHIVE_OK ||
        Lib().archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
        Lib().archive_write_open2(archive_, client_.get(), nullptr, WriteCallback, nullptr, nullptr) != ARCHIVE_OK) {
        // Fail prefers an exception stored by the callback over libarchive's message.
        Fail("The archive cannot be started");
    }
}

ArchiveWriter::~ArchiveWriter() {
    // Setting discard before archive_write_free means anything it flushes for an unfinished
    // archive is dropped, not written into the sealed stream.
    client_->discard = true;
    if (archive_) Lib().archive_write_free(archive_);
}

// Always throws: the stored stream exception if there is one, otherwise for example "The data
// cannot be added: <libarchive text>", or "The data cannot be added." when libarchive has no
// message.
void ArchiveWriter::Fail(const std::string& what) {
    if (client_ && client_->error) std::rethrow_exception(client_->error);
    const char* text = archive_ ? Lib().archive_error_string(archive_) : nullptr;
    throw WriteFailure(what + (text ? ": " + std::string(text) : std::string(".")));
}

// Only the permission bits of mode are kept, folders always get size 0, and every entry's
// modification time is 0, so file times on disk never enter the archive.
void ArchiveWriter::Header(const std::string& name, bool folder, std::int64_t size, unsigned mode) {
    std::unique_ptr<archive_entry, EntryFree> entry(Lib().archive_entry_new());
    Lib().archive_entry_set_pathname(entry.get(), name.c_str());
    Lib().archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    Lib().archive_entry_set_perm(entry.get(), mode & 0777);
    Lib().archive_entry_set_size(entry.get(), folder ? 0 : size);
    Lib().archive_entry_set_mtime(entry.get(), 0, 0);
    if (Lib().archive_write_header(archive_, entry.get()) != ARCHIVE_OK) {
        Fail("The entry '" + name + "' cannot be added");
    }
}

void ArchiveWriter::Data(const void* data, std::size_t size) {
    // A short write from libarchive counts as a failure, and empty writes never reach libarchive.
    if (size > 0 && Lib().archive_write_data(archive_, data, size) != static_cast<la_ssize_t>(size)) {
        Fail("The data cannot be added");
    }
}

void ArchiveWriter::AddText(const std::string& name, const std::string& text) {
    Header(name, false, static_cast<std::int64_t>(text.size()), 0644);
    Data(text.data(), text.size());
    Sha256 hash;
    hash.Update(text.data(), text.size());
    // The digest is keyed by entry name; a repeated name replaces the earlier digest.
    checksums_[name] = hash.Hex();
}

void ArchiveWriter::AddFile(const std::string& name, const fs::path& file) {
    // O_NOFOLLOW makes the open fail if the last path component is a link. Calling fstat on the
    // opened descriptor means the size and mode describe the file actually being read.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) {
        throw WriteFailure("'" + file.string() + "' cannot be read: " + std::strerror(errno));
    }
    // The header fixes the size from fstat, so exactly st_size bytes must follow it.
    Header(name, false, info.st_size, info.st_mode);
    Sha256 hash;
    std::vector<char> buffer(kBlock);
    std::int64_t left = info.st_size;
    // Never asks for more than the bytes still owed, so growth past st_size is not read. A file
    // that shrank hits read returning 0 and throws, because the header already promised st_size
    // bytes.
    while (left > 0) {
        const ssize_t count = ::read(fd.Get(), buffer.data(), std::min<std::size_t>(buffer.size(), left));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw WriteFailure("'" + file.string() + "' changed while it was being read.");
        Data(buffer.data(), static_cast<std::size_t>(count));
        hash.Update(buffer.data(), static_cast<std::size_t>(count));
        left -= count;
    }
    checksums_[name] = hash.Hex();
}

// The prefix folder gets its own 0755 entry first. For a file folder/db/current and prefix "p",
// the entry is named "p/db/current", using forward slashes whatever the platform.
void ArchiveWriter::AddTree(const std::string& prefix, const fs::path& folder, const std::function<void()>& tick) {
    Header(prefix, true, 0, 0755);
    std::error_code error;
    // The error_code overloads stop iteration at the first error, which is reported after the
    // loop; entries written before it are already in the archive.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        // symlink_status classifies a link as a link, so links are not followed and fall through
        // both branches.
        const fs::file_status status = it->symlink_status();
        const std::string name = prefix + "/" + it->path().lexically_relative(folder).generic_string();
        if (fs::is_directory(status)) {
            Header(name, true, 0, static_cast<unsigned>(status.permissions()));
        } else if (fs::is_regular_file(status)) {
            AddFile(name, it->path());
            // tick runs after regular files only, not after folders.
            if (tick) tick();
        }
    }
    if (error) throw WriteFailure("'" + folder.string() + "' cannot be read: " + error.message());
}

void ArchiveWriter::Finish() {
    nlohmann::json files = nlohmann::json::object();
    // The map is ordered, so names are written sorted. The checksums entry itself is not hashed.
    for (const auto& [name, digest] : checksums_) files[name] = digest;
    const std::string text = nlohmann::json{{"sha256", files}}.dump();
    Header(kChecksumsEntry, false, static_cast<std::int64_t>(text.size()), 0644);
    Data(text.data(), text.size());
    // Closing flushes the zstd filter and the last block through WriteCallback, so write errors
    // can first surface here.
    if (Lib().archive_write_close(archive_) != ARCHIVE_OK) Fail("The archive cannot be completed");
}

// --- Reading ------------------------------------------------------------------------------------

struct ArchiveReader::Client : ReadClient {};

ArchiveReader::ArchiveReader(SealedReader& in, std::string name)
    : in_(in), name_(std::move(name)), archive_(Lib().archive_read_new()), client_(std::make_unique<Client>()) {
    client_->in = &in_;
    // The buffer must be sized before archive_read_open, which can already call ReadCallback to
    // detect the format.
    client_->buffer.resize(kBlock);
    // Only tar and zstd are enabled, so any other format or compression fails here or at the first
    // header.
    if (!archive_ || Lib().archive_read_support_format_tar(archive_) != ARCHIVE_OK ||
        Lib().archive_read_support_filter_zstd(archive_) != ARCHIVE_OK ||
        Lib().archive_read_open(archive_, client_.get(), nullptr, ReadCallback, nullptr) != ARCHIVE_OK) {
        const char* text = archive_ ? Lib().archive_error_string(archive_) : nullptr;
        Damaged(text ? text : "The archive cannot be opened.");
    }
}

ArchiveReader::~ArchiveReader() {
    if (archive_) Lib().archive_read_free(archive_);
}

// A stored exception from the SealedReader wins, so a failing stream surfaces as its own error,
// not as DamagedBackup.
void ArchiveReader::Damaged(const std::string& details) {
    if (client_ && client_->error) std::rethrow_exception(client_->error);
    throw DamagedBackup(name_, details);
}

// Drains the rest of the entry through Read so sha_ sees all its bytes even if the caller read
// part or none of it. The digest is then recorded under the entry's name, and a repeated name
// replaces the earlier digest.
void ArchiveReader::FinishEntry() {
    if (!current_) return;
    char scratch[4096];
    while (Read(scratch, sizeof scratch) > 0) {
    }
    seen_[*current_] = sha_->Hex();
    sha_.reset();
    current_.reset();
}

std::optional<ArchiveReader::Entry> ArchiveReader::Next() {
    FinishEntry();
    archive_entry* entry = nullptr;
    const int status = Lib().archive_read_next_header(archive_, &entry);
    // At the end, every file seen must match its listed digest, and then equal counts prove that
    // nothing listed is absent. For example, expected {a, b} and seen {a} passes the loop but
    // fails on 1 against 2.
    if (status == ARCHIVE_EOF) {
        if (!expected_) Damaged("The archive has no checksums.");
        for (const auto& [name, digest] : seen_) {
            const auto found = expected_->find(name);
            if (found == expected_->end() || found->second != digest) Damaged("The entry '" + name + "' does not match its checksum.");
        }
        if (seen_.size() != expected_->size()) Damaged("Entries of the archive are missing.");
        return std::nullopt;
    }
    if (status != ARCHIVE_OK) {
        const char* text = Lib().archive_error_string(archive_);
        Damaged(text ? text : "The archive cannot be read.");
    }
    // The checksums entry must be last, so any entry after it is damage.
    if (expected_) Damaged("Entries follow the checksums.");
    Entry result;
    const char* pathname = Lib().archive_entry_pathname(entry);
    result.name = pathname ? pathname : "";
    const auto type = Lib().archive_entry_filetype(entry);
    if (type != AE_IFDIR && type != AE_IFREG) Damaged("The entry '" + result.name + "' is neither a file nor a folder.");
    result.folder = type == AE_IFDIR;
    // tar writes folder names with a trailing "/".
    while (result.folder && !result.name.empty() && result.name.back() == '/') result.name.pop_back();
    result.size = Lib().archive_entry_size(entry);
    result.mode = Lib().archive_entry_perm(entry);
    // The checksums entry is parsed here and never returned; current_ is unset, so it gets no
    // digest of its own. The recursive call must then reach the end, or it fails on the check
    // above.
    if (!result.folder && result.name == kChecksumsEntry) {
        try {
            const auto json = nlohmann::json::parse(ReadText(kMaxChecksumsText));
            std::map<std::string, std::string> expected;
            // A missing "sha256" key or a non-string digest throws a json exception, which is
            // caught below.
            for (const auto& [name, digest] : json.at("sha256").items()) expected[name] = digest.get<std::string>();
            expected_ = std::move(expected);
        } catch (const nlohmann::json::exception& error) {
            Damaged(std::string("The checksums cannot be read: ") + error.what());
        }
        return Next();
    }
    // Only files are hashed and compared; folders never enter seen_.
    if (!result.folder) {
        current_ = result.name;
        sha_ = std::make_unique<Sha256>();
    }
    return result;
}

std::size_t ArchiveReader::Read(void* data, std::size_t size) {
    const la_ssize_t count = Lib().archive_read_data(archive_, data, size);
    if (count < 0) {
        const char* text = Lib().archive_error_string(archive_);
        Damaged(text ? text : "The archive cannot be read.");
    }
    // Hashes exactly the bytes returned. sha_ is null while the checksums entry is read, so that
    // entry is not hashed.
    if (sha_) sha_->Update(data, static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
}

std::string ArchiveReader::ReadText(std::size_t limit) {
    std::string text;
    char buffer[16384];
    for (std::size_t count; (count = Read(buffer, sizeof buffer)) > 0;) {
        // Checked before appending: with limit L and L - 100 bytes already held, another 16384
        // bytes is damage.
        if (text.size() + count > limit) Damaged("An entry of the archive is too large.");
        text.append(buffer, count);
    }
    return text;
}

void ArchiveReader::ExtractTo(const fs::path& target, const std::string& relative, const Entry& entry) {
    const fs::path path = target / relative;
    std::error_code error;
    // A file's parent folders are created as needed, so files may arrive before their folder
    // entries.
    fs::create_directories(entry.folder ? path : path.parent_path(), error);
    if (error) throw ProviderError(WBEM_E_FAILED, "The repository cannot be written.", path.string() + ": " + error.message());
    if (entry.folder) {
        ::chmod(path.c_str(), (entry.mode & 0777) | 0700);
        return;
    }
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (entry.mode & 0777) | 0600));
    if (fd.Get() < 0) {
        if (errno == EEXIST) Damaged("The entry '" + entry.name + "' appears twice.");
        throw ProviderError(WBEM_E_FAILED, "The repository cannot be written.", path.string() + ": " + std::strerror(errno));
    }
    std::vector<char> buffer(kBlock);
    // Reading through Read hashes the data; its digest is recorded at the next Next.
    for (std::size_t count; (count = Read(buffer.data(), buffer.size())) > 0;) {
        for (std::size_t done = 0; done < count;) {
            // Loops over partial writes and retries on EINTR.
            const ssize_t written = ::write(fd.Get(), buffer.data() + done, count - done);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                throw ProviderError(WBEM_E_FAILED, "The repository cannot be written.",
                                    path.string() + ": " + std::strerror(errno));
            }
            done += static_cast<std::size_t>(written);
        }
    }
}

} // namespace provider::backup
