/*
 * Turns a WebServerSetup into the text of an Apache httpd configuration, and derives from the root
 * layout the file paths that setup carries. BuildHttpdConfig first rejects settings it cannot
 * serve. It then gathers modules: a base set, the authentication modules from BasicAuth and
 * WithNegotiate, proxy or method-limiting modules for each served slave, and TLS modules when any
 * listener or proxy uses TLS. It writes each module once, followed by the global directives, the
 * Listen lines, the virtual hosts and the repository locations. Each helper appends one part to
 * the same stream. ServedSlaves is computed once, so the parent-path pattern, the module list and
 * the slave locations all name the same slaves. A path or name the configuration cannot carry
 * throws ProviderError, so the caller gets either the whole text or none.
 */
#include "provider/web/httpd_config.h"

#include "platform/base/hresult.h"
#include "provider/acme/acme_order.h"
#include "provider/certs/server_certificate_files.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/web/basic_auth.h"
#include "provider/web/kerberos_auth.h"
#include "provider/web/setting_checks.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace provider {

namespace fs = std::filesystem;

// Every path comes from the layout's root, the folder of its log file, or its run folder. The
// certificate, key and ACME challenge folder come from the helpers of those features, so httpd
// reads the very files they write.
WebServerFiles WebFiles(const RootLayout& layout) {
    WebServerFiles files;
    const fs::path conf = layout.root / "conf";
    const fs::path logs = layout.logFile.parent_path();
    files.config = conf / "httpd.conf";
    files.pidFile = layout.runFolder / "httpd.pid";
    files.runtimeFolder = layout.runFolder / "web";
    files.errorLog = logs / "httpd-error.log";
    files.startLog = logs / "httpd-start.log";
    files.accessLog = logs / "access.log";
    files.operationsLog = logs / "operations.log";
    files.passwordFile = conf / "htpasswd";
    files.authzFile = conf / "authz";
    files.checkerSocket = layout.runFolder / "auth" / "checker.sock";
    files.serviceKeytab = conf / "http.keytab";
    files.certificate = ServerCertificateFile(layout);
    files.key = ServerKeyFile(layout);
    files.acmeChallenges = AcmeFoldersOf(layout).challenges;
    return files;
}

namespace {

// Intermediate (0), legacy (1) and modern (2) TLS.
struct TlsLevel {
    const char* protocols;
    const char* ciphers;  // nullptr: OpenSSL's TLS 1.3 suites only
    bool honorOrder;
};

// Indexed by the SSL compatibility level setting. WriteTlsLevel uses entry 0 for any value above
// 2, so an out-of-range setting gets the intermediate level and never reads past the table.
constexpr TlsLevel kTlsLevels[] = {
    {"-all +TLSv1.2 +TLSv1.3",
     "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
     "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384",
     false},
    {"-all +TLSv1 +TLSv1.1 +TLSv1.2 +TLSv1.3",
     "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
     "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256:"
     "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA384:"
     "ECDHE-ECDSA-AES256-SHA:ECDHE-RSA-AES256-SHA:AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256:"
     "AES256-SHA256:AES128-SHA:AES256-SHA:DES-CBC3-SHA:@SECLEVEL=0",
     true},
    {"-all +TLSv1.3", nullptr, false},
};

// Every path argument in the configuration goes through here. IsConfigSafe must accept the whole
// path first; otherwise a ProviderError is thrown instead of writing a directive with a broken
// argument.
std::string Quoted(const fs::path& path) {
    if (!IsConfigSafe(path.string())) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER,
                            "The path '" + path.string() + "' contains characters the web server cannot use.");
    }
    return "\"" + path.string() + "\"";
}

std::string ListenAddress(const std::string& address, std::uint32_t port) {
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return host + ":" + std::to_string(port);
}

