#pragma once

// What the certificate wizard and the certificate page show of a certificate, and hand on.

#include "manager/client/datetime.h"
#include "manager/client/remote_settings.h"

#include <string>
#include <vector>

/// A local date and time that may be missing (null) or impossible to convert (invalid).
struct CertificateDateTime {
    enum class Status { Valid, Invalid, Null };

    Status status = Status::Null;
    /// Local time; meaningful only when the status is Valid.
    DATE value = 0;

    static CertificateDateTime Valid(DATE value) { return {Status::Valid, value}; }
    static CertificateDateTime Invalid() { return {Status::Invalid, 0}; }
    bool IsValid() const { return status == Status::Valid; }

    friend bool operator==(const CertificateDateTime&, const CertificateDateTime&) = default;
};

struct CertificateInfo {
    std::string issuedTo;
    std::string issuedBy;
    CertificateDateTime validFrom;
    CertificateDateTime validTo;
    std::string organization;
    std::string organizationalUnit;
    std::string country;
    std::string state;
    std::string locality;
    /// DNS names of the subject alternative name extension, in order.
    std::vector<std::string> alternativeNames;
    /// The certificate as PEM text; may also carry its private key, and is empty for a preview.
    std::string certificateText;

    friend bool operator==(const CertificateInfo&, const CertificateInfo&) = default;
};

/// How a self-signed certificate about to be made from `subject` will read: issued to and by the
/// common name, valid from now to now plus the subject's validity in days, the subject's name
/// fields, alternative names the additional names followed by the common name, no text.
CertificateInfo PreviewSelfSignedInfo(const RemoteCertificateSubject& subject);

/// The server's record of its certificate as the console shows it.
CertificateInfo InfoFromServerRecord(const RemoteCertificateInfo& record);
