#pragma once

// Owning handles for the libcrypto objects the certificate code uses, and the text of
// libcrypto's error queue for extended error details.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <string_view>

namespace provider::certs {

struct OpenSslFree {
    void operator()(BIO* p) const { BIO_free_all(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_REQ* p) const { X509_REQ_free(p); }
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(STACK_OF(X509_EXTENSION) * p) const { sk_X509_EXTENSION_pop_free(p, X509_EXTENSION_free); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
    void operator()(ASN1_TIME* p) const { ASN1_TIME_free(p); }
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};

using BioPtr = std::unique_ptr<BIO, OpenSslFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree>;
using CertificatePtr = std::unique_ptr<X509, OpenSslFree>;
using RequestPtr = std::unique_ptr<X509_REQ, OpenSslFree>;
using NamePtr = std::unique_ptr<X509_NAME, OpenSslFree>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree>;
using ExtensionStackPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), OpenSslFree>;
using TimePtr = std::unique_ptr<ASN1_TIME, OpenSslFree>;
using ObjectIdPtr = std::unique_ptr<ASN1_OBJECT, OpenSslFree>;
using BigNumPtr = std::unique_ptr<BIGNUM, OpenSslFree>;

/// Empties this thread's libcrypto error queue and returns its entries joined by "; " (empty
/// when there were none). Call it after a failed libcrypto call and before the next one.
std::string TakeOpenSslErrors();

/// A new memory BIO; throws std::bad_alloc when libcrypto cannot make one.
BioPtr NewMemoryBio();
/// A read-only memory BIO over `data`, which must outlive it.
BioPtr MemoryBioOver(std::string_view data);
/// Everything written to a memory BIO so far.
std::string MemoryBioText(BIO* bio);

} // namespace provider::certs
