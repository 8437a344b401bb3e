// Certificate and key recognition on arbitrary bytes, as pasted text and as a file (PEM, DER,
// PKCS#12): unreadable content is a result, never a crash or an exception; also the DER
// decoder of the certificate store.

#include "fuzz_input.h"

#include "manager/certificates/certificate_recognition.h"
#include "platform/crypto/certificate.h"

#include <cstdlib>

namespace {

// Offers the empty password only, then gives up.
class NoPassword final : public ICertificatePasswordCallback {
public:
    bool GetPassword(bool retry, std::string& password) override {
        password.clear();
        return !retry;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file;
    const bool keyRequired = size > 0 && (data[0] & 1);
    (void)ParseCertificateText(fuzz::Text(data, size), keyRequired);
    NoPassword passwords;
    (void)ParseCertificateFile(file.Write(data, size), keyRequired, passwords);
    if (const auto certificate = platform::CertificateContext::Decode(std::span<const std::uint8_t>(data, size))) {
        (void)certificate->Sha1Hash();
        (void)certificate->Name(0, 0);
        std::vector<std::string> oids;
        (void)certificate->EnhancedKeyUsages(oids);
    }
    return 0;
}
