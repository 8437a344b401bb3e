// Certificate text as a client hands it to the provider (PEM blocks, or Base64 DER), and the
// strict Base64 decoder: never a crash, and what is read writes back to the same certificates.

#include "fuzz_input.h"

#include "provider/certs/certificate_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace certs = provider::certs;
    const std::string_view text = fuzz::Text(data, size);
    std::vector<std::uint8_t> bytes;
    (void)certs::DecodeBase64(text, bytes);

    const certs::CertificateText read = certs::ReadCertificateText(text);
    if (read.malformed && !read.certificates.empty()) std::abort();
    std::string pem;
    for (const auto& certificate : read.certificates) pem += certs::CertificatePem(certificate.get());
    if (read.key) {
        const std::string keyPem = certs::PrivateKeyPem(read.key.get());
        if (!certs::ReadPrivateKeyPem(keyPem)) std::abort();
        if (!read.certificates.empty()) (void)certs::KeyMatches(read.certificates.front().get(), read.key.get());
    }
    if (!pem.empty()) {
        const certs::CertificateText again = certs::ReadCertificateText(pem);
        if (again.certificates.size() != read.certificates.size()) std::abort();
        for (std::size_t i = 0; i < again.certificates.size(); ++i) {
            if (certs::CertificateDer(again.certificates[i].get()) != certs::CertificateDer(read.certificates[i].get())) {
                std::abort();
            }
        }
    }
    return 0;
}
