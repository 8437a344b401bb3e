/*
 * MemoryStream implements IStream over a byte vector that it owns, with one read/write position
 * and an upper bound on length. Read copies out from the position and Write copies in, growing the
 * vector as needed. Seek only moves the position, which may end up past the end of the data.
 * SetSize and GetSize act on the vector's length. MakeMemoryStream is the factory that hands out a
 * reference-counted instance.
 */
#include "platform/mmc/stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes, std::size_t maxSize)
    : bytes_(std::move(bytes)), maxSize_(std::max(maxSize, bytes_.size())) {}

HRESULT MemoryStream::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
    if (read) *read = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // A position at or past the end leaves nothing available, so the read copies no bytes and
    // returns S_FALSE.
    const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t count = std::min<std::size_t>(size, available);
    if (count) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read) *read = static_cast<std::uint32_t>(count);
    // Example: a 10-byte stream at position 8 asked for 5 bytes copies 2, sets *read to 2, moves
    // to 10 and returns S_FALSE.
    return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, std::uint32_t size, std::uint32_t* written) {
    if (written) *written = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // Comparing position_ with maxSize_ first keeps the subtraction from wrapping. With a cap of
    // 100, position 98 and size 3, the write is refused because 3 > 2, and nothing changes.
    if (position_ > maxSize_ || size > maxSize_ - position_) return STG_E_MEDIUMFULL;
    // A write after seeking past the end fills the gap with zero bytes, because resize
    // value-initialises them.
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
    if (size) std::memcpy(bytes_.data() + position_, buffer, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) {
    std::int64_t base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
    case STREAM_SEEK_END: base = static_cast<std::int64_t>(bytes_.size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // Moving backwards cannot overflow, so only a sum below zero is refused; moving forwards is
    // refused only when base + move would pass the int64 maximum. The new position is not checked
    // against the length or the cap.
    if ((move < 0 && base + move < 0) || (move > 0 && move > std::numeric_limits<std::int64_t>::max() - base))
        return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(base + move);
    if (position) *position = position_;
    return S_OK;
}

HRESULT MemoryStream::SetSize(std::uint64_t size) {
    if (size > maxSize_) return STG_E_MEDIUMFULL;
    // The position is left alone, so after a cut it may lie past the end.
    bytes_.resize(static_cast<std::size_t>(size));
    return S_OK;
}

HRESULT MemoryStream::GetSize(std::uint64_t* size) {
    if (!size) return E_POINTER;
    *size = bytes_.size();
    return S_OK;
}

ComPtr<MemoryStream> MakeMemoryStream(std::vector<std::uint8_t> bytes, std::size_t maxSize) {
    return MakeObject<MemoryStream>(std::move(bytes), maxSize);
}

} // namespace platform
