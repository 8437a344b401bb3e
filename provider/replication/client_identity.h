#pragma once

// This server as a replication client: its replication certificate and key (the "halyxsvc"
// CertificateId, certs/replication_store.h) as a TLS client identity, and the trust bundle a
// slave checks a master against when mutual authentication is on.

#include "provider/core/install.h"

#include <filesystem>
#include <string>
#include <vector>

namespace provider::replication {

struct ClientIdentity {
    /// PEM certificate and key (the key 0600, in an owner-only folder under the run folder).
    std::filesystem::path certificatePem;
    std::filesystem::path keyPem;
    /// The same as PKCS#12 for Subversion's ssl-client-cert-file, with its password.
    std::filesystem::path pkcs12;
    std::string pkcs12Password;
    /// $ROOT/conf/tls/replication-trust.pem (see replication_access.h).
    std::filesystem::path trustBundle;
    /// The certificate's common name.
    std::string commonName;
};

/// Prepares the files. Throws ProviderError with ProbableReason 14 when certificate-based
/// replication is off on this server or it has no replication certificate, 11 when the
/// certificate or its key cannot be read.
ClientIdentity PrepareClientIdentity(const RootLayout& layout);

/// The --config-option values for svnsync (and the same settings for an RA session): the client
/// certificate, and for `mutual` the trust bundle as ssl-authority-files; without `mutual` the
/// caller also passes --trust-server-cert-failures (see SvnTrustArguments).
std::vector<std::string> SvnConfigOptions(const ClientIdentity& identity, bool mutual);
/// svnsync arguments for trust: empty with `mutual`, else the --trust-server-cert-failures list.
std::vector<std::string> SvnTrustArguments(bool mutual);

} // namespace provider::replication
