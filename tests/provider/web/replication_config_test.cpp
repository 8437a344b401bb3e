// The replication parts of the generated web server configuration, checked by httpd itself:
// a master's listener and the write-through of slaves.

#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/httpd_module/replication_module_path.h"
#include "provider/web/httpd_config.h"
#include "provider/web/httpd_process.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace provider_test {
namespace {

namespace fs = std::filesystem;

// Fixture like the plain web server one, plus a replication listener on port 14489 with its own
// certificate, for tests that attach it to the setup or set up slave repositories.
class ReplicationConfig : public testing::Test {
protected:
    ReplicationConfig() {
        const fs::path root = temp_.path() / "root";
        setup_.files = provider::WebFiles(provider::Layout(root));
        setup_.repositories = root / "drive_c" / "Repositories";
        setup_.settings.serverName = "svn.example.test";
        setup_.settings.urlPrefix = "/svn";
        setup_.settings.unsecurePort = 18080;
        setup_.settings.securePort = 18443;
        fs::create_directories(setup_.repositories);
        fs::create_directories(setup_.files.runtimeFolder);
        fs::create_directories(setup_.files.errorLog.parent_path());
        fs::create_directories(setup_.files.certificate.parent_path());
        // The site's certificate and the listener's certificate are separate, with different
        // common names.
        NewCertificate(setup_.files.certificate, setup_.files.key, "svn.example.test");
        setup_.hasCertificate = true;
        listener_.port = 14489;
        listener_.certificate = temp_.path() / "replication.crt";
        listener_.key = temp_.path() / "replication.key";
        NewCertificate(listener_.certificate, listener_.key, "replica-one");
        // The listener trusts its own self-signed certificate, so a client presenting that same
        // certificate passes verification.
        listener_.trustBundle = listener_.certificate;
        // Only a path is set; the access file itself is not created here.
        listener_.accessFile = root / "conf" / "replication-access";
        listener_.module = provider::kReplicationModulePath;
    }

    // Shared by both certificates. ASSERT_EQ here returns only from this helper, so the
    // constructor carries on after a failure and the httpd check reports it later.
    static void NewCertificate(const fs::path& certificate, const fs::path& key, const std::string& name) {
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                    "-subj /CN=" + name + " -keyout '" + key.string() + "' -out '" +
                                    certificate.string() + "' >/dev/null 2>&1";
        // Fails the test if openssl exits non-zero.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The configuration text after httpd accepted it.
    std::string Accepted() {
        const std::string text = provider::BuildHttpdConfig(setup_);
        std::ofstream(setup_.files.config) << text;
        const provider::HttpdCommandResult result = provider::TestHttpdConfig(setup_.files.config);
        // On refusal the message carries httpd's output and the whole generated text.
        EXPECT_EQ(result.status, 0) << result.output << "\n" << text;
        return text;
    }

    // Returns the text from opening up to, not including, closing, or an empty string when opening
    // is missing. If closing is missing, find gives npos and substr takes the rest. For
    // "a<X>b</X>c" with "<X>" and "</X>" the result is "<X>b".
    static std::string Block(const std::string& text, const std::string& opening, const std::string& closing) {
        const auto start = text.find(opening);
        return start == std::string::npos ? "" : text.substr(start, text.find(closing, start) - start);
    }

    testing_support::TempDir temp_;
    provider::WebServerSetup setup_;
    provider::ReplicationListenerSetup listener_;
};

TEST_F(ReplicationConfig, OnlyTheListenerAsksForClientCertificates) {
    // Both an HTTP and an HTTPS site are checked, since the listener must stay the only place
    // asking for client certificates in either case.
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "HTTPS site" : "HTTP site");
        setup_.settings.useSecureConnection = https;
        setup_.settings.sslCompatibilityLevel = 2;
        // Without a listener no part of the configuration verifies clients.
        setup_.replicationListener.reset();
        EXPECT_EQ(Accepted().find("SSLVerifyClient"), std::string::npos);

