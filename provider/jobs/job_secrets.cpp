/*
 * Seals and opens job secrets with AES-256-GCM under a 32-byte key kept in a file under the root.
 * The constructor loads the key, creating it first when absent, and Seal and Open then use it
 * unchanged. Each sealed value carries its own random nonce and tag, so the key alone is enough to
 * open it. Failures are thrown as ProviderError with WBEM_E_FAILED.
 */
#include "provider/jobs/job_secrets.h"

#include "platform/base/hresult.h"
#include "provider/certs/secure_files.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace provider::jobs {

namespace fs = std::filesystem;

namespace {

// A key for AES-256, the 12-byte nonce GCM uses by default, and a full 16-byte tag; together they
// fix the sealed layout of nonce, cipher text, tag.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

[[noreturn]] void Fail(const std::string& what, const std::string& details = {}) {
    throw ProviderError(WBEM_E_FAILED, what, details);
}

// Lets CipherPtr free the OpenSSL context on every return and throw path.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Writes a new key beside `file` and links it into place, so that a concurrent creator's key
// is never replaced: the loser reads the winner's file.
void CreateKeyFile(const fs::path& file) {
    std::vector<std::uint8_t> key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) Fail("Cannot create the job secrets key.");
    // The process id keeps concurrent creators' temporary names apart; O_EXCL and O_NOFOLLOW
    // refuse a name that already exists or is a link.
    const fs::path temporary = file.string() + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("Cannot create the job secrets key.", temporary.string() + ": " + std::strerror(errno));
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike rename, link fails with EEXIST instead of replacing an existing key, and that failure
    // counts as success because the winner's key is read next. errno is saved before unlink can
    // change it.
    const int linked = written ? ::link(temporary.c_str(), file.c_str()) : -1;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!written || (linked != 0 && linkError != EEXIST)) {
        Fail("Cannot create the job secrets key.", file.string() + ": " + std::strerror(linkError));
    }
}

} // namespace

fs::path SecretBox::KeyFile(const fs::path& root) { return root / "keys" / "jobs.key"; }

SecretBox::SecretBox(const fs::path& root) {
    const fs::path file = KeyFile(root);
    certs::EnsurePrivateFolder(file.parent_path());
    auto content = certs::ReadFileIfExists(file);
    if (!content) {
        // Read again after creating, so a process that lost the race uses the key that was linked
        // first.
        CreateKeyFile(file);
        content = certs::ReadFileIfExists(file);
    }
    if (!content || content->size() != kKeySize) Fail("The job secrets key is damaged.", file.string());
    key_.assign(content->begin(), content->end());
}

std::vector<std::uint8_t> SecretBox::Seal(std::string_view secret) const {
    // GCM cipher text is as long as the secret, so a 5-byte secret seals to 12 + 5 + 16 = 33 bytes
    // and an empty one to 28.
    std::vector<std::uint8_t> sealed(kNonceSize + secret.size() + kTagSize);
    if (RAND_bytes(sealed.data(), kNonceSize) != 1) Fail("Cannot encrypt a job secret.");
    CipherPtr context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), sealed.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), sealed.data() + kNonceSize, &length,
                          reinterpret_cast<const unsigned char*>(secret.data()), static_cast<int>(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), sealed.data() + kNonceSize + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + kNonceSize + secret.size()) == 1;
    if (!ok) Fail("Cannot encrypt a job secret.");
    return sealed;
}

std::string SecretBox::Open(const std::vector<std::uint8_t>& sealed) const {
    // Anything shorter than nonce plus tag, 28 bytes, cannot be a sealed value.
    if (sealed.size() < kNonceSize + kTagSize) Fail("A stored job secret is damaged.");
    const std::size_t size = sealed.size() - kNonceSize - kTagSize;
    std::string secret(size, '\0');
    std::vector<std::uint8_t> tag(sealed.end() - kTagSize, sealed.end());
    CipherPtr context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The expected tag has to be set before EVP_DecryptFinal_ex, which checks it; the text is
    // returned only when that check passes.
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), sealed.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length,
                          sealed.data() + kNonceSize, static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(secret.data()) + length, &finalLength) == 1;
    if (!ok) Fail("A stored job secret is damaged or was sealed under another key.");
    return secret;
}

} // namespace provider::jobs
