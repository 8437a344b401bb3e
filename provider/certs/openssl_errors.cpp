/*
 * Drains this thread's libcrypto error queue into one string and makes memory BIOs, throwing
 * std::bad_alloc when libcrypto returns null.
 */
#include "provider/certs/openssl_handles.h"

#include <openssl/err.h>

#include <climits>
#include <new>

namespace provider::certs {

std::string TakeOpenSslErrors() {
    std::string text;
    // ERR_get_error pops the oldest entry and returns 0 once the queue is empty; each message is
    // cut to fit the 256-byte buffer.
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

BioPtr NewMemoryBio() {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) throw std::bad_alloc();
    return bio;
}

BioPtr MemoryBioOver(std::string_view data) {
    // BIO_new_mem_buf takes an int length.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!bio) throw std::bad_alloc();
    return bio;
}

std::string MemoryBioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

} // namespace provider::certs
