#include "manager/certificates/ssl_bio.h"

#include "manager/certificates/ssl_exception.h"
#include "platform/base/win32_error.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

// Library start-up, once per process with this module. Containers exported by older systems
// protect their certificates with ciphers only the legacy provider has; where it is missing
// such containers stay unreadable and everything else works.
// The provider stays loaded for the life of the process; its handle is kept so that it is
// not mistaken for a leak.
[[maybe_unused]] OSSL_PROVIDER* const kLegacyProvider = [] {
    OPENSSL_init_crypto(0, nullptr);
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    ERR_clear_error();
    return legacy;
}();

} // namespace

SSLBio::SSLBio(bio_st* bio) : bio_(bio) {
    if (!bio_) throw SSLException();
}

SSLBio::~SSLBio() { BIO_free_all(bio_); }

namespace {

BIO* OpenFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) throw Win32Exception(platform::Win32ErrorFromErrno(errno), "Cannot open file '%s'", path.c_str());
    BIO* bio = BIO_new_fp(file, BIO_CLOSE);
    if (!bio) std::fclose(file);
    return bio;
}

} // namespace

SSLBioFile::SSLBioFile(const std::string& path) : SSLBio(OpenFile(path)) {}

SSLBioMemory::SSLBioMemory() : SSLBio(BIO_new(BIO_s_mem())) {}

SSLBioMemory::SSLBioMemory(std::span<const std::uint8_t> bytes) : SSLBioMemory() { Write(bytes.data(), bytes.size()); }

SSLBioMemory::SSLBioMemory(std::string_view text) : SSLBioMemory() { Write(text.data(), text.size()); }

void SSLBioMemory::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        const int written = BIO_write(Get(), bytes, chunk);
        if (written <= 0) throw SSLException();
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::string SSLBioMemory::Text() const {
    char* data = nullptr;
    const long size = BIO_get_mem_data(Get(), &data);
    if (size <= 0 || !data) return {};
    return std::string(data, static_cast<std::size_t>(size));
}
