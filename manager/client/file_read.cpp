/*
 * Reads a regular file into memory through POSIX calls, mapping errno failures into the console's
 * exceptions, and decodes a text file from that byte block. FileDescriptor closes the descriptor
 * on every exit, including throws.
 */
#include "manager/client/file_read.h"

#include "manager/client/exception.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

HRESULT LastErrorAsHResult() { return HResultFromWin32(platform::Win32ErrorFromErrno(errno)); }

} // namespace

ByteBlock ReadFileBytes(const std::string& path, std::uint64_t maximum, bool allowTruncation) {
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) throw Win32Exception(platform::Win32ErrorFromErrno(errno), "Cannot open file '%s'", path.c_str());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw ComException(LastErrorAsHResult(), nullptr, "Cannot get size of file '%s'", path.c_str());
    // Directories are refused with access denied, and other non-regular files such as FIFOs or
    // devices with invalid parameter.
    if (!S_ISREG(status.st_mode))
        throw Win32Exception(S_ISDIR(status.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER,
                             "Cannot open file '%s'", path.c_str());

    auto size = static_cast<std::uint64_t>(status.st_size);
    // With maximum 1000 and a 5000-byte file, truncation reads the first 1000 bytes; without it,
    // the call throws before reading anything.
    if (size > maximum) {
        if (!allowTruncation) throw SimpleException("Cannot read file: it is too large.");
        size = maximum;
    }
    ByteBlock bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw ComException(LastErrorAsHResult(), nullptr, "Cannot read file '%s'", path.c_str());
        }
        // The file may shrink after fstat, so reading stops at end of file and the block is cut to
        // the bytes actually read.
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

std::string ReadTextFile(const std::string& path, std::uint64_t maximum, std::uint32_t codePage, bool allowTruncation) {
    // Only these four code pages are accepted; any of them leads to the same UTF-8 decoding below.
    if (codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_THREAD_ACP && codePage != CP_UTF8)
        throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot read file '%s'", path.c_str());
    const ByteBlock bytes = ReadFileBytes(path, maximum, allowTruncation);
    // The text ends at the first zero byte: bytes "ab\0cd" give "ab". The BOM is then stripped
    // only when it comes first.
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::string text;
    text.reserve(raw.size());
    // DecodeUtf8 advances pos past each character it decodes, and AppendUtf8 writes that character
    // back out as UTF-8.
    for (std::size_t pos = 0; pos < raw.size();) platform::AppendUtf8(text, platform::DecodeUtf8(raw, pos));
    return text;
}
