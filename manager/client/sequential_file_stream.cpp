/*
 * Implements CSequentialFileStream's Read and Write with POSIX read and write on the borrowed
 * descriptor. Both loop over partial transfers and retry on EINTR. Failures map errno through
 * LastError into an HRESULT. The out count always reports the bytes moved before a failure or
 * before the end of the file.
 */
#include "manager/client/sequential_file_stream.h"

#include "platform/base/win32_error.h"

#include <cerrno>
#include <unistd.h>

namespace {

// This must run straight after the failing call, before anything else can overwrite errno.
HRESULT LastError() { return HResultFromWin32(platform::Win32ErrorFromErrno(errno)); }

} // namespace

HRESULT CSequentialFileStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    if (read) *read = 0;
    // A null buffer is accepted only with count 0. In that case the loop is skipped and S_OK is
    // returned with 0 bytes.
    if (!buffer && count > 0) return E_POINTER;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    // A read may return fewer bytes than asked before the end (pipes, signals): keep going
    // until the buffer is full or the file ends.
    while (done < count) {
        const ssize_t got = ::read(fd_, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            const HRESULT hr = LastError();
            if (read) *read = done;
            return hr;
        }
        // A return of 0 means end of file. For example, asking for 10 bytes with 4 left gives
        // *read = 4 and S_FALSE.
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
    }
    if (read) *read = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT CSequentialFileStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    if (written) *written = 0;
    if (!buffer && count > 0) return E_POINTER;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd_, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            const HRESULT hr = LastError();
            if (written) *written = done;
            return hr;
        }
        // A write of 0 bytes would otherwise loop forever, so it is reported as STG_E_WRITEFAULT.
        if (put == 0) {
            if (written) *written = done;
            return STG_E_WRITEFAULT;
        }
        done += static_cast<std::uint32_t>(put);
    }
    if (written) *written = done;
    return S_OK;
}
