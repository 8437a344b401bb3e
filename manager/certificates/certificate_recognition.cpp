/*
 * Tries content in a fixed order: PEM text, then DER bytes, then a PKCS#12 container, stopping at
 * the first format that accepts it. Each step catches SSLException and turns it into a result, so
 * a parse failure never escapes. The file is read once as text and once as bytes, each capped at
 * kMaxFileSize, and the container step opens it again by path.
 */
#include "manager/certificates/certificate_recognition.h"

#include "manager/certificates/ssl_exception.h"
#include "manager/certificates/ssl_pkcs12.h"
#include "manager/client/file_read.h"

namespace {

// The cap is 1 MiB (1,048,576 bytes).
constexpr std::uint64_t kMaxFileSize = 1024 * 1024;

// A refusal with empty info and empty text.
RecognisedCertificate Result(CertificateRecognition result) { return RecognisedCertificate{result, {}, {}}; }

// Step 2: a DER certificate carries no key.
std::optional<RecognisedCertificate> ParseDer(const ByteBlock& bytes, bool keyRequired) {
    try {
        SSLBioMemory bio(bytes);
        const SSLCertificate certificate = SSLCertificate::ReadDer(bio);
        const std::string pem = certificate.PemText();
        // The certificate is parsed before keyRequired is checked. Bytes that are not DER
        // therefore fall through to PKCS#12 instead of being refused for a missing key.
        if (keyRequired) return Result(CertificateRecognition::NoPrivateKey);
        // The PEM is stored twice: as the text for the server and inside info.
        RecognisedCertificate recognised{CertificateRecognition::Recognised, certificate.Info(), pem};
        recognised.info.certificateText = pem;
        return recognised;
    } catch (const SSLException&) {
        return std::nullopt;
    }
}

// Step 3: a PKCS#12 container, asking for its password until it opens or the user gives up.
RecognisedCertificate ParsePkcs12(const std::string& path, bool keyRequired, ICertificatePasswordCallback& passwords) {
    try {
        SSLPkcs12 container = SSLPkcs12::ReadFile(path);
        std::string password;
        // The empty password is tried first. Each failure prompts again, with retry false only on
        // the first prompt; one wrong password gives a prompt with retry false, then one with
        // true.
        for (bool retry = false; !container.VerifyPassword(password); retry = true) {
            if (!passwords.GetPassword(retry, password)) return Result(CertificateRecognition::Cancelled);
        }
        container.Parse(password);
        if (!container.HasCertificate()) return Result(CertificateRecognition::NoCertificate);
        if (keyRequired && !container.HasKey()) return Result(CertificateRecognition::NoPrivateKey);

        const SSLCertificate certificate = container.Certificate();
        RecognisedCertificate recognised{CertificateRecognition::Recognised, certificate.Info(), {}};
        SSLBioMemory text;
        // The key's PEM is written before the certificate, the order RecognisedCertificate
        // describes.
        if (container.HasKey()) container.Key().WritePem(text);
        certificate.WritePem(text);
        recognised.certificateText = text.Text();
        recognised.info.certificateText = recognised.certificateText;
        return recognised;
    } catch (const SSLException&) {
        // Any SSL failure, including one while reading the container, ends as NotRecognised.
        // PKCS#12 is the last step, so this is the final answer.
        return Result(CertificateRecognition::NotRecognised);
    }
}

} // namespace

RecognisedCertificate ParseCertificateText(std::string_view text, bool keyRequired) {
    try {
        SSLBioMemory bio(text);
        const SSLCertificate certificate = SSLCertificate::ReadPem(bio);
        // certificateText keeps the input exactly as given, with any key or other blocks; only the
        // first certificate is parsed into info.
        RecognisedCertificate recognised{CertificateRecognition::Recognised, certificate.Info(), std::string(text)};
        // For NoPrivateKey, info is filled but info.certificateText stays empty.
        if (keyRequired && !TextContainsPrivateKey(text)) {
            recognised.result = CertificateRecognition::NoPrivateKey;
            return recognised;
        }
        recognised.info.certificateText = recognised.certificateText;
        return recognised;
    } catch (const SSLException&) {
        return Result(CertificateRecognition::NotRecognised);
    }
}

RecognisedCertificate ParseCertificateFile(const std::string& path, bool keyRequired,
                                           ICertificatePasswordCallback& passwords) {
    const std::string text = ReadTextFile(path, kMaxFileSize, CP_ACP, false);
    RecognisedCertificate recognised = ParseCertificateText(text, keyRequired);
    // Every PEM result except NotRecognised is final, including NoPrivateKey; only NotRecognised
    // moves on to the next format.
    if (recognised.result != CertificateRecognition::NotRecognised) return recognised;

    // DER gives a value when it parsed, whether Recognised or NoPrivateKey. nullopt means the
    // bytes are tried as PKCS#12.
    if (auto der = ParseDer(ReadFileBytes(path, kMaxFileSize, false), keyRequired)) return *der;
    return ParsePkcs12(path, keyRequired, passwords);
}