// Either one port-only Listen covering every address, or one Listen per configured address for
// this port. The address is written unquoted, so a space or tab would split the argument; such
// addresses are rejected along with those IsConfigSafe refuses.
void WriteListen(std::ostream& out, const WebSettings& s, std::uint32_t port) {
    if (s.listenAllAddresses) {
        out << "Listen " << port << "\n";
        return;
    }
    for (const auto& address : s.listenAddresses) {
        if (!IsConfigSafe(address) || address.find_first_of(" \t") != std::string::npos) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "The listen address '" + address + "' is not valid.");
        }
        out << "Listen " << ListenAddress(address, port) << "\n";
    }
}

void WriteTlsLevel(std::ostream& out, std::uint32_t level) {
    // Levels 0 to 2 pick their entry; 3 and above fall back to entry 0.
    const TlsLevel& tls = kTlsLevels[level < 3 ? level : 0];
    out << "  SSLProtocol " << tls.protocols << "\n";
    if (tls.ciphers) out << "  SSLCipherSuite " << tls.ciphers << "\n";
    out << "  SSLHonorCipherOrder " << (tls.honorOrder ? "on" : "off") << "\n";
}

// The replication listener: client certificates are required here and only here.
void WriteReplicationListener(std::ostream& out, const WebServerSetup& setup, const ReplicationListenerSetup& listener) {
    const WebSettings& s = setup.settings;
    out << "<VirtualHost *:" << listener.port << ">\n";
    out << "  SSLEngine on\n";
    out << "  SSLCertificateFile " << Quoted(listener.certificate) << "\n";
    out << "  SSLCertificateKeyFile " << Quoted(listener.key) << "\n";
    out << "  SSLCACertificateFile " << Quoted(listener.trustBundle) << "\n";
    // With a Kerberos keytab, client certificates become optional during the handshake, so a slave
    // without one can still reach the Negotiate location below. Without a keytab, a connection
    // without a trusted certificate is refused at TLS level.
    const bool kerberos = !listener.kerberosKeytab.empty();
    out << "  SSLVerifyClient " << (kerberos ? "optional" : "require") << "\n  SSLVerifyDepth 3\n";
    WriteTlsLevel(out, s.sslCompatibilityLevel);
    out << "  TessaroReplication On\n";
    out << "  TessaroReplicationAccessFile " << Quoted(listener.accessFile) << "\n";
    out << "  TessaroReplicationRepositories " << Quoted(setup.repositories) << "\n";
    out << "  TessaroRepositoryUrlBase \"" << s.Url() << "\"\n";
    if (listener.waitLimitSeconds) out << "  TessaroReplicationWaitLimit " << listener.waitLimitSeconds << "\n";
    // The module decides who may ask; the main site's rules (an empty URL prefix puts its
    // location over this one) do not apply here. A slave without a certificate is asked for
    // Negotiate; the module then admits its host principal or refuses it.
    if (kerberos) {
        out << "  TessaroReplicationKerberos On\n";
        out << "  <Location /.halyx>\n    AuthType GSSAPI\n    AuthName \"Replication\"\n";
        // The "keytab:" prefix is part of the quoted argument, so IsConfigSafe checks the whole
        // credential store text, prefix included.
        out << "    GssapiCredStore " << Quoted("keytab:" + listener.kerberosKeytab.string()) << "\n";
        out << "    GssapiAllowedMech krb5\n    GssapiBasicAuth Off\n";
        out << "    Require valid-user\n    AuthzSVNAnonymous Off\n  </Location>\n";
    } else {
        out << "  <Location /.halyx>\n    Require all granted\n    AuthzSVNAnonymous Off\n  </Location>\n";
    }
    // The sync location names the repositories folder itself and turns off path authorization and
    // listing. Access there is decided by the replication module and the /.halyx location rules
    // above, not by the authorization file.
    out << "  <Location /.halyx/sync>\n    DAV svn\n    SVNParentPath " << Quoted(setup.repositories) << "\n";
    out << "    SVNPathAuthz off\n    SVNListParentPath off\n  </Location>\n";
    out << "</VirtualHost>\n\n";
}

