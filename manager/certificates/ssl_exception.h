#pragma once

// The failure raised when the cryptographic library (OpenSSL) refuses something.

#include "manager/client/exception.h"

#include <string>

class SSLException : public ExceptionImpl<SSLException, Exception> {
public:
    /// Takes every entry out of the library's error queue (which is empty afterwards): each
    /// rendered as text of at most 1024 bytes followed by "\n".
    SSLException();
    /// A failure the console found itself; the message exactly as given. The library's error
    /// queue is cleared so that its entries do not end up in a later message.
    explicit SSLException(std::string message);

    std::string GetMessage() const override { return message_; }

private:
    std::string message_;
};
