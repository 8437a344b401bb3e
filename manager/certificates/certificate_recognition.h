#pragma once

// Recognising what a file or a pasted text holds: a certificate (PEM, DER or inside a PKCS#12
// container), with or without its private key, and the text the server's certificate calls take
// for it.

#include "manager/certificates/certificate_info.h"

#include <string>
#include <string_view>

/// Results of the recognisers.
enum class CertificateRecognition {
    Recognised = 0,
    /// A PKCS#12 container without a certificate.
    NoCertificate = 1,
    /// A private key was required and there is none.
    NoPrivateKey = 2,
    NotRecognised = 3,
    /// The user cancelled the password prompt.
    Cancelled = 4,
};

/// Asks the user for the password of a protected container.
class ICertificatePasswordCallback {
public:
    virtual ~ICertificatePasswordCallback() = default;
    /// `retry` is false on the first request and true after a wrong password. Returns false when
    /// the user declined; else `password` holds what was typed.
    virtual bool GetPassword(bool retry, std::string& password) = 0;
};

struct RecognisedCertificate {
    CertificateRecognition result = CertificateRecognition::NotRecognised;
    /// Filled for Recognised (and for NoPrivateKey of a PEM text).
    CertificateInfo info;
    /// The text to hand the server: the input text as given (PEM), the PEM certificate (DER), or
    /// the unencrypted PEM key followed by the PEM certificate (a container holding a key).
    std::string certificateText;
};

/// The first PEM certificate of `text`, and with `keyRequired` whether the text also carries an
/// unencrypted private key (NoPrivateKey when not). Never throws for content.
RecognisedCertificate ParseCertificateText(std::string_view text, bool keyRequired);

/// The file at `path` (a local path) read as PEM text, then as a DER certificate, then as a
/// PKCS#12 container opened with the empty password or the ones `passwords` supplies.
/// Throws SimpleException "Cannot read file: it is too large." for a file over 1 MiB and what
/// opening or reading the file throws; unreadable content is a result, never a failure.
RecognisedCertificate ParseCertificateFile(const std::string& path, bool keyRequired,
                                           ICertificatePasswordCallback& passwords);
