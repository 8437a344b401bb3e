/*
 * Reads a PKCS#12 container from a file and, after its password is checked, extracts the
 * certificate and private key into owned wrappers. VerifyPassword records whether an empty
 * password matched as an empty string or as no password at all, and Parse passes the same form
 * through PasswordArgument, so for an empty password VerifyPassword must run before Parse.
 */
#include "manager/certificates/ssl_pkcs12.h"

#include "manager/certificates/ssl_exception.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <utility>

SSLPkcs12 SSLPkcs12::ReadFile(const std::string& path) {
    SSLBioFile file(path);
    PKCS12* container = d2i_PKCS12_bio(file.Get(), nullptr);
    if (!container) throw SSLException();
    return SSLPkcs12(container);
}

SSLPkcs12::SSLPkcs12(SSLPkcs12&& other) noexcept
    : container_(std::exchange(other.container_, nullptr)), emptyIsNull_(other.emptyIsNull_),
      certificate_(std::move(other.certificate_)), key_(std::move(other.key_)) {}

SSLPkcs12::~SSLPkcs12() { PKCS12_free(container_); }

bool SSLPkcs12::VerifyPassword(const std::string& password) {
    // A container without a MAC accepts any password and keeps its current `emptyIsNull_`.
    if (!PKCS12_mac_present(container_)) return true;
    const int length = static_cast<int>(password.size());
    if (PKCS12_verify_mac(container_, password.c_str(), length)) {
        emptyIsNull_ = false;
        return true;
    }
    // An empty password that failed as an empty string is tried again as no password.
    if (password.empty() && PKCS12_verify_mac(container_, nullptr, 0)) {
        emptyIsNull_ = true;
        ERR_clear_error();
        return true;
    }
    ERR_clear_error();
    return false;
}

const char* SSLPkcs12::PasswordArgument(const std::string& password) const {
    return password.empty() && emptyIsNull_ ? nullptr : password.c_str();
}

void SSLPkcs12::Parse(const std::string& password) {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* additional = nullptr;
    if (!PKCS12_parse(container_, PasswordArgument(password), &key, &certificate, &additional)) throw SSLException();
    // When the library finds no certificate matching the key, the first additional certificate is
    // taken and the rest are freed.
    if (!certificate && additional && sk_X509_num(additional) > 0) certificate = sk_X509_shift(additional);
    sk_X509_pop_free(additional, X509_free);
    // Earlier results are dropped even when this parse yields no key or certificate.
    certificate_.reset();
    key_.reset();
    if (certificate) certificate_.emplace(certificate);
    if (key) key_.emplace(key);
}
