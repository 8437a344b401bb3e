#pragma once

// Byte streams: what a snap-in's persisted state is written to and read from, and the medium
// through which a data object hands over its data.

#include "platform/base/unknown.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

inline constexpr HRESULT STG_E_INVALIDPOINTER = HResult(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = HResult(0x80030070);

inline constexpr std::uint32_t STREAM_SEEK_SET = 0;
inline constexpr std::uint32_t STREAM_SEEK_CUR = 1;
inline constexpr std::uint32_t STREAM_SEEK_END = 2;

struct IStream : IUnknown {
    static constexpr IID iid = platform::MakeGuid("0A51512A-F4C2-47A3-BF33-BE3E94354566");

    /// Reads up to `size` bytes from the current position and advances it. `read` (may be null)
    /// gets the count. S_OK when every byte asked for was read, S_FALSE when the end came first.
    virtual HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) = 0;
    /// Writes `size` bytes at the current position, growing the stream as needed; `written`
    /// (may be null) gets the count. STG_E_MEDIUMFULL (nothing written) when the stream cannot
    /// hold them.
    virtual HRESULT Write(const void* buffer, std::uint32_t size, std::uint32_t* written) = 0;
    /// Moves the position by `move` from STREAM_SEEK_SET, _CUR or _END; `position` (may be
    /// null) gets the new one. STG_E_INVALIDFUNCTION for a position before the start or an
    /// unknown origin (the position is unchanged).
    virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) = 0;
    /// Cuts or extends (with zeros) the stream to `size` bytes; the position is unchanged.
    virtual HRESULT SetSize(std::uint64_t size) = 0;
    /// The stream's length in bytes.
    virtual HRESULT GetSize(std::uint64_t* size) = 0;
};

namespace platform {

/// A stream over a byte buffer in memory, optionally limited to `maxSize` bytes.
class MemoryStream final : public ComObject<IStream> {
public:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::uint32_t>::max();

    explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, std::size_t maxSize = kUnlimited);

    HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    HRESULT Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override;
    HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) override;
    HRESULT SetSize(std::uint64_t size) override;
    HRESULT GetSize(std::uint64_t* size) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t position() const { return position_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::size_t maxSize_;
};

/// A new memory stream holding `bytes`, positioned at the start.
ComPtr<MemoryStream> MakeMemoryStream(std::vector<std::uint8_t> bytes = {},
                                      std::size_t maxSize = MemoryStream::kUnlimited);

} // namespace platform
