/*
 * Builds display lists and paths from texts, and splits text on separator code points. Each
 * function builds and returns a new string or vector.
 */
#include "manager/client/text_lists.h"

#include "platform/base/utf.h"

#include <algorithm>

std::string JoinNatural(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

std::string JoinWith(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::vector<std::string> Split(std::string_view text, std::string_view separators) {
    std::vector<char32_t> set;
    // Separators are decoded to code points, so a multi-byte separator matches as one whole
    // character rather than byte by byte.
    for (std::size_t pos = 0; pos < separators.size();) set.push_back(platform::DecodeUtf8(separators, pos));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t c = platform::DecodeUtf8(text, pos);
        if (std::find(set.begin(), set.end(), c) == set.end()) continue;
        // A separator at the start, or two in a row, leaves at equal to start, so no empty piece
        // is added; start then moves past all of the separator's bytes.
        if (at > start) pieces.emplace_back(text.substr(start, at - start));
        start = pos;
    }
    // Adds the tail after the last separator, or the whole text when no separator was found.
    if (text.size() > start) pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string JoinPath(std::string_view first, std::string_view second, char separator) {
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    while (!first.empty() && first.back() == separator) first.remove_suffix(1);
    while (!second.empty() && second.front() == separator) second.remove_prefix(1);
    // For "a/" and "/b" with '/', the trims leave "a" and "b", giving "a/b".
    std::string out(first);
    out += separator;
    out += second;
    return out;
}
