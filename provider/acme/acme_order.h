#pragma once

// Obtaining a certificate from an ACME authority with the distribution's client program (uacme)
// for a certificate request whose key stays on the server. The HTTP-01 challenge is answered
// through the web server: the client's hook writes the key authorisation into the challenge
// folder, which the web server serves at /.well-known/acme-challenge/. Nothing is installed.

#include "provider/core/install.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace provider {

/// Where ACME state lives in the system root.
struct AcmeFolders {
    /// Account keys per directory and the work folders of orders (0700).
    std::filesystem::path state;
    /// Served at /.well-known/acme-challenge/ (0755: the web server's account reads it).
    std::filesystem::path challenges;
};
AcmeFolders AcmeFoldersOf(const RootLayout& layout);

/// Dispositions of an order, as the console knows them from certificate authorities.
inline constexpr std::uint32_t kAcmeDenied = 2;
inline constexpr std::uint32_t kAcmeIssued = 3;
inline constexpr std::uint32_t kAcmeUnderSubmission = 5;

struct AcmeOrderResult {
    std::uint32_t disposition = kAcmeDenied;
    std::string dispositionMessage;
    /// The order's URL at the authority; empty when no order was made.
    std::string requestId;
    /// The HTTP status of the authority's problem document, 0 without one.
    std::uint32_t status = 0;
    std::string errorText;
    /// With kAcmeIssued: the certificate and its chain, as PEM.
    std::string certificatePem;
};

struct AcmeOrder {
    /// The client program to run (uacme or a program taking its arguments).
    std::string program;
    std::string directoryUrl;
    /// The PKCS#10 request as PEM.
    std::string requestPem;
    /// Polled while the client runs; true ends the client and the order with
    /// ProviderError::Cancelled.
    std::function<bool()> cancelled;
};

/// Registers an account with the directory the first time, then orders the certificate. An
/// answer of the authority (issued, or a problem document) is the result; a failure without an
/// answer (the program missing or killed, the authority unreachable, a time-out after
/// kAcmeTimeLimit) throws ProviderError(WBEM_E_FAILED) with the client's last message in the
/// details. Orders run one at a time.
AcmeOrderResult RunAcmeOrder(const AcmeFolders& folders, const AcmeOrder& order);

/// The longest an order may take.
inline constexpr int kAcmeTimeLimitSeconds = 300;

} // namespace provider
