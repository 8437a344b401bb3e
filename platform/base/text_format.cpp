/*
 * Builds strings in two ways. Format and FormatV run printf into a std::string sized by a
 * measuring pass. ExpandInserts walks a message template, copying plain text and escapes and
 * passing each %N insert through Convert. Convert rebuilds a printf directive for the 64-bit
 * argument types, so every conversion ends in vsnprintf.
 */
#include "platform/base/text_format.h"

#include "platform/base/ascii.h"

#include <cstdio>
#include <vector>

namespace platform {

std::string FormatV(const char* format, std::va_list args) {
    std::va_list copy;
    // The measuring pass consumes a va_list, so it runs on a copy and leaves args unread for the
    // real write.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    // The size passed is one more than the text so vsnprintf has room for its terminating NUL,
    // which lands in the slot std::string keeps past its last character.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string Format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

namespace {


// Applies one printf conversion (without the leading %) to an argument.
std::optional<std::string> Convert(std::string_view directive, const InsertArg& arg) {
    std::string flags;
    std::size_t i = 0;
    while (i < directive.size() && std::string_view("-+ #0").find(directive[i]) != std::string_view::npos) flags += directive[i++];
    std::string width;
    while (i < directive.size() && platform::IsAsciiDigit(directive[i])) width += directive[i++];
    std::string precision;
    if (i < directive.size() && directive[i] == '.') {
        precision = ".";
        ++i;
        while (i < directive.size() && platform::IsAsciiDigit(directive[i])) precision += directive[i++];
    }
    // Length modifiers carry no meaning here: every number arrives as 64 bits.
    for (std::string_view modifier : {"I64", "ll", "l", "h", "w", "I"}) {
        // The list is tried in order and stops at the first match, so longer modifiers come first:
        // "ll" must be tested before "l", or its second l would be left over as the conversion.
        if (directive.substr(i, modifier.size()) == modifier) {
            i += modifier.size();
            break;
        }
    }
    // Exactly one character, the conversion, must remain, so an empty directive or extra
    // characters fail. Example: "08lx" gives flags "0" and width "8", skips "l" and leaves 'x', so
    // the call is Format("%08llx", value).
    if (i + 1 != directive.size()) return std::nullopt;
    const char conversion = directive[i];
    const std::string head = "%" + flags + width + precision;

    if (conversion == 's' || conversion == 'S') {
        std::string text;
        if (const auto* s = std::get_if<std::string>(&arg)) text = *s;
        else if (const auto* n = std::get_if<std::int64_t>(&arg)) text = std::to_string(*n);
        else text = std::to_string(std::get<std::uint64_t>(arg));
        return Format((head + "s").c_str(), text.c_str());
    }
    if (std::holds_alternative<std::string>(arg)) return std::nullopt;
    const long long value = std::holds_alternative<std::int64_t>(arg)
                                ? static_cast<long long>(std::get<std::int64_t>(arg))
                                : static_cast<long long>(std::get<std::uint64_t>(arg));
    switch (conversion) {
    case 'd':
    case 'i': return Format((head + "lld").c_str(), value);
    case 'u':
    case 'x':
    case 'X':
    // The unsigned conversions reinterpret the 64 bits, so an int64 of -1 under x prints as
    // ffffffffffffffff.
    case 'o': return Format((head + "ll" + conversion).c_str(), static_cast<unsigned long long>(value));
    case 'c': return Format((head + "c").c_str(), static_cast<int>(value));
    default: return std::nullopt;
    }
}

} // namespace

std::optional<std::string> ExpandInserts(std::string_view message, std::span<const InsertArg> args) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= message.size()) break;
        const char next = message[i];
        // %0 returns the text built so far and ignores the rest of the message.
        if (next == '0') return out;
        if (platform::IsAsciiDigit(next)) {
            std::size_t number = static_cast<std::size_t>(next - '0');
            // At most two digits are read, so "%123" is argument 12 followed by a literal 3.
            if (i + 1 < message.size() && platform::IsAsciiDigit(message[i + 1])) number = number * 10 + static_cast<std::size_t>(message[++i] - '0');
            if (number == 0 || number > args.size()) return std::nullopt;
            std::string_view directive = "s";
            if (i + 1 < message.size() && message[i + 1] == '!') {
                const std::size_t end = message.find('!', i + 2);
                if (end == std::string_view::npos) return std::nullopt;
                // The format runs from after the opening ! to the next !, and i moves onto the
                // closing ! so the loop's increment steps past it. Example: "%1!04x!" with 255 as
                // its argument gives "00ff".
                directive = message.substr(i + 2, end - i - 2);
                i = end;
            }
            auto text = Convert(directive, args[number - 1]);
            if (!text) return std::nullopt;
            out += *text;
            continue;
        }
        switch (next) {
        case 'n': out += "\r\n"; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += next; break; // %% %. %! %space and anything else stand for themselves
        }
    }
    return out;
}

} // namespace platform
