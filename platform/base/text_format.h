#pragma once

// Text formatting: printf-style formats over UTF-8, and the message-formatter inserts
// (%1..%99 with optional !printf-format!) used by string-table texts.

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

/// printf into a std::string; `%s` takes UTF-8.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, std::va_list args);

/// One argument of an insert expansion: a text or a number.
using InsertArg = std::variant<std::string, std::int64_t, std::uint64_t>;

/// Expands the inserts of a message template:
///   %1..%99       the argument as text (numbers in decimal);
///   %N!format!    the argument through the printf conversion `format` (d, i, u, x, X, o, c, s
///                 with flags, width and precision; length modifiers h, l, ll, I64, w are ignored);
///   %% %. %! %space   a literal percent, period, exclamation mark, blank;
///   %n %r %t      CR LF, CR, tab;  %0  ends the text.
/// Line breaks in the template are kept. Returns empty (no text) when an insert names an
/// argument that was not given, a !format! is unterminated or malformed, or a text argument is
/// given to a numeric conversion.
std::optional<std::string> ExpandInserts(std::string_view message, std::span<const InsertArg> args);

} // namespace platform
