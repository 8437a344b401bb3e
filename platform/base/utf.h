#pragma once

// UTF-8 (used everywhere inside the program) and UTF-16 (used only where a stored or exchanged
// byte layout demands it). Malformed input becomes U+FFFD; nothing throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
/// The number of UTF-16 code units the text takes.
std::size_t Utf16Length(std::string_view text);
/// Decodes the code point at `pos` and advances `pos`; U+FFFD for a malformed sequence.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t codePoint);

} // namespace platform
