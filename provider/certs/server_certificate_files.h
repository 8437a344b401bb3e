#pragma once

// Where the server's TLS certificate lives in the system root. The web server's configuration
// points at these files; the certificate methods write them (keys owner-only).

#include "provider/core/install.h"

#include <filesystem>
#include <system_error>

namespace provider {

inline std::filesystem::path ServerCertificateFolder(const RootLayout& layout) { return layout.root / "conf" / "tls"; }
/// The server certificate (PEM), followed by any chain certificates.
inline std::filesystem::path ServerCertificateFile(const RootLayout& layout) {
    return ServerCertificateFolder(layout) / "server.crt";
}
/// The private key of the server certificate (PEM, 0600).
inline std::filesystem::path ServerKeyFile(const RootLayout& layout) { return ServerCertificateFolder(layout) / "server.key"; }
/// The private key of a certificate request waiting for its answer (PEM, 0600).
inline std::filesystem::path PendingRequestKeyFile(const RootLayout& layout) {
    return ServerCertificateFolder(layout) / "request.key";
}

/// The private key of a self-signed certificate created but not yet installed (PEM, 0600);
/// importing that certificate installs it with this key.
inline std::filesystem::path PendingSelfSignedKeyFile(const RootLayout& layout) {
    return ServerCertificateFolder(layout) / "self-signed.key";
}

/// True when a server certificate and its key are installed.
inline bool HasServerCertificate(const RootLayout& layout) {
    std::error_code error;
    return std::filesystem::is_regular_file(ServerCertificateFile(layout), error) &&
           std::filesystem::is_regular_file(ServerKeyFile(layout), error);
}

} // namespace provider
