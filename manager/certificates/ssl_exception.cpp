#include "manager/certificates/ssl_exception.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <mutex>

namespace {

void LoadErrorTexts() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); });
}

} // namespace

SSLException::SSLException() {
    LoadErrorTexts();
    char text[1024];
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof(text));
        message_ += text;
        message_ += '\n';
    }
    // A failure that left nothing in the queue still needs words in the error box.
    if (message_.empty()) message_ = "The cryptographic library reported a failure without details.\n";
}

SSLException::SSLException(std::string message) : message_(std::move(message)) { ERR_clear_error(); }
