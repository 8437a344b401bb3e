/*
 * Turns Base64 text, bare or inside the first PEM block, into bytes. Body finds the block by
 * matching the header's label to a footer with the same label, and returns the whole text when
 * there is no header. DecodePem then skips white space, collects the digits, counts trailing '='
 * and checks the final group. It tops the group up with padding and passes the text to OpenSSL's
 * EVP_DecodeBlock, whose result counts the zero bytes that padding stands for.
 */
#include "platform/crypto/pem.h"

#include <openssl/evp.h>

#include <climits>
#include <string>

namespace platform {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The Base64 body of the first PEM block, or the whole text when it has no armour.
std::optional<std::string_view> Body(std::string_view text) {
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) {
        // A footer without a header is rejected, not read as bare Base64.
        if (text.find(kEnd) != std::string_view::npos) return std::nullopt;
        return text;
    }
    const std::size_t labelStart = begin + kBegin.size();
    const std::size_t labelEnd = text.find(kDashes, labelStart);
    if (labelEnd == std::string_view::npos) return std::nullopt;
    const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
    // The label must stay on the header's line; a line break means the closing dashes found belong
    // to some other text.
    if (label.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    const std::size_t bodyStart = labelEnd + kDashes.size();
    // The footer must repeat the exact label, so a "BEGIN CERTIFICATE" header is closed only by
    // "-----END CERTIFICATE-----".
    const std::string footer = std::string(kEnd) + std::string(label) + std::string(kDashes);
    const std::size_t footerStart = text.find(footer, bodyStart);
    if (footerStart == std::string_view::npos) return std::nullopt;
    return text.substr(bodyStart, footerStart - bodyStart);
}

} // namespace

std::optional<std::vector<std::uint8_t>> DecodePem(std::string_view text) {
    const auto body = Body(text);
    if (!body) return std::nullopt;

    std::string digits;
    std::size_t padding = 0;
    for (const char c : *body) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (IsBase64(c) && padding == 0) {
            digits += c;
        } else {
            return std::nullopt;  // a foreign character, or a digit after padding
        }
    }
    // A final group of one digit cannot carry a byte. Padding, when present, must complete the
    // group exactly: three digits need one '=' and two digits need "==".
    const std::size_t tail = digits.size() % 4;
    if (digits.empty() || tail == 1) return std::nullopt;
    if (padding != 0 && (tail == 0 || padding != 4 - tail)) return std::nullopt;
    const std::size_t added = tail == 0 ? 0 : 4 - tail;
    digits.append(added, '=');
    // EVP_DecodeBlock takes an int length.
    if (digits.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;

    std::vector<std::uint8_t> bytes(digits.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(digits.data()),
                                        static_cast<int>(digits.size()));
    if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) return std::nullopt;
    // Drops the zero bytes that the added padding decoded to. For example, seven digits become
    // eight characters and six decoded bytes, and one byte is dropped, leaving five.
    bytes.resize(bytes.size() - added);
    return bytes;
}

} // namespace platform
