/*
 * Validates repository names and paths inside a repository, each check returning an empty string
 * or a sentence about the first problem found. New names must first pass a strict character rule,
 * using the C.UTF-8 locale's classes for characters outside ASCII, and then the general name
 * checks. Paths are checked folder name by folder name and canonicalized separately.
 */
#include "provider/svn/names.h"

#include "platform/base/ascii.h"
#include "platform/base/utf.h"

#include <algorithm>
#include <cctype>
#include <locale.h>
#include <wctype.h>

namespace provider::svn {

namespace {

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Covers the C0 controls and DEL only; bytes from 0x80 up pass here.
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool IsDeviceName(std::string_view name) {
    // The stem is the part before the first dot, in upper case: "com1.txt" gives "COM1", which is
    // reserved, while "COM0" and "COM10" are not.
    const std::string stem = Upper(name.substr(0, name.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Letters, digits and combining marks outside ASCII, by the character classes of the C.UTF-8
// locale (its class "combining" holds the Unicode marks). Without that locale nothing outside
// ASCII passes.
bool IsLetterDigitOrMark(char32_t c) {
    struct Classes {
        // The locale is made once, on first use, and kept for the process. Without it every
        // non-ASCII character is refused.
        locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        wctype_t combining = locale ? ::wctype_l("combining", locale) : 0;
    };
    static const Classes classes;
    if (!classes.locale) return false;
    const auto wide = static_cast<wint_t>(c);
    return ::iswalnum_l(wide, classes.locale) ||
           (classes.combining != 0 && ::iswctype_l(wide, classes.combining, classes.locale));
}

bool IsNewNameCharacter(char32_t c) {
    // ASCII allows letters, digits and "-", "." and "_" only, so a space or a bracket fails the
    // rule of new names.
    if (c >= 0x80) return IsLetterDigitOrMark(c);
    const char ascii = static_cast<char>(c);
    return platform::IsAsciiAlpha(ascii) || platform::IsAsciiDigit(ascii) || ascii == '-' || ascii == '.' ||
           ascii == '_';
}

bool FollowsNewNameRule(std::string_view name) {
    // Validity is checked before decoding, so DecodeUtf8 only sees well-formed text; it advances
    // `pos` past each character.
    if (name.empty() || name.front() == '.' || name.back() == '.' || !IsValidUtf8(name)) return false;
    for (std::size_t pos = 0; pos < name.size();) {
        if (!IsNewNameCharacter(platform::DecodeUtf8(name, pos))) return false;
    }
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        // Lead bytes C0, C1 and F5 and above are refused here because they can only start overlong
        // or out-of-range sequences.
        if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
        else return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; a four-byte value above
        // 0x10FFFF is refused too.
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))) return false;
        // UTF-16 surrogate values are not characters in UTF-8.
        if (value >= 0xD800 && value <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

std::string CheckRepositoryName(std::string_view name) {
    if (name.empty()) return "The repository name is empty.";
    // name.size() counts bytes, so a name in another script reaches the limit with fewer
    // characters.
    if (name.size() > kMaxRepositoryName) {
        return "The repository name is longer than " + std::to_string(kMaxRepositoryName) + " characters.";
    }
    if (!IsValidUtf8(name)) return "The repository name is not valid UTF-8 text.";
    if (HasControl(name)) return "The repository name contains control characters.";
    // The checks run in a fixed order and the first failure decides the message.
    if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) {
        return "The repository name contains one of the characters \\ / : * ? \" < > |.";
    }
    if (name.front() == '.' || name.front() == '-') return "The repository name must not start with '.' or '-'.";
    if (name.back() == '.' || name.back() == ' ') return "The repository name must not end with '.' or a space.";
    if (IsDeviceName(name)) return "The repository name is a reserved device name.";
    return {};
}

std::string CheckNewRepositoryName(std::string_view name) {
    if (!FollowsNewNameRule(name)) return std::string(kNewRepositoryNameRule);
    return CheckRepositoryName(name);
}

std::string CheckRepositoryPath(std::string_view path) {
    if (path.size() > kMaxRepositoryPath) {
        return "The path is longer than " + std::to_string(kMaxRepositoryPath) + " characters.";
    }
    if (!IsValidUtf8(path)) return "The path is not valid UTF-8 text.";
    if (HasControl(path)) return "The path contains control characters.";
    if (path.find('\\') != std::string_view::npos) return "The path contains '\\'; folders are separated by '/'.";
    std::string_view rest = path;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    // "", "/" and "//" all reduce to the root and pass.
    if (rest.empty()) return {};
    std::size_t start = 0;
    // Going up to rest.size() includes the last name. "a//b" fails on the empty name between the
    // slashes; "a/./b" fails on ".".
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view name = rest.substr(start, end - start);
        if (name.empty()) return "The path contains an empty folder name.";
        if (name == "." || name == "..") return "The path contains '.' or '..'.";
        start = end + 1;
    }
    return {};
}

// Does no checking of its own: "a/b/" gives "/a/b" and "" gives "/".
std::string CanonicalRepositoryPath(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    if (path.ends_with('/')) path.remove_suffix(1);
    return "/" + std::string(path);
}

} // namespace provider::svn