// `text` as a literal inside a regular expression of the configuration.
std::string RegexLiteral(std::string_view text) {
    // Puts a backslash before each regular-expression metacharacter so names and URLs match
    // literally. For example, "b.c" becomes "b\.c". Characters outside the set, such as '/', ':'
    // or '-', pass through unchanged.
    std::string pattern;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The write URL goes unquoted into SVNMasterURI, so besides an http or https scheme and
// IsConfigSafe, it must contain no blank that would split that directive's argument.
bool IsUsableWriteUrl(const std::string& url) {
    return (url.starts_with("http://") || url.starts_with("https://")) && IsConfigSafe(url) &&
           url.find_first_of(" \t") == std::string::npos;
}

// The slaves the configuration can name: each gets a location of its own.
std::vector<const replication::SlaveRepository*> ServedSlaves(const WebServerSetup& setup) {
    // The pointers point into setup.slaves and stay valid only while that setup lives and its
    // vector is unchanged.
    std::vector<const replication::SlaveRepository*> slaves;
    for (const auto& slave : setup.slaves) {
        // A slave is named only if its name is non-empty, has no '/' (so it is exactly one URL
        // path segment, as the exclusion pattern expects), and both name and folder pass
        // IsConfigSafe. Any other slave gets no location of its own and is not excluded from the
        // parent path.
        if (!slave.name.empty() && IsConfigSafe(slave.name) && slave.name.find('/') == std::string::npos &&
            IsConfigSafe(slave.folder.string())) {
            slaves.push_back(&slave);
        }
    }
    return slaves;
}

// Only an https write URL needs the proxy TLS engine and a ProxyMatch block with verification
// settings; plain http write-through is proxied without them.
bool PassesWritesOverTls(const replication::SlaveRepository& slave) {
    return IsUsableWriteUrl(slave.connection.masterWriteUrl) && slave.connection.masterWriteUrl.starts_with("https://");
}

// mod_dav_svn takes a repository below SVNParentPath by the first path segment after its
// location, and an inherited SVNParentPath wins over a nested SVNPath: so the repositories
// folder is given only to requests outside the slaves' locations, and each slave is served by
// its own location, which the write-through needs as the root of its requests.
void WriteParentPathOutsideSlaves(std::ostream& out, const WebServerSetup& setup,
                                  const std::vector<const replication::SlaveRepository*>& slaves) {
    std::string names;
    // Names are joined with '|' inside one group. Callers pass a non-empty list, so the group is
    // never empty.
    for (const auto* slave : slaves) names += (names.empty() ? "" : "|") + RegexLiteral(slave->name);
    // For example, prefix "/svn" with slaves "a" and "b.c" gives ^/svn(?!/(a|b\.c)(/|$)). This
    // matches every request under the prefix except those whose first segment is exactly a slave
    // name; "/svn/ab" still matches because the lookahead needs the name to end at '/' or the end
    // of the path.
    out << "<LocationMatch \"^" << RegexLiteral(setup.settings.urlPrefix) << "(?!/(" << names << ")(/|$))\">\n";
    out << "  SVNParentPath " << Quoted(setup.repositories) << "\n</LocationMatch>\n";
}

// Each slave passes clients' writes through mod_proxy to its master; a slave without a usable
// master URL is served read-only, so that no commit can land on it.
void WriteSlaves(std::ostream& out, const WebServerSetup& setup,
                 const std::vector<const replication::SlaveRepository*>& slaves) {
    for (const auto* slave : slaves) {
        const replication::SlaveConnection& connection = slave->connection;
        out << "\n<Location \"" << setup.settings.urlPrefix << "/" << slave->name << "\">\n";
        out << "  DAV svn\n  SVNPath " << Quoted(slave->folder) << "\n";
        // A usable write URL lets mod_dav_svn pass writes to the master through SVNMasterURI.
        // Otherwise AllowMethods keeps only the reading methods, so any request that would change
        // the repository is refused.
        if (IsUsableWriteUrl(connection.masterWriteUrl)) {
            out << "  SVNMasterURI " << connection.masterWriteUrl << "\n";
        } else {
            out << "  AllowMethods GET PROPFIND OPTIONS REPORT\n";
        }
        out << "</Location>\n";
        // Plain http masters need no ProxyMatch: only an https write URL gets proxy TLS settings.
        if (!PassesWritesOverTls(*slave)) continue;
        // The (/|$) tail covers the master URL and everything below it, but not a longer sibling:
        // for ".../repo" it does not match ".../repo2".
        out << "<ProxyMatch \"^" << RegexLiteral(connection.masterWriteUrl) << "(/|$)\">\n";
        // The master's certificate is verified only when the connection is mutual and a trust
        // bundle is configured; in every other case verification, peer name and expiry checks are
        // switched off.
        if (connection.mutual && !setup.replicationTrustBundle.empty()) {
            out << "  SSLProxyVerify require\n  SSLProxyVerifyDepth 3\n";
            out << "  SSLProxyCACertificateFile " << Quoted(setup.replicationTrustBundle) << "\n";
        } else {
            out << "  SSLProxyVerify none\n  SSLProxyCheckPeerName off\n  SSLProxyCheckPeerExpire off\n";
        }
        out << "</ProxyMatch>\n";
    }
}

} // namespace