        setup_.replicationListener = listener_;
        setup_.settings.listenAllAddresses = false;
        setup_.settings.listenAddresses = {"127.0.0.1"};
        const std::string text = Accepted();
        const std::string vhost = Block(text, "<VirtualHost *:14489>", "</VirtualHost>");
        EXPECT_NE(text.find("Listen 127.0.0.1:14489\n"), std::string::npos);
        EXPECT_NE(vhost.find("SSLVerifyClient require"), std::string::npos) << vhost;
        // The listener always allows only TLS 1.3 here, matching sslCompatibilityLevel 2 set
        // above.
        EXPECT_NE(vhost.find("SSLProtocol -all +TLSv1.3"), std::string::npos) << vhost;
        // The listener is given the site's public URL as computed by settings.Url().
        EXPECT_NE(vhost.find("TessaroRepositoryUrlBase \"" + setup_.settings.Url() + "\""), std::string::npos) << vhost;
        // find equals rfind only when there is at most one occurrence, and the check above found
        // one, so SSLVerifyClient appears exactly once and only in the listener's block.
        EXPECT_EQ(text.find("SSLVerifyClient"), text.rfind("SSLVerifyClient"));
        // The site's own HTTPS block gets no CA file. On the HTTP site that block is absent, so
        // Block returns an empty string and the check holds.
        EXPECT_EQ(Block(text, "<VirtualHost *:18443>", "</VirtualHost>").find("SSLCACertificateFile"), std::string::npos);
    }

    // One port cannot serve both.
    setup_.replicationListener->port = 18443;
    // The listener on 18443 clashes with the site's secure port, and generation refuses it with a
    // ProviderError, not with just any exception.
    EXPECT_THROW(provider::BuildHttpdConfig(setup_), provider::ProviderError);
}

TEST_F(ReplicationConfig, SlavesPassWritesToTheirMastersOrRefuseThem) {
    // Builds a slave whose folder lies under the repositories root and creates that folder. An
    // empty URL means no master, and mutual selects verification of the master's certificate.
    auto slave = [&](const std::string& name, const std::string& url, bool mutual) {
        provider::replication::SlaveRepository repository{name, setup_.repositories / name, {}};
        repository.connection.masterWriteUrl = url;
        repository.connection.mutual = mutual;
        fs::create_directories(repository.folder);
        return repository;
    };
    // Certificates used to verify masters of mutual slaves are checked against this bundle.
    setup_.replicationTrustBundle = listener_.certificate;
    // The five slaves cover an HTTPS master with a port and mutual verification, an HTTPS master
    // without it, a plain HTTP master, no master at all, and a master URL containing a quote.
    setup_.slaves = {slave("mutual.copy", "https://master.example.test:8443/svn/alpha", true),
                     slave("plain-copy", "https://master.example.test/svn/beta", false),
                     slave("http_copy", "http://master.example.test/svn/gamma", false),
                     slave("no-master", "", false), slave("odd-master", "https://master\"example/svn/x", false)};
    // The empty prefix checks that the generated patterns still hold when repositories are served
    // from the site's root.
    for (const std::string prefix : {"/svn", ""}) {
        SCOPED_TRACE("prefix '" + prefix + "'");
        setup_.settings.urlPrefix = prefix;
        const std::string text = Accepted();
        // Needed because some masters are reached over HTTPS.
        EXPECT_NE(text.find("SSLProxyEngine on"), std::string::npos);
        // The general location uses a negative lookahead to exclude every slave name. Dots are
        // escaped (mutual\.copy), and (/|$) keeps names that merely start with a slave's name,
        // such as "plain-copyX", inside it. With prefix "/svn" the pattern begins "^/svn(?!/(".
        EXPECT_NE(text.find("<LocationMatch \"^" + prefix + "(?!/(mutual\\.copy|plain-copy|http_copy|no-master|odd-master)(/|$))\">"),
                  std::string::npos) << text;
        // Proxy sections are matched on the master URL with its dots escaped. The mutual slave's
        // master must present a certificate that verifies.
        const std::string mutual = Block(text, "<ProxyMatch \"^https://master\\.example\\.test:8443/svn/alpha", "</ProxyMatch>");
        EXPECT_NE(mutual.find("SSLProxyVerify require"), std::string::npos) << text;
        const std::string plain = Block(text, "<ProxyMatch \"^https://master\\.example\\.test/svn/beta", "</ProxyMatch>");
        // A non-mutual HTTPS master is proxied without checking its certificate.
        EXPECT_NE(plain.find("SSLProxyVerify none"), std::string::npos) << text;
        // A plain HTTP master is named directly as SVNMasterURI in the slave's location.
        EXPECT_NE(Block(text, "<Location \"" + prefix + "/http_copy\">", "</Location>")
                      .find("SVNMasterURI http://master.example.test/svn/gamma"),
                  std::string::npos);
        // The slave without a master and the one with the quoted URL are both served read-only,
        // allowing only GET, PROPFIND, OPTIONS and REPORT.
        for (const char* readOnly : {"/no-master\">", "/odd-master\">"}) {
            EXPECT_NE(Block(text, "<Location \"" + prefix + readOnly, "</Location>").find("AllowMethods GET PROPFIND OPTIONS REPORT"),
                      std::string::npos) << readOnly;
        }
    }
}

} // namespace
} // namespace provider_test
