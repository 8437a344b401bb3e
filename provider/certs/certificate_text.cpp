/*
 * Turns certificate text into libcrypto objects and back. ReadCertificateText finds PEM blocks,
 * sorts each label with KindOf, decodes the body with DecodeBase64 and passes the bytes to
 * DecodeCertificate or DecodeKey, recording bad content in the CertificateText flags instead of
 * throwing. Text with no BEGIN marker is read as the Base64 of one DER certificate. The writers go
 * through a memory BIO or a DER buffer of measured size and throw ProviderError carrying the
 * drained libcrypto error queue.
 */
#include "provider/certs/certificate_text.h"

#include "provider/core/provider_error.h"

#include <openssl/pem.h>

#include <array>
#include <climits>

namespace provider::certs {

namespace {

// Other covers every label not named in KindOf; blocks of that kind are skipped.
enum class BlockKind { Certificate, Key, EncryptedKey, Other };

// The match is exact and case-sensitive on the text between "-----BEGIN " and the closing dashes;
// DecodeKey later tells the three key labels apart by this same text.
BlockKind KindOf(std::string_view label) {
    if (label == "CERTIFICATE" || label == "X509 CERTIFICATE") return BlockKind::Certificate;
    if (label == "PRIVATE KEY" || label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY") return BlockKind::Key;
    if (label == "ENCRYPTED PRIVATE KEY") return BlockKind::EncryptedKey;
    return BlockKind::Other;
}

CertificatePtr DecodeCertificate(const std::vector<std::uint8_t>& der) {
    // The upper bound keeps the cast to long from wrapping, since d2i takes its length as a long.
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = der.data();
    CertificatePtr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i advances the cursor past what it consumed, so a cursor short of the end means trailing
    // bytes, which are rejected like a parse failure.
    if (!certificate || cursor != der.data() + der.size()) {
        TakeOpenSslErrors();
        return nullptr;
    }
    return certificate;
}

KeyPtr DecodeKey(std::string_view label, const std::vector<std::uint8_t>& der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = der.data();
    const long length = static_cast<long>(der.size());
    KeyPtr key;
    // A PKCS#8 body is parsed as a key info structure and converted to an EVP_PKEY; the structure
    // is freed whether or not the conversion worked.
    if (label == "PRIVATE KEY") {
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length);
        if (info) {
            key.reset(EVP_PKCS82PKEY(info));
            PKCS8_PRIV_KEY_INFO_free(info);
        }
    } else {
        // Only the three key labels reach here, so any label other than the RSA one is taken as
        // the EC form.
        key.reset(d2i_PrivateKey(label == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC, nullptr, &cursor, length));
    }
    if (!key || cursor != der.data() + der.size()) {
        TakeOpenSslErrors();
        return nullptr;
    }
    return key;
}

} // namespace

// Works in groups of four characters forming 24 bits. Example: "TWE=" gives 19, 22, 4 and a zero
// pad; the group yields bytes 77 and 97 ("Ma"), and the single pad drops the third byte.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    // Built once on first call: each alphabet character maps to its 6-bit value and every other
    // byte maps to -1.
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
        return table;
    }();
    bytes.clear();
    std::uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (unsigned char c : text) {
        // Whitespace is skipped anywhere, even inside a group, so PEM line breaks do not matter.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            // A pad needs at least two data characters before it in its group; this also rejects
            // an '=' after a finished padded group, where count is -1.
            if (count < 2) return false;
            ++padding;
            group <<= 6;
            ++count;
        } else {
            // A data character after a pad, or any byte outside the alphabet, fails the whole
            // text.
            if (padding > 0 || values[c] < 0) return false;
            group = (group << 6) | static_cast<std::uint32_t>(values[c]);
            ++count;
        }
        if (count == 4) {
            // The cast keeps the low eight bits, so each shift selects one of the three bytes; one
            // pad drops the last byte, two pads the last two.
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
            if (padding > 0) {
                // With count at -1, any later character fails, because a pad needs count of at
                // least 2 and a data character is refused once padding is set.
                count = -1;  // nothing may follow the padding
            } else {
                count = 0;
                group = 0;
            }
        } else if (count < 0) {
            return false;
        }
    }
    // Leftover characters (count 1 to 3) mean truncated input. Empty or all-blank text succeeds
    // with no bytes.
    return count == 0 || count == -1;
}

