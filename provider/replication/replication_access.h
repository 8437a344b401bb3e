#pragma once

// The files the web server reads for replication, written by the provider (see README.md):
// $ROOT/conf/replication-access (who may replicate which master) and
// $ROOT/conf/tls/replication-trust.pem (the certificates trusted for replication).

#include "provider/core/install.h"

#include <filesystem>

namespace provider {
class Database;
}

namespace provider::replication {

std::filesystem::path AccessFile(const RootLayout& layout);
std::filesystem::path TrustBundle(const RootLayout& layout);
/// $ROOT/conf/replication-trust: the folder an administrator puts trusted PEM certificates into.
std::filesystem::path TrustFolder(const RootLayout& layout);

/// Rewrites the access file from the settings of "halyxsvc", the replication settings in `db`
/// and the masters below `repositoriesFolder` (atomically; 0640, group of the web server's
/// account when the provider runs as root). Throws ProviderError(WBEM_E_FAILED) when it cannot.
void WriteAccessFile(const RootLayout& layout, Database& db, const std::filesystem::path& repositoriesFolder);

/// Rewrites the trust bundle from the trust folder and the server's own replication
/// certificates; returns false (and leaves no file) when there is no certificate to trust.
bool WriteTrustBundle(const RootLayout& layout);

} // namespace provider::replication
