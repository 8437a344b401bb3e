/*
 * Wraps an OpenSSL EVP_PKEY with the library's reference count: a copy adds a reference,
 * assignment takes the new reference before it drops the old one, and the destructor drops one.
 * ReadPem and WritePem work through a BIO and turn a library failure into SSLException.
 * TextContainsPrivateKey uses ReadPem as a test.
 */
#include "manager/certificates/SSLPrivateKey.h"

#include "manager/certificates/ssl_exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// Declines every password request; without it the library would ask on the terminal.
int NoPassword(char*, int, int, void*) { return -1; }

} // namespace

SSLPrivateKey::SSLPrivateKey(const SSLPrivateKey& other) : key_(other.key_) { EVP_PKEY_up_ref(key_); }

SSLPrivateKey& SSLPrivateKey::operator=(const SSLPrivateKey& other) {
    if (this != &other) {
        // The new reference is taken before the old one is freed. This way, assigning between two
        // objects that hold the same key never drops its count to zero.
        EVP_PKEY_up_ref(other.key_);
        EVP_PKEY_free(key_);
        key_ = other.key_;
    }
    return *this;
}

SSLPrivateKey::~SSLPrivateKey() { EVP_PKEY_free(key_); }

SSLPrivateKey SSLPrivateKey::ReadPem(SSLBio& bio) {
    // The NoPassword callback makes an encrypted key fail to read instead of prompting for a
    // password.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.Get(), nullptr, NoPassword, nullptr);
    if (!key) throw SSLException();
    return SSLPrivateKey(key);
}

void SSLPrivateKey::WritePem(SSLBio& bio) const {
    // A null cipher writes the key unencrypted.
    if (!PEM_write_bio_PrivateKey(bio.Get(), key_, nullptr, nullptr, 0, nullptr, nullptr)) throw SSLException();
}

bool TextContainsPrivateKey(std::string_view text) {
    try {
        SSLBioMemory bio(text);
        // The parsed key is thrown away at once, and its destructor releases it.
        SSLPrivateKey::ReadPem(bio);
        return true;
    } catch (const SSLException&) {
        return false;
    }
}