CertificateText ReadCertificateText(std::string_view text) {
    CertificateText result;
    static constexpr std::string_view kBegin = "-----BEGIN ";
    static constexpr std::string_view kDashes = "-----";
    // Counts every private key block, readable or not, so two keys make the key unusable even when
    // both decode.
    std::size_t keyBlocks = 0;

    // Bad Base64 marks the text malformed, but Base64 that is not a certificate just gives an
    // empty result with no flag.
    if (text.find(kBegin) == std::string_view::npos) {
        std::vector<std::uint8_t> der;
        if (!DecodeBase64(text, der)) {
            result.malformed = true;
            return result;
        }
        if (auto certificate = DecodeCertificate(der)) result.certificates.push_back(std::move(certificate));
        return result;
    }

    for (std::size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at)) {
        const std::size_t labelStart = at + kBegin.size();
        const std::size_t labelEnd = text.find(kDashes, labelStart);
        // The label must end with dashes on the same line; otherwise the scan stops and the text
        // is malformed.
        if (labelEnd == std::string_view::npos || text.substr(labelStart, labelEnd - labelStart).find('\n') != std::string_view::npos) {
            result.malformed = true;
            break;
        }
        const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
        // The END line must repeat the exact label, so a block is not closed by an END line
        // carrying another label.
        const std::string endLine = "-----END " + std::string(label) + "-----";
        const std::size_t bodyStart = labelEnd + kDashes.size();
        const std::size_t bodyEnd = text.find(endLine, bodyStart);
        const BlockKind kind = KindOf(label);
        if (kind == BlockKind::Key || kind == BlockKind::EncryptedKey) ++keyBlocks;
        // A block without its END line stops the scan; an unfinished block of kind Other sets no
        // flag.
        if (bodyEnd == std::string_view::npos) {
            if (kind == BlockKind::Certificate) result.malformed = true;
            if (kind == BlockKind::Key || kind == BlockKind::EncryptedKey) result.keyUnreadable = true;
            break;
        }
        // The next search starts after this END line, so BEGIN markers inside a body never start a
        // block.
        at = bodyEnd + endLine.size();
        const std::string_view body = text.substr(bodyStart, bodyEnd - bodyStart);

        std::vector<std::uint8_t> der;
        // A body with headers (Proc-Type, DEK-Info) is an encrypted legacy key.
        const bool decoded = body.find(':') == std::string_view::npos && DecodeBase64(body, der);
        switch (kind) {
        case BlockKind::Certificate:
            if (auto certificate = decoded ? DecodeCertificate(der) : nullptr) {
                result.certificates.push_back(std::move(certificate));
            } else {
                result.malformed = true;
            }
            break;
        case BlockKind::Key:
            if (auto key = decoded ? DecodeKey(label, der) : nullptr) {
                // Only the first readable key is kept.
                if (!result.key) result.key = std::move(key);
            } else {
                result.keyUnreadable = true;
            }
            break;
        // Encrypted PKCS#8 keys are never decrypted here.
        case BlockKind::EncryptedKey: result.keyUnreadable = true; break;
        case BlockKind::Other: break;
        }
    }
    // More than one key block makes the key unreadable, an unreadable key is never returned, and
    // any malformed part empties the whole certificate list.
    if (keyBlocks > 1) result.keyUnreadable = true;
    if (result.keyUnreadable) result.key.reset();
    if (result.malformed) result.certificates.clear();
    return result;
}

std::string CertificatePem(X509* certificate) {
    BioPtr bio = NewMemoryBio();
    if (!PEM_write_bio_X509(bio.get(), certificate)) {
        throw ProviderError(WBEM_E_FAILED, "The certificate cannot be written as text.", TakeOpenSslErrors());
    }
    return MemoryBioText(bio.get());
}

std::vector<std::uint8_t> CertificateDer(X509* certificate) {
    // The first call with a null output only measures; the second writes into a buffer of exactly
    // that size.
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) throw ProviderError(WBEM_E_FAILED, "The certificate cannot be encoded.", TakeOpenSslErrors());
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return der;
}

std::string PrivateKeyPem(EVP_PKEY* key) {
    BioPtr bio = NewMemoryBio();
    // The null cipher and password arguments write the key unencrypted.
    if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
        throw ProviderError(WBEM_E_FAILED, "The private key cannot be written as text.", TakeOpenSslErrors());
    }
    return MemoryBioText(bio.get());
}

std::string RequestPem(X509_REQ* request) {
    BioPtr bio = NewMemoryBio();
    if (!PEM_write_bio_X509_REQ(bio.get(), request)) {
        throw ProviderError(WBEM_E_FAILED, "The certificate request cannot be written as text.", TakeOpenSslErrors());
    }
    return MemoryBioText(bio.get());
}

KeyPtr ReadPrivateKeyPem(std::string_view pem) {
    // Uses the full reader, so the result is null when the text holds no key, a damaged or
    // encrypted one, or more than one key block.
    CertificateText text = ReadCertificateText(pem);
    return std::move(text.key);
}

bool KeyMatches(X509* certificate, EVP_PKEY* key) {
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
    // The public key is borrowed (get0) and not freed here; only a result of 1 from EVP_PKEY_eq
    // counts as a match.
    const bool same = publicKey && key && EVP_PKEY_eq(publicKey, key) == 1;
    TakeOpenSslErrors();
    return same;
}

} // namespace provider::certs