// For example, prefixes "/.well-known" and "/.well-known/x" count as below it, while
// "/.well-knownx" does not, because the next character must be '/' or the end. An empty prefix
// also returns false, because the repositories location is then "/".
bool ServesAcmeChallenges(const WebSettings& settings) {
    const std::string& prefix = settings.urlPrefix;
    constexpr std::string_view kWellKnown = "/.well-known";
    const bool belowWellKnown = prefix.compare(0, kWellKnown.size(), kWellKnown) == 0 &&
                                (prefix.size() == kWellKnown.size() || prefix[kWellKnown.size()] == '/');
    return !prefix.empty() && !belowWellKnown;
}

std::string BuildHttpdConfig(const WebServerSetup& setup) {
    const WebSettings& s = setup.settings;
    const WebServerFiles& f = setup.files;
    // Both checks run before anything is written, so a refused setup produces no text.
    if (s.useSecureConnection && !setup.hasCertificate) {
        throw ProviderError(WBEM_E_INVALID_OPERATION, "The server has no certificate; HTTPS cannot be used.",
                            "Create or import the server certificate first.");
    }
    if (!IsConfigSafe(s.serverName) || s.serverName.empty()) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER,
                            "The server name '" + s.serverName + "' cannot be used by the web server.");
    }
    // The Basic part is always built; WithNegotiate below either returns it unchanged or wraps it
    // together with Kerberos directives.
    const BasicAuthConfig auth = BasicAuth(s, f.passwordFile, f.checkerSocket);
    const bool redirect = s.useSecureConnection && s.redirectToHttps;

    std::ostringstream out;
    out << "# Generated by tessaro-provider from the server settings; edits are overwritten.\n";
    // ServerRoot is two levels above the configuration file: <root>/conf/httpd.conf gives <root>.
    out << "ServerRoot " << Quoted(setup.files.config.parent_path().parent_path()) << "\n";
    out << "DefaultRuntimeDir " << Quoted(f.runtimeFolder) << "\n";
    out << "PidFile " << Quoted(f.pidFile) << "\n";
    out << "Mutex default:" << f.runtimeFolder.string() << "\n\n";

    // The list may name a module more than once, through authentication, several slaves or
    // replication. The loop below writes each identifier only once.
    std::vector<std::pair<std::string, std::string>> modules = {
        {"mpm_event_module", "mod_mpm_event.so"},  {"authn_core_module", "mod_authn_core.so"},
        {"authz_core_module", "mod_authz_core.so"}, {"alias_module", "mod_alias.so"},
        {"dav_module", "mod_dav.so"},               {"dav_svn_module", "mod_dav_svn.so"},
        {"authz_svn_module", "mod_authz_svn.so"},   {"deflate_module", "mod_deflate.so"},
        {"filter_module", "mod_filter.so"},
    };
    const BasicAuthConfig served = WithNegotiate(s, f.serviceKeytab, auth);
    modules.insert(modules.end(), served.modules.begin(), served.modules.end());
    const auto slaves = ServedSlaves(setup);
    // True when at least one named slave sends writes to an https master. It decides
    // SSLProxyEngine and, with the other TLS uses, whether mod_ssl is loaded.
    const bool proxiesTls =
        std::any_of(slaves.begin(), slaves.end(), [](const auto* slave) { return PassesWritesOverTls(*slave); });
    // Each slave adds its modules; repeats across slaves collapse when the modules are written.
    for (const auto* slave : slaves) {
        if (IsUsableWriteUrl(slave->connection.masterWriteUrl)) {
            modules.emplace_back("proxy_module", "mod_proxy.so");
            modules.emplace_back("proxy_http_module", "mod_proxy_http.so");
        } else {
            modules.emplace_back("allowmethods_module", "mod_allowmethods.so");
        }
    }
    // mod_ssl and its session cache are needed for HTTPS on the main site, for the replication
    // listener, or for proxying to an https master; any one of them is enough.
    const bool usesTls = s.useSecureConnection || setup.replicationListener || proxiesTls;
    if (usesTls) {
        modules.emplace_back("socache_shmcb_module", "mod_socache_shmcb.so");
        modules.emplace_back("ssl_module", "mod_ssl.so");
    }
    // Negotiate on the replication listener needs mod_auth_gssapi even when the main site does not
    // offer it.
    if (setup.replicationListener && !setup.replicationListener->kerberosKeytab.empty()) {
        modules.emplace_back("auth_gssapi_module", "mod_auth_gssapi.so");
    }
    // std::set::insert reports a new element only the first time, so each identifier gets one
    // LoadModule line, in list order, with the file of its first entry.
    std::set<std::string> loaded;
    for (const auto& [id, file] : modules) {
        if (loaded.insert(id).second) out << "LoadModule " << id << " " << Quoted(setup.modulesFolder / file) << "\n";
    }
    // The replication module is loaded from its own path, not from the modules folder.
    if (setup.replicationListener) {
        out << "LoadModule tessaro_replication_module " << Quoted(setup.replicationListener->module) << "\n";
    }
    out << "\n";
    if (setup.user) out << "User " << *setup.user << "\n";
    if (setup.group) out << "Group " << *setup.group << "\n";
    out << "ServerName " << s.serverName << "\n";
    out << "ServerTokens Prod\nServerSignature Off\nTraceEnable Off\n";
    out << "Timeout 300\nKeepAlive On\nMaxKeepAliveRequests 1000\nKeepAliveTimeout 15\n";
    out << "GracefulShutdownTimeout 5\n";
    out << "ErrorLog " << Quoted(f.errorLog) << "\nLogLevel warn\n";
    if (s.accessLogging) {
        out << "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n";
        out << "CustomLog " << Quoted(f.accessLog) << " common\n";
    }
    if (s.operationalLogging) {
        out << "LogFormat \"%t %u %{SVN-REPOS-NAME}e %{SVN-ACTION}e\" svnoperations\n";
        out << "CustomLog " << Quoted(f.operationsLog) << " svnoperations env=SVN-ACTION\n";
    }
    // SVNInMemoryCacheSize is given in kilobytes: 64 MB gives 65536. The value is widened to 64
    // bits before multiplying, so a large setting cannot wrap in a narrower type.
    out << "SVNInMemoryCacheSize " << static_cast<std::uint64_t>(s.svnCacheSizeMb) * 1024 << "\n\n";

    // The active port always comes first. The plain port is added only when it serves the HTTPS
    // redirect. The replication port must differ from both; for example, replication on 443 with
    // HTTPS on 443 throws.
    std::vector<std::uint32_t> ports = {s.ActivePort()};
    if (redirect) ports.push_back(s.unsecurePort);
    if (setup.replicationListener) {
        const std::uint32_t port = setup.replicationListener->port;
        if (std::find(ports.begin(), ports.end(), port) != ports.end()) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER,
                                "Port " + std::to_string(port) + " is the replication port of this server.",
                                "Choose another port for the web server or for replication.");
        }
        ports.push_back(port);
    }
    // With specific listen addresses, every port gets one Listen line per address.
    for (const std::uint32_t port : ports) WriteListen(out, s, port);
    // Denies the whole file system by default; the only folder granted later is the ACME challenge
    // folder.
    out << "\n<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n\n";

    // One shared session cache in the runtime folder serves every TLS virtual host and proxy.
    if (usesTls) out << "SSLSessionCache \"shmcb:" << f.runtimeFolder.string() << "/ssl_cache(512000)\"\n";
    if (proxiesTls) out << "SSLProxyEngine on\n";
    if (setup.replicationListener) WriteReplicationListener(out, setup, *setup.replicationListener);
    // The main HTTPS site uses the server certificate and never asks for client certificates.
    if (s.useSecureConnection) {
        out << "<VirtualHost *:" << s.securePort << ">\n";
        out << "  SSLEngine on\n";
        out << "  SSLCertificateFile " << Quoted(f.certificate) << "\n";
        out << "  SSLCertificateKeyFile " << Quoted(f.key) << "\n";
        WriteTlsLevel(out, s.sslCompatibilityLevel);
        out << "</VirtualHost>\n";
        if (redirect) {
            std::string target = "https://" + s.serverName;
            if (s.securePort != 443) target += ":" + std::to_string(s.securePort);
            out << "<VirtualHost *:" << s.unsecurePort << ">\n  Redirect permanent / " << target << "/\n</VirtualHost>\n";
        }
        out << "\n";
    }
    // Only with a non-empty prefix: with an empty prefix, "/" is the repositories location itself.
    if (s.redirectFromLegacyWebInterface && !s.urlPrefix.empty()) {
        out << "RedirectMatch permanent ^/$ " << s.urlPrefix << "/\n\n";
    }

    if (!slaves.empty()) WriteParentPathOutsideSlaves(out, setup, slaves);
    // An empty prefix serves the repositories at the root.
    out << "<Location " << (s.urlPrefix.empty() ? "/" : s.urlPrefix) << ">\n";
    out << "  DAV svn\n";
    // Without slaves, the parent path sits in this location. With slaves it comes only from the
    // LocationMatch above, so the slave locations below the prefix do not inherit it.
    if (slaves.empty()) out << "  SVNParentPath " << Quoted(setup.repositories) << "\n";
    out << "  SVNListParentPath on\n";
    out << "  SVNPathAuthz short_circuit\n";
    out << "  AuthzSVNAccessFile " << Quoted(f.authzFile) << "\n";
    // Each directive line is indented by two spaces. getline splits on '\n', and the final newline
    // of the directives adds no empty line.
    std::istringstream directives(served.directives);
    for (std::string line; std::getline(directives, line);) out << "  " << line << "\n";
    if (s.useHttpCompression) out << "  SetOutputFilter DEFLATE\n";
    out << "</Location>\n";
    // A folder whose name the authorization file cannot carry (see auth/authz_section.h) would
    // be served under the server-wide rules alone: such folders are not served at all.
    out << "<LocationMatch \"^" << RegexLiteral(s.urlPrefix) << "/[^/]*[]:\\x01-\\x1f\\x7f]\">\n  Require all denied\n</LocationMatch>\n";
    // Written after the main location: httpd merges Location sections in file order, so each
    // slave's DAV settings apply over the main location's for the slave's own path.
    WriteSlaves(out, setup, slaves);
    if (ServesAcmeChallenges(s)) {
        // Answers to an ACME authority's HTTP-01 challenges: plain files, open to everyone.
        out << "\nAlias /.well-known/acme-challenge/ " << Quoted(f.acmeChallenges / "") << "\n";
        // Grants access to the challenge folder alone, overriding the file-system-wide deny above.
        // The Alias target ends with '/' to match the alias's own trailing slash.
        out << "<Directory " << Quoted(f.acmeChallenges) << ">\n  Options None\n  AllowOverride None\n"
            << "  Require all granted\n</Directory>\n";
    }
    return out.str();
}

} // namespace provider
