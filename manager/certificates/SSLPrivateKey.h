#pragma once

// One parsed private key of the cryptographic library. Copies share the key through the
// library's reference count.

#include "manager/certificates/ssl_bio.h"

#include <string_view>

struct evp_pkey_st;

class SSLPrivateKey {
public:
    /// Takes one reference to `key` (not null).
    explicit SSLPrivateKey(evp_pkey_st* key) : key_(key) {}
    SSLPrivateKey(const SSLPrivateKey& other);
    SSLPrivateKey& operator=(const SSLPrivateKey& other);
    ~SSLPrivateKey();

    /// The first unencrypted PEM private key of the stream (other blocks before it are skipped).
    /// An encrypted key is not read: nobody is asked for its password. Throws SSLException.
    static SSLPrivateKey ReadPem(SSLBio& bio);

    /// Appends the key as unencrypted PEM. Throws SSLException.
    void WritePem(SSLBio& bio) const;

    evp_pkey_st* Native() const { return key_; }

private:
    evp_pkey_st* key_;
};

/// True when a private key can be read from `text` (SSLPrivateKey::ReadPem); false on any
/// failure.
bool TextContainsPrivateKey(std::string_view text);
