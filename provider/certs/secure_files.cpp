/*
 * File helpers for the certificate folders. PreparedFile writes and syncs a temporary file next to
 * its target, and Commit renames it over the target and syncs the folder, so readers see either
 * the old or the new content. WriteFileAtomically does both in one call. Failures throw
 * ProviderError(WBEM_E_FAILED) from Fail, with the path and the errno text.
 */
#include "provider/certs/secure_files.h"

#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::certs {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw ProviderError(WBEM_E_FAILED, what, path.string() + ": " + std::strerror(error));
}

// Best effort: a folder that cannot be opened is skipped and fsync errors are ignored; its job is
// to make a rename durable.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) Fail("The folder of the server's keys cannot be created.", folder, error.value());
    // chmod applies to the folder even when it already existed, but not to the parents created
    // with it.
    if (::chmod(folder.c_str(), 0700) != 0) Fail("The folder of the server's keys cannot be protected.", folder, errno);
}

PreparedFile::PreparedFile(std::filesystem::path target, std::string_view content, mode_t mode)
    : target_(std::move(target)) {
    // The temporary sits in the target's folder, so the rename stays on one filesystem; mkostemp
    // replaces the six X's in place.
    std::string pattern = (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) Fail("A file of the server's certificates cannot be written.", target_, errno);
    temporary_ = pattern;
    // The mode is set before any content is written.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero counts as a failure, so the loop cannot spin.
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close, which may change it; EIO is used when it is zero.
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary_.c_str());
        Fail("A file of the server's certificates cannot be written.", target_, error ? error : EIO);
    }
}

PreparedFile::~PreparedFile() {
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void PreparedFile::Commit() {
    // rename replaces an existing target atomically; a second Commit finds no temporary and
    // throws.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Fail("A file of the server's certificates cannot be replaced.", target_, errno);
    }
    committed_ = true;
    SyncFolder(target_.parent_path());
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view content, mode_t mode) {
    PreparedFile file(target, content, mode);
    file.Commit();
}

std::optional<std::string> ReadFileIfExists(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file means nothing; any other open or read error throws, and reads
        // interrupted by a signal are retried.
        if (errno == ENOENT) return std::nullopt;
        Fail("A file of the server's certificates cannot be read.", file, errno);
    }
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            Fail("A file of the server's certificates cannot be read.", file, error);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

void RemoveFile(const std::filesystem::path& file) {
    // A file that is already gone is not an error.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        Fail("A file of the server's certificates cannot be removed.", file, errno);
    }
}

} // namespace provider::certs
