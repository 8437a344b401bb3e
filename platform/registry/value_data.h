#pragma once

// Conversions between program values and the raw data layouts of the registry value types.
// Decoders return ERROR_INVALID_DATA for data that does not fit the layout; encoders return
// ERROR_NO_UNICODE_TRANSLATION for text that is not UTF-8 and ERROR_INVALID_PARAMETER for text
// the layout cannot hold (a zero character; an empty string inside a list).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

using Bytes = std::vector<std::uint8_t>;

/// UTF-16LE with a terminating zero.
std::uint32_t EncodeString(std::string_view text, Bytes& data);
/// Reads up to the first zero character (a missing terminator is accepted); odd lengths are
/// invalid. Unpaired surrogates become U+FFFD.
std::uint32_t DecodeString(std::span<const std::uint8_t> data, std::string& text);
/// True when `data` is exactly what EncodeString makes of some text free of control characters,
/// that is when the text form keeps every byte.
bool IsPlainString(std::span<const std::uint8_t> data);

Bytes EncodeDword(std::uint32_t number);
std::uint32_t DecodeDword(std::span<const std::uint8_t> data, std::uint32_t& number);
Bytes EncodeQword(std::uint64_t number);
std::uint32_t DecodeQword(std::span<const std::uint8_t> data, std::uint64_t& number);

/// Each string UTF-16LE and zero-terminated, then one more zero (an empty list is one zero).
std::uint32_t EncodeMultiString(std::span<const std::string> list, Bytes& data);
/// Reads strings until an empty one or the end of the data; odd lengths are invalid.
std::uint32_t DecodeMultiString(std::span<const std::uint8_t> data, std::vector<std::string>& list);

/// "REG_SZ", "REG_DWORD", ... for the known types; "REG_0x<hex>" for others.
std::string TypeName(std::uint32_t type);
/// Accepts the names TypeName gives for the known types, in any case.
bool ParseTypeName(std::string_view name, std::uint32_t& type);

/// True when `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

} // namespace platform::registry
