#pragma once

// What the replication windows show of a replication certificate: whom it was issued to and by,
// when it expires, what it may be used for, and the warning the server tab gives as the end of
// its validity draws near.

#include "manager/client/remote_settings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReplicationCertificateFacts {
    /// The subject's and the issuer's DNS names (the first DNS alternative name, else the common name).
    std::string issuedTo;
    std::string issuedBy;
    /// The end of validity; absent when the certificate's time cannot be read.
    std::optional<std::chrono::system_clock::time_point> expires;
    /// The end of validity as a local short date of the user's locale; "" when absent.
    std::string expiresText;
    /// The friendly names of the enhanced key usages joined by ", ", or "<All>" without any.
    std::string purposes;
    /// The SHA-1 hash of the certificate, which is its identifier.
    std::vector<std::uint8_t> hash;
};

/// Decodes the certificate's data. Throws Win32Exception "Cannot create certificate context" for
/// data that holds no certificate and "Cannot get certificate key usage" for a malformed usage
/// extension.
ReplicationCertificateFacts ReadCertificateFacts(const RemoteReplicationCertificate& certificate);

/// The friendly name of an enhanced key usage ("Server Authentication"), or the identifier itself
/// when it has none.
std::string KeyUsageName(const std::string& oid);

/// The description box of the server tab: " Issued To:\t %s\r\n Issued By:\t %s\r\n Expires On:\t
/// %s\r\n Thumbprint:\t %s\r\n". `state` says what is known of the configured certificate.
enum class CertificateState { None, Found, NotFound, Error };
std::string CertificateDescription(CertificateState state, const ReplicationCertificateFacts& facts,
                                   const std::vector<std::uint8_t>& id);

/// The warning line for a certificate whose validity ends `remaining` from now: expired below
/// zero, "expires today" below one day, "expires in N days" (whole days) below 30 days, none from
/// 30 days on.
struct ExpiryWarning {
    enum class Level { None, Warning, Error };
    Level level = Level::None;
    /// Link markup; empty with Level::None.
    std::string text;
};
ExpiryWarning ExpiryWarningFor(std::chrono::seconds remaining);
