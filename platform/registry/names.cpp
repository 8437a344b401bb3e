/*
 * Folds names to a locale-independent upper case and checks key paths and value names against
 * character, length and depth limits. FoldName decodes UTF-8 one code point at a time and maps
 * each through UpperCase, which tries the fixed-distance ranges, then the alternating pairs, then
 * a few single letters. SplitKeyPath and CheckValueName share HasControlCharacter and measure
 * lengths in UTF-16 units.
 */
#include "platform/registry/names.h"

#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "platform/registry/value_data.h"

namespace platform::registry {

namespace {

// Ranges where every lower-case letter sits at a fixed distance from its upper-case letter.
struct ShiftRange {
    char32_t first;
    char32_t last;
    int shift;
};

// Bounds are inclusive; for example 0x0061 falls in the first range and becomes 0x0061 - 32 =
// 0x0041.
constexpr ShiftRange kShiftRanges[] = {
    {0x0061, 0x007A, -32},   {0x00E0, 0x00F6, -32},   {0x00F8, 0x00FE, -32},
    {0x03AD, 0x03AF, -37},   {0x03B1, 0x03C1, -32},   {0x03C3, 0x03CB, -32},
    {0x03CD, 0x03CE, -63},   {0x0430, 0x044F, -32},   {0x0450, 0x045F, -80},
    {0x0561, 0x0586, -48},   {0xFF41, 0xFF5A, -32},
};

// Ranges of alternating upper/lower pairs; `upperIsEven` tells which parity is upper case.
struct PairRange {
    char32_t first;
    char32_t last;
    bool upperIsEven;
};

// Example: in {0x0100, 0x012F, true} the odd 0x0101 is lower case and maps to 0x0100, while the
// even 0x0100 is returned unchanged.
constexpr PairRange kPairRanges[] = {
    {0x0100, 0x012F, true},  {0x0132, 0x0137, true},  {0x0139, 0x0148, false},
    {0x014A, 0x0177, true},  {0x0179, 0x017E, false}, {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true},  {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},
    {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true},
};

char32_t UpperCase(char32_t c) {
    for (const auto& range : kShiftRanges) {
        if (c >= range.first && c <= range.last) return static_cast<char32_t>(static_cast<int>(c) + range.shift);
    }
    for (const auto& range : kPairRanges) {
        if (c >= range.first && c <= range.last) {
            const bool isEven = c % 2 == 0;
            return isEven == range.upperIsEven ? c : c - 1;
        }
    }
    // Single characters whose upper case lies outside every range above; anything else is returned
    // as it is.
    switch (c) {
    case 0x00FF: return 0x0178;
    case 0x03AC: return 0x0386;
    case 0x03C2: return 0x03A3;
    case 0x03CC: return 0x038C;
    case 0x04CF: return 0x04C0;
    default: return c;
    }
}

bool HasControlCharacter(std::string_view name) {
    for (const char c : name) {
        // Bytes below 0x20 and 0x7F; bytes of multi-byte UTF-8 sequences are 0x80 or above and
        // never match.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

} // namespace

std::string FoldName(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    // The loop has no increment because DecodeUtf8 moves pos past each character it reads; the
    // folded code point is written back as UTF-8.
    for (std::size_t pos = 0; pos < name.size();) AppendUtf8(folded, UpperCase(DecodeUtf8(name, pos)));
    return folded;
}

std::uint32_t SplitKeyPath(std::string_view path, std::vector<std::string_view>& components) {
    components.clear();
    // An empty path names the hive root itself and is valid.
    if (path.empty()) return ERROR_SUCCESS;
    // Checked before splitting so that a hostile path costs no more than its length.
    if (path.size() > 4 * kMaxPathLength || Utf16Length(path) > kMaxPathLength) return ERROR_INVALID_PARAMETER;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // An empty part comes from a leading, trailing or doubled backslash.
        if (part.empty() || part == "." || part == ".." || HasControlCharacter(part) || !IsUtf8(part)) {
            return ERROR_INVALID_NAME;
        }
        if (Utf16Length(part) > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        components.push_back(part);
        // Checked after the push, so exactly kMaxDepth components pass and one more fails; on any
        // failure components keeps the parts split so far.
        if (components.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
        if (end == std::string_view::npos) return ERROR_SUCCESS;
        start = end + 1;
    }
}

std::uint32_t CheckValueName(std::string_view name) {
    // The byte bound rejects huge names before scanning them; the empty name passes every check.
    if (name.size() > 4 * kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    if (HasControlCharacter(name) || !IsUtf8(name)) return ERROR_INVALID_NAME;
    if (Utf16Length(name) > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace platform::registry
