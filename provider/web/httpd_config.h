#pragma once

// The web server's configuration, generated from the settings: one Apache httpd instance of the
// system root serving the repositories folder through mod_dav_svn under the URL prefix, with
// Basic authentication, the path-based authorization file, optional HTTPS with the server
// certificate, logs under $ROOT/logs and its pid file under $ROOT/run.

#include "provider/replication/slave_connection.h"
#include "provider/web/web_settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace provider {

struct RootLayout;

/// The files of the root's web server instance.
struct WebServerFiles {
    std::filesystem::path config;         // conf/httpd.conf
    std::filesystem::path pidFile;        // run/httpd.pid
    std::filesystem::path runtimeFolder;  // run/web
    std::filesystem::path errorLog;       // logs/httpd-error.log
    std::filesystem::path startLog;       // logs/httpd-start.log: output before the error log opens
    std::filesystem::path accessLog;      // logs/access.log
    std::filesystem::path operationsLog;  // logs/operations.log
    std::filesystem::path passwordFile;   // conf/htpasswd
    std::filesystem::path authzFile;      // conf/authz
    std::filesystem::path checkerSocket;  // run/auth/checker.sock: the system account checker
    std::filesystem::path serviceKeytab;  // conf/http.keytab: the HTTP service's Kerberos keys
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::filesystem::path acmeChallenges;  // www/acme-challenge: served at /.well-known/acme-challenge/
};
WebServerFiles WebFiles(const RootLayout& layout);

inline constexpr char kApacheModulesFolder[] = "/usr/lib/apache2/modules";
inline constexpr char kPamService[] = "tessaro";

/// A master's replication listener: a TLS virtual host of its own that requires client
/// certificates trusted by the replication trust bundle and serves only /.halyx/ through
/// mod_tessaro_replication.
struct ReplicationListenerSetup {
    std::uint16_t port = 0;
    std::filesystem::path certificate;  // the replication certificate (PEM) as server certificate
    std::filesystem::path key;
    std::filesystem::path trustBundle;
    std::filesystem::path accessFile;
    std::filesystem::path module;       // mod_tessaro_replication.so
    /// The longest wait of /.halyx/wait in seconds; 0 leaves the module's default.
    std::uint32_t waitLimitSeconds = 0;
    /// When set: slaves without a certificate authenticate with Negotiate against this keytab
    /// (their Kerberos host identity), and client certificates become optional.
    std::filesystem::path kerberosKeytab;
};

struct WebServerSetup {
    WebSettings settings;
    WebServerFiles files;
    std::filesystem::path repositories;  // the local folder of settings.repositoriesRoot
    bool hasCertificate = false;
    /// The account the server's worker processes run as when it is started by root.
    std::optional<std::string> user;
    std::optional<std::string> group;
    std::filesystem::path modulesFolder = kApacheModulesFolder;
    /// Present when the server's replication certificate and key and the trust bundle exist.
    std::optional<ReplicationListenerSetup> replicationListener;
    /// The slaves below the repositories folder: their writes are passed to their masters.
    std::vector<replication::SlaveRepository> slaves;
    /// What slaves with mutual authentication check their masters against (empty: none).
    std::filesystem::path replicationTrustBundle;
};

/// True when the web server can answer ACME HTTP-01 challenges at /.well-known/acme-challenge/:
/// not when the repositories are served there (an empty URL prefix, or one below
/// /.well-known), because the repositories' location cannot give up a part of itself.
bool ServesAcmeChallenges(const WebSettings& settings);

/// The configuration text. Throws ProviderError when the settings cannot be served: HTTPS
/// without a certificate, a path or name the configuration cannot carry. A slave whose write
/// URL the configuration cannot carry (empty, not http(s), unsafe characters) is served without
/// write-through; the main site never asks for client certificates.
std::string BuildHttpdConfig(const WebServerSetup& setup);

} // namespace provider
