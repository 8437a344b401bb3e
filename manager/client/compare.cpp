/*
 * Implements the two text orders. CompareText converts both texts from UTF-8 and hands them to a
 * per-thread invariant English collator. CompareLogical walks both texts in step: it compares
 * digit runs by value and other characters by kind and case folding. Leading zeros and then raw
 * bytes break ties.
 */
#include "manager/client/compare.h"

#include "platform/base/ascii.h"

#include "platform/base/utf.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Collators are costly to build and not safe to share between threads.
QCollator& InvariantCollator(bool ignoreCase) {
    // Each thread builds its own two collators once, on first use.
    thread_local QCollator exact = [] {
        QCollator c{QLocale(QLocale::English, QLocale::AnyTerritory)};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    thread_local QCollator folded = [] {
        QCollator c{QLocale(QLocale::English, QLocale::AnyTerritory)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return ignoreCase ? folded : exact;
}


// Kinds in their sort order.
enum Kind { kOther = 0, kNumber = 1, kLetter = 2 };

Kind KindOf(char32_t c) {
    if (c < 0x80) {
        // Only ASCII digits count as numbers. Non-ASCII digits pass QChar::isLetterOrNumber below
        // and so count as letters.
        if (platform::IsAsciiDigit(static_cast<char>(c))) return kNumber;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return letter ? kLetter : kOther;
    }
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) ? kLetter : kOther;
}

std::string_view DigitRun(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && platform::IsAsciiDigit(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

} // namespace

int CompareText(std::string_view a, std::string_view b, bool ignoreCase) {
    return Sign(InvariantCollator(ignoreCase).compare(ToQString(a), ToQString(b)));
}

int CompareLogical(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    int zeros = 0; // the first difference in leading zeros of equal numbers
    while (i < a.size() && j < b.size()) {
        if (platform::IsAsciiDigit(a[i]) && platform::IsAsciiDigit(b[j])) {
            const std::string_view runA = DigitRun(a, i), runB = DigitRun(b, j);
            const std::string_view valueA = WithoutLeadingZeros(runA), valueB = WithoutLeadingZeros(runB);
            // A longer value without leading zeros is the larger number. "2" and "10" differ in
            // length, so "repo2" sorts first, and no integer conversion is needed that could
            // overflow.
            if (valueA.size() != valueB.size()) return valueA.size() < valueB.size() ? -1 : 1;
            if (const int c = valueA.compare(valueB)) return Sign(c);
            // Only the first such difference is kept. For "7" against "007" the values are equal
            // and zeros becomes -1, which decides only if everything else is equal.
            if (zeros == 0 && runA.size() != runB.size()) zeros = runA.size() < runB.size() ? -1 : 1;
            continue;
        }
        // Reached when at most one side is a digit. Decoding advances i and j past one code point
        // each.
        const char32_t ca = platform::DecodeUtf8(a, i), cb = platform::DecodeUtf8(b, j);
        const Kind kindA = KindOf(ca), kindB = KindOf(cb);
        if (kindA != kindB) return kindA < kindB ? -1 : 1;
        const char32_t fa = kindA == kLetter ? QChar::toCaseFolded(ca) : ca;
        const char32_t fb = kindB == kLetter ? QChar::toCaseFolded(cb) : cb;
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    if (zeros != 0) return zeros;
    return Sign(a.compare(b));
}
