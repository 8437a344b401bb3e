// The generated web server configuration, checked by httpd itself.

#include "provider/core/install.h"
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

// Fixture that builds a web server setup under a temporary root, with a self-signed certificate
// already on disk, so each test only changes settings before generating and checking the
// configuration.
class HttpdConfig : public testing::Test {
protected:
    HttpdConfig() {
        setup_.files = provider::WebFiles(provider::Layout(temp_.path() / "root"));
        setup_.repositories = temp_.path() / "root" / "drive_c" / "Repositories";
        setup_.settings.serverName = "svn.example.test";
        setup_.settings.urlPrefix = "/svn";
        setup_.settings.unsecurePort = 18080;
        setup_.settings.securePort = 18443;
        // The repositories, runtime, log and certificate folders are created before anything runs,
        // and openssl below needs the certificate's folder to exist before it can write the key
        // and certificate.
        fs::create_directories(setup_.repositories);
        fs::create_directories(setup_.files.runtimeFolder);
        fs::create_directories(setup_.files.errorLog.parent_path());
        fs::create_directories(setup_.files.certificate.parent_path());
        // Makes an EC P-256 key with no passphrase (-nodes), so it can be read without a prompt,
        // and a certificate valid for one day. The key and certificate paths are single-quoted for
        // the shell, and all output is discarded so only the exit status is checked.
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                    "-subj /CN=svn.example.test -keyout '" + setup_.files.key.string() + "' -out '" +
                                    setup_.files.certificate.string() + "' >/dev/null 2>&1";
        // A failed openssl run is reported, but the fixture still marks the certificate present
        // below, so the later httpd check shows the effect.
        EXPECT_EQ(std::system(command.c_str()), 0);
        // BuildHttpdConfig refuses HTTPS while this is false, which RefusesWhatItCannotServe
        // relies on.
        setup_.hasCertificate = true;
    }
    // The configuration text after httpd accepted it.
    std::string Accepted() {
        const std::string text = provider::BuildHttpdConfig(setup_);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before httpd reads it.
        std::ofstream(setup_.files.config) << text;
        const provider::HttpdCommandResult result = provider::TestHttpdConfig(setup_.files.config);
        // On refusal the message carries httpd's own output and the whole generated text.
        EXPECT_EQ(result.status, 0) << result.output << "\n" << text;
        return text;
    }

    testing_support::TempDir temp_;
    provider::WebServerSetup setup_;
};

TEST_F(HttpdConfig, EveryTlsLevelAndAuthenticationIsAcceptedByHttpd) {
    struct Case {
        std::uint32_t level;
        const char* protocols;
    };
    setup_.settings.useSecureConnection = true;
    setup_.settings.redirectToHttps = true;
    // Level 0 allows TLS 1.2 and 1.3, level 1 adds 1.0 and 1.1, and level 2 allows only 1.3.
    for (const Case c : {Case{0, "SSLProtocol -all +TLSv1.2 +TLSv1.3"},
                         Case{1, "SSLProtocol -all +TLSv1 +TLSv1.1 +TLSv1.2 +TLSv1.3"}, Case{2, "SSLProtocol -all +TLSv1.3"}}) {
        SCOPED_TRACE(c.level);
        setup_.settings.sslCompatibilityLevel = c.level;
        // Only level 1 uses system accounts, so one loop covers both authentication types; level 1
        // expects "AuthBasicProvider tessaro-system" and the others "AuthBasicProvider tessaro".
        setup_.settings.authType = c.level == 1 ? provider::kAuthSystemAccounts : provider::kAuthSubversion;
        const std::string text = Accepted();
        EXPECT_NE(text.find(c.protocols), std::string::npos);
        EXPECT_NE(text.find("Listen 18443"), std::string::npos);
        // With redirectToHttps the plain listener sends clients to the server name on the secure
        // port, here svn.example.test:18443.
        EXPECT_NE(text.find("Redirect permanent / https://svn.example.test:18443/"), std::string::npos);
        EXPECT_NE(text.find(c.level == 1 ? "AuthBasicProvider tessaro-system" : "AuthBasicProvider tessaro"), std::string::npos);
        EXPECT_NE(text.find("SVNPathAuthz short_circuit"), std::string::npos);
        EXPECT_NE(text.find("AuthzSVNAccessFile"), std::string::npos);
    }

    // Served at the site's root, plain HTTP, compression on.
    setup_.settings.useSecureConnection = false;
    // An empty prefix puts the repositories at "<Location />".
    setup_.settings.urlPrefix = "";
    const std::string text = Accepted();
    EXPECT_NE(text.find("<Location />"), std::string::npos);
    EXPECT_NE(text.find("Listen 18080"), std::string::npos);
    // With secure connections off, no TLS directives appear at all.
    EXPECT_EQ(text.find("SSLEngine"), std::string::npos);
    EXPECT_NE(text.find("SetOutputFilter DEFLATE"), std::string::npos);
}

TEST_F(HttpdConfig, RefusesWhatItCannotServe) {
    setup_.settings.useSecureConnection = true;
    setup_.hasCertificate = false;
    // Each refusal is checked before httpd is involved, since BuildHttpdConfig throws on its own.
    EXPECT_ANY_THROW(provider::BuildHttpdConfig(setup_)) << "HTTPS without a certificate";
    setup_.settings.useSecureConnection = false;
    setup_.repositories = temp_.path() / "a\"b";
    // A path with a double quote would break out of the quoted path directives, so generation
    // refuses it.
    EXPECT_ANY_THROW(provider::BuildHttpdConfig(setup_)) << "a quote in a path";
    setup_.repositories = temp_.path() / "${HOME}";
    // A path containing ${HOME} would be read by httpd as a variable reference, so generation
    // refuses it.
    EXPECT_ANY_THROW(provider::BuildHttpdConfig(setup_)) << "a variable in a path";
}

} // namespace
} // namespace provider_test
