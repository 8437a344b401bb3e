/*
 * Saves and restores the standalone snap-in's computer name in a console stream. WriteSnapinStream
 * converts the name to UTF-16 and writes the version, the count and the bytes. ReadSnapinStream
 * checks the version, then ReadName checks the count, reads the units and the terminator, and
 * rejects control characters before converting back to UTF-8.
 */
#include "manager/snapin/snapin_stream.h"

#include "platform/base/utf.h"

#include <new>
#include <vector>

namespace {

HRESULT WriteU32(IStream* stream, std::uint32_t value) {
    // Bytes go out least significant first whatever the host's byte order, so 1 is written as 01
    // 00 00 00.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return stream->Write(bytes, 4, nullptr);
}

bool ReadExactly(IStream* stream, void* buffer, std::uint32_t size) {
    std::uint32_t read = 0;
    // A short read fails just as an error does, so a truncated stream is never taken as a value.
    return SUCCEEDED(stream->Read(buffer, size, &read)) && read == size;
}

bool ReadU32(IStream* stream, std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!ReadExactly(stream, bytes, 4)) return false;
    // The top byte is widened before the shift by 24 so that the shift is done in unsigned 32-bit
    // arithmetic.
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    return true;
}

HRESULT ReadName(IStream* stream, std::string& computer) {
    std::uint32_t count = 0;
    if (!ReadU32(stream, count)) return E_FAIL;
    if (count == 0) {
        computer.clear();
        return S_OK;
    }
    // The limit is checked before anything is allocated, so a huge count in a damaged stream asks
    // for no memory.
    if (count > kMaxComputerNameBytes) return E_ACCESSDENIED;
    if (count == 1 || count % 2 != 0) return E_FAIL;
    std::u16string name;
    std::vector<std::uint8_t> bytes;
    try {
        // The count includes the terminator: a count of 6 gives 4 name bytes and 2 UTF-16 units.
        name.resize((count - 2) / 2);
        bytes.resize(count - 2);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!bytes.empty() && !ReadExactly(stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return E_FAIL;
    std::uint8_t terminator[2];
    if (!ReadExactly(stream, terminator, 2) || terminator[0] != 0 || terminator[1] != 0) return E_FAIL;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        // Units below 0x20 and 0x7F are control characters, and any one of them rejects the whole
        // name.
        if (unit < 0x20 || unit == 0x7F) return E_FAIL;
        name[i] = unit;
    }
    computer = platform::Utf16ToUtf8(name);
    return S_OK;
}

} // namespace

HRESULT WriteSnapinStream(IStream* stream, const std::string& computer) {
    if (!stream) return E_POINTER;
    const std::u16string name = platform::Utf8ToUtf16(computer);
    std::vector<std::uint8_t> bytes;
    // For "ab" the vector holds 61 00 62 00 00 00, so the count written is 6.
    bytes.reserve(2 * name.size() + 2);
    for (char16_t unit : name) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    if (HRESULT hr = WriteU32(stream, kSnapinStreamVersion); FAILED(hr)) return hr;
    if (HRESULT hr = WriteU32(stream, static_cast<std::uint32_t>(bytes.size())); FAILED(hr)) return hr;
    return stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
}

HRESULT ReadSnapinStream(IStream* stream, std::string& computer) {
    if (!stream) return E_POINTER;
    std::uint32_t version = 0;
    if (!ReadU32(stream, version) || version != kSnapinStreamVersion) return E_FAIL;
    std::uint64_t before = 0;
    // The position after the version is kept so that a failed name read can be undone.
    if (FAILED(stream->Seek(0, STREAM_SEEK_CUR, &before))) return E_FAIL;
    std::string name;
    const HRESULT hr = ReadName(stream, name);
    if (FAILED(hr)) {
        // A failure of this seek back is not reported; the name's error is returned instead.
        stream->Seek(static_cast<std::int64_t>(before), STREAM_SEEK_SET, nullptr);
        return hr;
    }
    computer = std::move(name);
    return S_OK;
}

std::uint64_t SnapinStreamSizeMax(const std::string& computer) {
    return 4 + 4 + 2 * std::uint64_t(platform::Utf16Length(computer)) + 2;
}
