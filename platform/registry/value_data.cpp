/*
 * Converts between program values and the byte layouts of registry value data: zero-terminated
 * UTF-16LE text, lists of such text, little-endian 32- and 64-bit numbers, and type names.
 * AppendUnit and UnitAt write and read one 16-bit unit, low byte first. AppendEncoded checks one
 * string and appends it with its terminator; EncodeString and EncodeMultiString both build on it.
 * Each encoder and decoder builds its result locally and assigns the output only on success, so a
 * failing call leaves the caller's variable as it was. IsPlainString decodes, filters and
 * re-encodes to prove a byte-exact round trip.
 */
#include "platform/registry/value_data.h"

#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace platform::registry {

namespace {

// Low byte first, so U+00E9 is appended as E9 00.
void AppendUnit(Bytes& data, char16_t unit) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// The index counts units, not bytes; the caller keeps 2 * index + 1 below the data size. For the
// bytes 41 00 42 00, index 1 gives 0x0042.
char16_t UnitAt(std::span<const std::uint8_t> data, std::size_t index) {
    return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Both checks run before anything is appended, so a failure leaves `data` unchanged. A zero inside
// the text is refused because it would end the string early when decoded. For "hi" the bytes 68 00
// 69 00 00 00 are appended.
std::uint32_t AppendEncoded(std::string_view text, Bytes& data) {
    if (!IsUtf8(text)) return ERROR_NO_UNICODE_TRANSLATION;
    if (text.find('\0') != std::string_view::npos) return ERROR_INVALID_PARAMETER;
    for (const char16_t unit : Utf8ToUtf16(text)) AppendUnit(data, unit);
    AppendUnit(data, 0);
    return ERROR_SUCCESS;
}

struct TypeEntry {
    std::uint32_t type;
    const char* name;
};

// TypeName and ParseTypeName share this table, so a name produced by one is accepted by the other.
constexpr std::array<TypeEntry, 9> kTypes = {{
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
}};

// Only A–Z are folded; every other byte, including non-ASCII, must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // A replacement character from DecodeUtf8 means a malformed sequence, unless the text
        // itself holds the three-byte encoding of U+FFFD at that point.
        if (DecodeUtf8(text, pos) == 0xFFFD && text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::uint32_t EncodeString(std::string_view text, Bytes& data) {
    Bytes encoded;
    if (const auto error = AppendEncoded(text, encoded)) return error;
    data = std::move(encoded);
    return ERROR_SUCCESS;
}

std::uint32_t DecodeString(std::span<const std::uint8_t> data, std::string& text) {
    // An odd byte count cannot consist of whole 16-bit units.
    if (data.size() % 2 != 0) return ERROR_INVALID_DATA;
    std::u16string units;
    for (std::size_t i = 0; i < data.size() / 2; ++i) {
        const char16_t unit = UnitAt(data, i);
        // Units after the first zero are ignored: the bytes 41 00 00 00 42 00 give "A". Data with
        // no zero is read to its end.
        if (unit == 0) break;
        units += unit;
    }
    text = Utf16ToUtf8(units);
    return ERROR_SUCCESS;
}

bool IsPlainString(std::span<const std::uint8_t> data) {
    std::string text;
    if (DecodeString(data, text) != ERROR_SUCCESS) return false;
    for (const char c : text) {
        // Rejects bytes below 0x20 and DEL.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    Bytes again;
    // Re-encoding catches anything the text form loses. The bytes 41 00, which lack a terminator,
    // decode to "A", but "A" re-encodes to 41 00 00 00, so the result is false. Bytes after the
    // terminator are lost the same way.
    return EncodeString(text, again) == ERROR_SUCCESS &&
           std::equal(again.begin(), again.end(), data.begin(), data.end());
}

// Little-endian: 0x12345678 gives 78 56 34 12.
Bytes EncodeDword(std::uint32_t number) {
    Bytes data(4);
    for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return data;
}

std::uint32_t DecodeDword(std::span<const std::uint8_t> data, std::uint32_t& number) {
    if (data.size() != 4) return ERROR_INVALID_DATA;
    number = 0;
    for (std::size_t i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return ERROR_SUCCESS;
}

Bytes EncodeQword(std::uint64_t number) {
    Bytes data(8);
    for (std::size_t i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return data;
}

std::uint32_t DecodeQword(std::span<const std::uint8_t> data, std::uint64_t& number) {
    if (data.size() != 8) return ERROR_INVALID_DATA;
    number = 0;
    for (std::size_t i = 0; i < 8; ++i) number |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    return ERROR_SUCCESS;
}

std::uint32_t EncodeMultiString(std::span<const std::string> list, Bytes& data) {
    Bytes encoded;
    for (const auto& text : list) {
        // An empty item would encode as a lone zero, which the decoder reads as the end of the
        // list.
        if (text.empty()) return ERROR_INVALID_PARAMETER;
        if (const auto error = AppendEncoded(text, encoded)) return error;
    }
    // This is the list's final zero; an empty list is just 00 00.
    AppendUnit(encoded, 0);
    data = std::move(encoded);
    return ERROR_SUCCESS;
}

std::uint32_t DecodeMultiString(std::span<const std::uint8_t> data, std::vector<std::string>& list) {
    if (data.size() % 2 != 0) return ERROR_INVALID_DATA;
    std::vector<std::string> result;
    std::u16string current;
    for (std::size_t i = 0; i < data.size() / 2; ++i) {
        const char16_t unit = UnitAt(data, i);
        if (unit != 0) {
            current += unit;
            continue;
        }
        // A zero directly after a terminator, or at the start, ends the list. For 41 00 00 00 00
        // 00 42 00 the result is {"A"}.
        if (current.empty()) break;
        result.push_back(Utf16ToUtf8(current));
        current.clear();
    }
    // A last string without a terminator is still kept: 41 00 00 00 42 00 gives {"A", "B"}.
    if (!current.empty()) result.push_back(Utf16ToUtf8(current));
    list = std::move(result);
    return ERROR_SUCCESS;
}

std::string TypeName(std::uint32_t type) {
    for (const auto& entry : kTypes) {
        if (entry.type == type) return entry.name;
    }
    char buffer[32];
    // For unknown types, uppercase hex with no padding: type 20 gives "REG_0x14". Eight hex digits
    // fit easily in the buffer.
    std::snprintf(buffer, sizeof buffer, "REG_0x%X", static_cast<unsigned>(type));
    return buffer;
}

// Only names in the table are accepted; the "REG_0x…" form is not. On failure `type` is left
// unchanged.
bool ParseTypeName(std::string_view name, std::uint32_t& type) {
    for (const auto& entry : kTypes) {
        if (EqualsIgnoringAsciiCase(name, entry.name)) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

} // namespace platform::registry
