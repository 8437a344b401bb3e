#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// A 128-bit identifier of a class or an interface, laid out as the usual four fields.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

namespace platform {

/// A new random (version 4) GUID. Throws std::system_error when no randomness is available.
GUID CreateGuid();

/// The registry form: braces, 36 upper-case hexadecimal characters with hyphens (38 in all),
/// for example {06622D85-6856-4460-8DE1-A81921B41C4B}.
std::string GuidToString(const GUID& guid);

/// Parses the registry form; braces are optional and case is ignored. Empty on malformed text.
std::optional<GUID> ParseGuid(std::string_view text);

/// A GUID from its text at compile time; the text must be well formed (braces optional).
consteval GUID MakeGuid(std::string_view text) {
    if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
    auto hex = [&](std::size_t pos, std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = pos; i < pos + count; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : throw "bad GUID digit";
            value = value * 16 + static_cast<std::uint64_t>(digit);
        }
        return value;
    };
    if (text.size() != 36) throw "bad GUID length";
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(hex(0, 8));
    g.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    g.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (std::size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    return g;
}

} // namespace platform
