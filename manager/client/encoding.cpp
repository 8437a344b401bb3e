/*
 * Converts byte blocks to and from hex, Base64 and PEM text, and creates GUIDs and their text. The
 * decoders skip ASCII whitespace between units and reject malformed or empty input by throwing
 * Win32Exception ERROR_INVALID_DATA "Cannot decode data". PemDecode strips the armour lines and
 * hands the body to the same Base64 decoder; when no BEGIN line is present, it decodes the whole
 * text as plain Base64. CreateGuid turns platform failures into ComException with an HRESULT.
 */
#include "manager/client/encoding.h"

#include "platform/base/ascii.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"

#include <system_error>

namespace {

[[noreturn]] void DecodeFailed() { throw Win32Exception(ERROR_INVALID_DATA, "Cannot decode data"); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }


int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

ByteBlock DecodeBase64(std::string_view text) {
    ByteBlock out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    std::size_t digits = 0;  // significant characters so far
    std::size_t padding = 0; // '=' seen so far
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        // Any digit after an '=' fails, so padding can only come at the end.
        if (value < 0 || padding > 0) DecodeFailed();
        group = group << 6 | static_cast<std::uint32_t>(value);
        // Every fourth digit completes 24 bits, which are written as three bytes.
        if (++digits % 4 == 0) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    const std::size_t tail = digits % 4;
    // Empty input fails, and so does a single leftover digit (6 bits, not a byte). Padding is
    // optional, but when present it must bring the last group to four: "QQ==" has 2 + 2.
    if (digits == 0 || tail == 1 || (padding > 0 && tail + padding != 4)) DecodeFailed();
    // Two leftover digits hold 12 bits, whose top 8 are one byte ("QQ" gives 0x41); three digits
    // hold 18 bits, which give two bytes.
    if (tail == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (tail == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

// The end of the line that starts at `pos` (the position of its LF, or the text's end).
std::size_t LineEnd(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    return end == std::string_view::npos ? text.size() : end;
}

std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    return line;
}

// Finds `prefix` at the start of a line at or after `from`.
std::size_t FindAtLineStart(std::string_view text, std::string_view prefix, std::size_t from) {
    for (std::size_t pos = text.find(prefix, from); pos != std::string_view::npos; pos = text.find(prefix, pos + 1))
        if (pos == 0 || text[pos - 1] == '\n') return pos;
    return std::string_view::npos;
}

} // namespace

ByteBlock HexDecode(std::string_view text) {
    ByteBlock out;
    out.reserve(text.size() / 2);
    for (std::size_t pos = 0; pos < text.size();) {
        if (IsSpace(text[pos])) {
            ++pos;
            continue;
        }
        // Each digit must be followed directly by its partner; an odd digit at the end fails.
        if (pos + 1 >= text.size()) DecodeFailed();
        const int high = platform::HexDigitValue(text[pos]);
        const int low = platform::HexDigitValue(text[pos + 1]);
        if (high < 0 || low < 0) DecodeFailed();
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
        pos += 2;
    }
    // Input that is empty or only whitespace fails.
    if (out.empty()) DecodeFailed();
    return out;
}

std::string HexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // Lowercase with no separators; HexColonText below writes uppercase pairs joined by
        // colons, e.g. "0A:FF".
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string HexColonText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ':';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

ByteBlock PemDecode(std::string_view text) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    constexpr std::string_view kDashes = "-----";
    const std::size_t begin = FindAtLineStart(text, kBegin, 0);
    if (begin == std::string_view::npos) return DecodeBase64(text);

    const std::size_t headerEnd = LineEnd(text, begin);
    const std::string_view header = TrimLine(text.substr(begin, headerEnd - begin));
    // After trailing whitespace is trimmed, the header must end in dashes; the label lies between,
    // e.g. "CERTIFICATE" in "-----BEGIN CERTIFICATE-----". The length check keeps the label's
    // length from going negative.
    if (header.size() < kBegin.size() + kDashes.size() || !header.ends_with(kDashes)) DecodeFailed();
    const std::string_view label =
        header.substr(kBegin.size(), header.size() - kBegin.size() - kDashes.size());
    const std::string footer = "-----END " + std::string(label) + "-----";
    const std::size_t bodyStart = headerEnd < text.size() ? headerEnd + 1 : text.size();
    // Only the first END line after the header is checked, and it must name the same label; text
    // before BEGIN and after END is ignored.
    const std::size_t end = FindAtLineStart(text, "-----END ", bodyStart);
    if (end == std::string_view::npos || TrimLine(text.substr(end, LineEnd(text, end) - end)) != footer)
        DecodeFailed();
    // The body keeps its line breaks, which DecodeBase64 skips.
    return DecodeBase64(text.substr(bodyStart, end - bodyStart));
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Digits[group >> shift & 0x3F];
    }
    // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=";
    // e.g. {0x41} becomes "QQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) group |= std::uint32_t(bytes[i + 1]) << 8;
        out += kBase64Digits[group >> 18 & 0x3F];
        out += kBase64Digits[group >> 12 & 0x3F];
        out += rest == 2 ? kBase64Digits[group >> 6 & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string PemEncode(std::string_view label, std::span<const std::uint8_t> bytes) {
    const std::string body = Base64Encode(bytes);
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    // The body is split into lines of 64 characters, each ending in LF; empty bytes give only the
    // two armour lines.
    for (std::size_t pos = 0; pos < body.size(); pos += 64) {
        out += body.substr(pos, 64);
        out += '\n';
    }
    out += "-----END " + std::string(label) + "-----\n";
    return out;
}

GUID CreateGuid() {
    try {
        return platform::CreateGuid();
    } catch (const std::system_error& error) {
        // Only generic and system codes are mapped through errno; a mapping of 0, or any other
        // error category, yields E_FAIL.
        const bool errnoCode = error.code().category() == std::generic_category() ||
                               error.code().category() == std::system_category();
        const std::uint32_t code = errnoCode ? platform::Win32ErrorFromErrno(error.code().value()) : 0;
        throw ComException(code ? HResultFromWin32(code) : E_FAIL, nullptr, "Cannot create GUID");
    } catch (const std::exception&) {
        throw ComException(E_FAIL, nullptr, "Cannot create GUID");
    }
}

std::string GuidText(const GUID& guid) { return platform::GuidToString(guid); }
