#pragma once

// Certificates from ACME certification authorities (RFC 8555), obtained by the server: the
// directories the server knows and the failure of an order the authority did not fulfil.

#include "manager/client/exception.h"

#include <cstdint>
#include <string>

/// One ACME directory the server knows (Tessaro_AcmeDirectory, key `Name`).
struct RemoteAcmeDirectory {
    /// What the list shows and what ObtainAcmeCertificate names.
    std::string name;
    /// The directory URL.
    std::string url;
    /// The host of the URL, for the "Server" column.
    std::string server;
    std::string description;
    /// The directory the wizard selects first; exactly one directory of the list has it.
    bool isDefault = false;
    /// One of the server's own entries (the public authority and its staging directory); these
    /// cannot be removed.
    bool builtIn = false;

    friend bool operator==(const RemoteAcmeDirectory&, const RemoteAcmeDirectory&) = default;
};

/// Dispositions of an order, as the provider reports them.
inline constexpr std::uint32_t kAcmeDispositionIssued = 3;
/// The authority holds the order for an explicit action (approval, an external account).
inline constexpr std::uint32_t kAcmeDispositionUnderSubmission = 5;

/// The authority did not issue the certificate. GetMessage gives the text shown under "Cannot
/// obtain the certificate": string 254 for an order held for approval (disposition 5), else the
/// error text with the status, or the unexpected-status text; followed by the request id line
/// when there is an id.
class SubmitCertRequestException : public ExceptionImpl<SubmitCertRequestException, Exception> {
public:
    SubmitCertRequestException(std::uint32_t disposition, std::string dispositionMessage, std::string requestId,
                               std::uint32_t status, std::string errorText);

    std::string GetMessage() const override;

    std::uint32_t GetDisposition() const { return disposition_; }
    const std::string& GetDispositionMessage() const { return dispositionMessage_; }
    /// The order's URL at the authority; empty when no order was made.
    const std::string& GetRequestId() const { return requestId_; }
    /// The HTTP status of the authority's problem document; 0 when there was none.
    std::uint32_t GetStatus() const { return status_; }
    /// The problem document's detail (or its type when it has none); may be empty.
    const std::string& GetErrorText() const { return errorText_; }

private:
    std::uint32_t disposition_;
    std::string dispositionMessage_;
    std::string requestId_;
    std::uint32_t status_;
    std::string errorText_;
};
