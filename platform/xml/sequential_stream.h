#pragma once

// A byte stream read or written front to back.

#include "platform/base/unknown.h"

#include <cstdint>

struct ISequentialStream : IUnknown {
    static constexpr IID iid = platform::MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773A");

    /// Reads up to `count` bytes into `buffer` and stores the number read in *read when `read`
    /// is not null. S_OK when all `count` bytes were read, S_FALSE when fewer were (the end of the
    /// data), otherwise a failure HRESULT.
    virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    /// Writes `count` bytes from `buffer` and stores the number written in *written when
    /// `written` is not null. S_OK when all were written, otherwise a failure HRESULT.
    virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
};
