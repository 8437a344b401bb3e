#pragma once

#include "platform/base/unknown.h"
#include "platform/xml/sequential_stream.h"

#include <cstdint>

/// A stream over an open file descriptor that it does not own: the creator opens the file and
/// closes it after the last reference to the stream is gone. Reads and writes move the
/// descriptor's file position. Create it with platform::MakeObject (the count starts at 0 and
/// the creator takes the first reference). QueryInterface answers IUnknown and
/// ISequentialStream only.
class CSequentialFileStream final : public platform::ComObject<ISequentialStream> {
public:
    explicit CSequentialFileStream(int fd) : fd_(fd) {}

    /// Fills the buffer from the file. *read (when asked) is set to 0 first, then to the bytes
    /// read. S_OK when all `count` bytes were read, S_FALSE when the file ended first, otherwise
    /// the system error as an HRESULT (HResultFromWin32 of the errno's Win32 code).
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
    /// Writes the buffer to the file. *written (when asked) is set to 0 first, then to the bytes
    /// written. S_OK when all were written, otherwise the system error as Read reports it.
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;

private:
    int fd_;
};
