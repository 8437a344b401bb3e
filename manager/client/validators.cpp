/*
 * Implements the input rules with small character tests. Rules limited to ASCII test bytes
 * directly. Rules that admit non-ASCII text decode UTF-8 through AllCodePoints, which refuses
 * malformed input, and apply a test to each code point. NoPeriodAtEnds adds the rule against a
 * leading or trailing period. IsPlainName shares the control-character and forbidden-character
 * test between folder and job names.
 */
#include "manager/client/validators.h"

#include "platform/base/utf.h"

#include <QChar>

#include <algorithm>

namespace {

bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHostCharacter(char c) { return IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_'; }

// Covers the C0 controls, DEL and the C1 range.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Decodes `text` strictly and tests every code point; false for malformed UTF-8.
template <class Test>
bool AllCodePoints(std::string_view text, Test test) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = platform::DecodeUtf8(text, pos);
        // DecodeUtf8 reports malformed input as U+FFFD, so a replacement character is accepted
        // only when the bytes it consumed are exactly its own three-byte encoding.
        if (c == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
        if (!test(c)) return false;
    }
    return true;
}

bool NoPeriodAtEnds(std::string_view text) { return text.empty() || (text.front() != '.' && text.back() != '.'); }

// A name free of control characters and of the characters in `forbidden`, without a period at
// either end.
bool IsPlainName(std::string_view text, std::string_view forbidden) {
    return NoPeriodAtEnds(text) && AllCodePoints(text, [forbidden](char32_t c) {
               // Controls are refused first. Code points from 0x80 up are never looked up in
               // `forbidden`, so the cast to char is only made for ASCII.
               return !IsControl(c) && (c >= 0x80 || forbidden.find(static_cast<char>(c)) == std::string_view::npos);
           });
}

} // namespace

bool IsStandardHostName(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHostCharacter); }

bool IsAccountName(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHostCharacter); }

bool IsRepositoryName(std::string_view text) {
    return NoPeriodAtEnds(text) && AllCodePoints(text, [](char32_t c) {
               // ASCII goes through the host-name character set, so spaces and other punctuation
               // are refused. Other code points must be letters, numbers or marks according to
               // QChar.
               if (c < 0x80) return IsHostCharacter(static_cast<char>(c));
               return QChar::isLetterOrNumber(c) || QChar::isMark(c);
           });
}

bool IsFolderName(std::string_view text) { return IsPlainName(text, "\"/:<>\\|"); }

bool IsJobName(std::string_view text) { return IsPlainName(text, "\"*/:<>?\\|"); }

bool IsAbsolutePath(std::string_view text) {
    // Drive form: "C:/" passes even with nothing after the separator.
    if (text.size() >= 3 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
        text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        return true;
    if (!text.starts_with("\\\\")) return false;
    const std::string_view rest = text.substr(2);
    const std::size_t end = rest.find('\\');
    if (end == std::string_view::npos) return false;
    const std::string_view server = rest.substr(0, end);
    return !server.empty() && server != "?" && server != "." && end + 1 < rest.size();
}

bool IsUrlPrefix(std::string_view text) {
    if (text.empty()) return true;
    // A lone "/" fails the size check.
    return text.size() >= 2 && text[0] == '/' && std::all_of(text.begin() + 1, text.end(), [](char c) {
               return IsAsciiLetterOrDigit(c) || c == '-' || c == '_';
           });
}

bool IsReplicatorName(std::string_view text) { return !text.empty() && IsStandardHostName(text); }

bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}
