// The web server's certificate through the provider, checked with the openssl program.

#include "tests/provider/certs/cert_test_support.h"

#include "provider/certs/certificate_builder.h"
#include "provider/certs/certificate_text.h"
#include "provider/certs/server_certificate.h"
#include "provider/certs/server_certificate_files.h"

#include <gmock/gmock.h>

namespace provider_test {
namespace {

using testing::HasSubstr;
using wmi::Value;

// A key and a certificate made by the openssl program.
struct OutsidePair {
    std::string key;
    std::string certificate;
};

OutsidePair MakeOutsidePair(const testing_support::TempDir& dir, const std::string& name) {
    const auto key = dir.path() / (name + ".key");
    const auto certificate = dir.path() / (name + ".crt");
    Openssl("req -x509 -newkey rsa:2048 -nodes -days 5 -subj '/CN=" + name + ".example.test' -keyout " +
            Quote(key.string()) + " -out " + Quote(certificate.string()));
    return {ReadFile(key), ReadFile(certificate)};
}

// The Base64 body of a PEM block, without its header and footer lines.
std::string BareBase64(const std::string& pem) {
    std::string body;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("-----")) body += line + "\n";
    }
    return body;
}

// The public key of a certificate or key file, as openssl prints it.
std::string PublicKeyOf(const std::filesystem::path& file, bool certificate) {
    return Openssl(certificate ? "x509 -noout -pubkey -in " + Quote(file.string())
                               : "pkey -pubout -in " + Quote(file.string()));
}

std::string ExpiredPair() {
    provider::certs::CertificateSubject subject;
    subject.commonName = "expired.example.test";
    const auto key = provider::certs::GenerateKey();
    provider::certs::SelfSignedOptions options;
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    options.notBefore = now - std::chrono::hours(24 * 10);
    options.notAfter = now - std::chrono::hours(24);
    const auto certificate = provider::certs::MakeSelfSignedCertificate(subject, key.get(), options);
    return provider::certs::PrivateKeyPem(key.get()) + provider::certs::CertificatePem(certificate.get());
}

class ServerCertificateTransport : public testing::TestWithParam<Transport> {};

TEST_P(ServerCertificateTransport, SelfSignedCertificateIsInstalledVerifiedAndDescribed) {
    CertificateProvider server(GetParam());
    EXPECT_TRUE(server.Information().IsNull()) << "a fresh server has no certificate";

    server.CallServer("CreateSelfSignedCertificate",
                      server.SubjectIn("CreateSelfSignedCertificate", "svn.example.test",
                                       {"build.example.test", "192.0.2.7", "SVN.example.test", "2001:db8::1"}));

    const auto crt = server.TlsFolder() / "server.crt";
    const auto key = server.TlsFolder() / "server.key";
    const std::string text = Openssl("x509 -noout -text -in " + Quote(crt.string()));
    EXPECT_THAT(text, HasSubstr("Subject: C = DE, ST = Berlin, L = Berlin, O = Example Org, OU = Operations, CN = svn.example.test"));
    EXPECT_THAT(text, HasSubstr("Issuer: C = DE, ST = Berlin, L = Berlin, O = Example Org, OU = Operations, CN = svn.example.test"));
    EXPECT_THAT(text, HasSubstr("DNS:svn.example.test, DNS:build.example.test, IP Address:192.0.2.7, "
                                "IP Address:2001:DB8:0:0:0:0:0:1"));
    EXPECT_THAT(text, HasSubstr("TLS Web Server Authentication"));
    EXPECT_THAT(text, HasSubstr("sha256WithRSAEncryption"));
    EXPECT_THAT(Openssl("verify -CAfile " + Quote(crt.string()) + " " + Quote(crt.string())), HasSubstr(": OK"));
    EXPECT_EQ(PublicKeyOf(crt, true), PublicKeyOf(key, false));
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(server.TlsFolder()), 0700u);

    const Value info = server.Information();
    ASSERT_FALSE(info.IsNull());
    const wmi::Object& details = info.GetObject();
    EXPECT_EQ(details.ClassName(), "Tessaro_CertificateInformation");
    EXPECT_EQ(details.Get("IssuedTo").GetString(), "svn.example.test");
    EXPECT_EQ(details.Get("IssuedBy").GetString(), "svn.example.test");
    EXPECT_EQ(details.Get("Organization").GetString(), "Example Org");
    EXPECT_EQ(details.Get("OrganizationUnit").GetString(), "Operations");
    EXPECT_EQ(details.Get("CountryCode").GetString(), "DE");
    EXPECT_EQ(details.Get("State").GetString(), "Berlin");
    EXPECT_EQ(details.Get("City").GetString(), "Berlin");
    EXPECT_EQ(details.Get("AlternativeDNSNames").GetStringArray(),
              (std::vector<std::string>{"svn.example.test", "build.example.test"}));
    EXPECT_EQ(details.Get("Base64Certificate").GetString(), ReadFile(crt));
    const auto from = wmi::ToTimePoint(details.Get("ValidFrom").GetDateTime());
    const auto to = wmi::ToTimePoint(details.Get("ValidTo").GetDateTime());
    EXPECT_EQ(to - from, std::chrono::hours(24 * 30));
    EXPECT_LE(std::chrono::abs(std::chrono::system_clock::now() - from), std::chrono::minutes(5));
}

INSTANTIATE_TEST_SUITE_P(Transports, ServerCertificateTransport,
                         testing::Values(Transport::InProcess, Transport::Socket, Transport::Stdio), TransportName);

class ServerCertificate : public testing::Test {
protected:
    void CreateSelfSigned(const std::string& commonName) {
        server_.CallServer("CreateSelfSignedCertificate", server_.SubjectIn("CreateSelfSignedCertificate", commonName));
    }
    std::filesystem::path Crt() const { return server_.TlsFolder() / "server.crt"; }
    std::filesystem::path Key() const { return server_.TlsFolder() / "server.key"; }
    std::filesystem::path RequestKey() const { return server_.TlsFolder() / "request.key"; }

    CertificateProvider server_;
    testing_support::TempDir outside_;
};

TEST_F(ServerCertificate, RequestSignedByAnOutsideAuthorityIsImportedWithItsPendingKey) {
    CreateSelfSigned("old.example.test");
    const std::string oldCertificate = ReadFile(Crt());

    const std::string request =
        server_.CallServer("CreateCertificateRequest",
                           server_.SubjectIn("CreateCertificateRequest", "svn.example.test", {"svn2.example.test"}))
            .Get("ReturnValue")
            .GetString();
    ASSERT_TRUE(request.starts_with("-----BEGIN CERTIFICATE REQUEST-----\n")) << request;
    EXPECT_EQ(ModeOf(RequestKey()), 0600u);
    EXPECT_EQ(ReadFile(Crt()), oldCertificate) << "a request installs nothing";

    const auto requestFile = outside_.write("request.pem", request);
    const std::string shown = Openssl("req -noout -verify -text -in " + Quote(requestFile.string()));
    EXPECT_THAT(shown, HasSubstr("verify OK"));
    EXPECT_THAT(shown, HasSubstr("CN = svn.example.test"));
    EXPECT_THAT(shown, HasSubstr("DNS:svn.example.test, DNS:svn2.example.test"));
    EXPECT_EQ(Openssl("req -noout -pubkey -in " + Quote(requestFile.string())), PublicKeyOf(RequestKey(), false));

    const auto caKey = outside_.path() / "ca.key";
    const auto caCrt = outside_.path() / "ca.crt";
    const auto signedCrt = outside_.path() / "signed.crt";
    Openssl("req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/O=Outside/CN=Outside Test CA' -keyout " +
            Quote(caKey.string()) + " -out " + Quote(caCrt.string()));
    Openssl("x509 -req -in " + Quote(requestFile.string()) + " -CA " + Quote(caCrt.string()) + " -CAkey " +
            Quote(caKey.string()) + " -set_serial 4660 -days 30 -copy_extensions copy -out " + Quote(signedCrt.string()));

    // The authority's answer with its own certificate first.
    const std::string answer = ReadFile(caCrt) + ReadFile(signedCrt);
    EXPECT_EQ(server_.Validate(answer), 0u);
    EXPECT_EQ(server_.Validate(BareBase64(ReadFile(signedCrt))), 0u) << "the DER form in Base64";
    server_.Import(answer);

    EXPECT_FALSE(std::filesystem::exists(RequestKey())) << "the pending key is used up";
    EXPECT_THAT(Openssl("verify -CAfile " + Quote(caCrt.string()) + " " + Quote(Crt().string())), HasSubstr(": OK"));
    EXPECT_EQ(PublicKeyOf(Crt(), true), PublicKeyOf(Key(), false));
    EXPECT_EQ(PublicKeyOf(Key(), false), Openssl("req -noout -pubkey -in " + Quote(requestFile.string())));
    EXPECT_EQ(ModeOf(Key()), 0600u);
    EXPECT_EQ(ReadFile(Crt()), ReadFile(signedCrt) + ReadFile(caCrt)) << "the server's certificate, then its chain";

    const wmi::Object details = server_.Information().GetObject();
    EXPECT_EQ(details.Get("IssuedTo").GetString(), "svn.example.test");
    EXPECT_EQ(details.Get("IssuedBy").GetString(), "Outside Test CA");
    EXPECT_EQ(details.Get("AlternativeDNSNames").GetStringArray(),
              (std::vector<std::string>{"svn.example.test", "svn2.example.test"}));
    EXPECT_EQ(details.Get("Base64Certificate").GetString(), ReadFile(signedCrt));

    // A renewed certificate for the same key is taken with the installed key.
    EXPECT_EQ(server_.Validate(ReadFile(signedCrt)), 0u);
    server_.Import(ReadFile(signedCrt));
    EXPECT_EQ(ReadFile(Crt()), ReadFile(signedCrt));
}

TEST_F(ServerCertificate, SecondSelfSignedVariantReturnsACertificateThatImportInstalls) {
    const std::string certificate =
        server_.CallServer("CreateSelfSignedCertificate2",
                           server_.SubjectIn("CreateSelfSignedCertificate2", "svn.example.test", {"alias.example.test"}))
            .Get("ReturnValue")
            .GetString();
    ASSERT_TRUE(certificate.starts_with("-----BEGIN CERTIFICATE-----\n")) << certificate;
    EXPECT_THAT(certificate, testing::Not(HasSubstr("PRIVATE KEY"))) << "the key stays on the server";
    EXPECT_FALSE(std::filesystem::exists(Crt())) << "nothing is installed before the import";
    const auto pendingKey = server_.TlsFolder() / "self-signed.key";
    EXPECT_EQ(ModeOf(pendingKey), 0600u);

    const auto file = outside_.write("returned.crt", certificate);
    EXPECT_EQ(PublicKeyOf(file, true), PublicKeyOf(pendingKey, false));
    EXPECT_EQ(server_.Validate(certificate), 0u);
    server_.Import(certificate);
    EXPECT_EQ(ReadFile(Crt()), certificate);
    EXPECT_EQ(PublicKeyOf(Key(), false), PublicKeyOf(file, true));
    EXPECT_FALSE(std::filesystem::exists(pendingKey));
    EXPECT_EQ(server_.Information().GetObject().Get("AlternativeDNSNames").GetStringArray(),
              (std::vector<std::string>{"svn.example.test", "alias.example.test"}));
}

TEST_F(ServerCertificate, ValidationCodesSayWhatTheTextHolds) {
    CreateSelfSigned("svn.example.test");
    const std::string installedKey = ReadFile(Key());
    const std::string installedCertificate = ReadFile(Crt());
    const OutsidePair other = MakeOutsidePair(outside_, "other");
    const auto encrypted = outside_.path() / "encrypted.key";
    Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -aes256 -pass pass:secret -out " + Quote(encrypted.string()));
    const std::string request =
        server_.CallServer("CreateCertificateRequest", server_.SubjectIn("CreateCertificateRequest", "r.example.test"))
            .Get("ReturnValue")
            .GetString();

    const struct {
        const char* name;
        std::string text;
        std::uint32_t code;
    } cases[] = {
        {"certificate with its own key", other.key + other.certificate, 0},
        {"key after the certificate", other.certificate + other.key, 0},
        {"certificate of the installed key", installedCertificate, 0},
        {"certificate of no key on the server", other.certificate, 1},
        {"bare Base64 of an unknown certificate", BareBase64(other.certificate), 1},
        {"a key that is not the certificate's", installedKey + other.certificate, 2},
        {"damaged key block", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + other.certificate, 3},
        {"password-protected key", ReadFile(encrypted) + other.certificate, 3},
        {"two keys", other.key + installedKey + other.certificate, 3},
        {"malformed Base64 in a block", "-----BEGIN CERTIFICATE-----\nMII@@@\n-----END CERTIFICATE-----\n", 4},
        {"plain words", "not a certificate", 4},
        {"a request instead of a certificate", request, 4},
        {"empty text", "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server_.Validate(c.text), c.code);
    }
    EXPECT_EQ(ReadFile(Crt()), installedCertificate);
}

TEST_F(ServerCertificate, BadInputIsRefusedClearlyAndChangesNothing) {
    CreateSelfSigned("svn.example.test");
    server_.CallServer("CreateCertificateRequest", server_.SubjectIn("CreateCertificateRequest", "r.example.test"));
    const auto before = Snapshot(server_.TlsFolder());
    ASSERT_EQ(before.size(), 3u);
    const OutsidePair other = MakeOutsidePair(outside_, "other");
    const std::string installedKey = ReadFile(Key());

    const auto import = [&](std::string text) { return [&, text] { server_.Import(text); }; };
    const auto validate = [&](std::string text) { return [&, text] { server_.Validate(text); }; };
    const auto subjectCall = [&](std::string method, std::function<void(wmi::Object&)> change) {
        return [&, method, change] {
            wmi::Object in = server_.SubjectIn(method, "svn.example.test");
            change(in);
            server_.CallServer(method, in);
        };
    };
    const auto put = [](const char* name, Value value) { return [=](wmi::Object& in) { in.Put(name, value); }; };

    const struct {
        const char* name;
        std::function<void()> call;
        const char* says;
    } cases[] = {
        {"certificate and key that do not match", import(installedKey + other.certificate), "do not match each other"},
        {"certificate that matches no key", import(other.certificate), "matches neither"},
        {"malformed Base64", import("-----BEGIN CERTIFICATE-----\nMIIB*==\n-----END CERTIFICATE-----\n"),
         "not a valid Base64"},
        {"malformed bare Base64", import("MIIB=A"), "not a valid Base64"},
        {"no certificate", import(""), "holds no certificate"},
        {"expired certificate", import(ExpiredPair()), "expired on"},
        {"oversized text", import(std::string(300 * 1024, 'A')), "longer than"},
        {"oversized text to validate", validate(std::string(300 * 1024, 'A')), "longer than"},
        {"expired certificate to validate", validate(ExpiredPair()), "expired on"},
        {"control character in the common name",
         subjectCall("CreateSelfSignedCertificate", put("CommonName", Value::String("svn\x01.example.test"))),
         "control characters"},
        {"line break in the state", subjectCall("CreateSelfSignedCertificate2", put("State", Value::String("Ber\nlin"))),
         "control characters"},
        {"escape in the organization",
         subjectCall("CreateCertificateRequest", put("Organization", Value::String("Ex\x1b[31mample"))),
         "control characters"},
        {"Days 0", subjectCall("CreateSelfSignedCertificate", put("Days", Value::UInt32(0))), "'Days'"},
        {"Days 0 for the second variant", subjectCall("CreateSelfSignedCertificate2", put("Days", Value::UInt32(0))), "'Days'"},
        {"no Days", subjectCall("CreateSelfSignedCertificate", put("Days", Value::Null())), "Days"},
        {"empty common name", subjectCall("CreateSelfSignedCertificate", put("CommonName", Value::String("  "))),
         "'CommonName'"},
        {"overlong common name",
         subjectCall("CreateCertificateRequest", put("CommonName", Value::String(std::string(65, 'a')))), "64 characters"},
        {"country name instead of code",
         subjectCall("CreateSelfSignedCertificate", put("CountryCode", Value::String("Germany"))), "'CountryCode'"},
        {"country code with digits", subjectCall("CreateSelfSignedCertificate", put("CountryCode", Value::String("D1"))),
         "two-letter"},
        {"additional name with a space",
         subjectCall("CreateCertificateRequest", put("AdditionalNames", Value::StringArray({"bad name"}))),
         "neither a host name nor an IP address"},
        {"additional name with a path",
         subjectCall("CreateSelfSignedCertificate", put("AdditionalNames", Value::StringArray({"../etc"}))),
         "neither a host name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure failure = FailureOf(c.call);
        EXPECT_EQ(failure.code, WBEM_E_INVALID_PARAMETER);
        EXPECT_THAT(failure.description, HasSubstr(c.says));
        EXPECT_EQ(Snapshot(server_.TlsFolder()), before);
    }
}

// The store under the handlers, with a web configuration step that can be made to fail.
TEST(ServerCertificateStore, FailedWebConfigurationPutsThePreviousCertificateBack) {
    testing_support::TempDir root;
    const provider::RootLayout layout = provider::Layout(root.path());
    bool refuse = false;
    int applied = 0;
    provider::certs::ServerCertificateStore store(layout, [&] {
        ++applied;
        if (refuse) throw provider::ProviderError(WBEM_E_FAILED, "The web server refused the configuration.");
    });
    provider::certs::CertificateSubject subject;
    subject.commonName = "svn.example.test";
    const auto tls = provider::ServerCertificateFolder(layout);

    refuse = true;
    EXPECT_EQ(FailureOf([&] { store.CreateSelfSigned(subject, 30); }).description,
              "The web server refused the configuration.");
    EXPECT_EQ(Snapshot(tls), (std::map<std::string, std::string>{})) << "no certificate before, none after";
    EXPECT_FALSE(store.Current());

    refuse = false;
    store.CreateSelfSigned(subject, 30);
    const std::string request = store.CreateRequest(subject);
    const auto installed = Snapshot(tls);
    ASSERT_EQ(installed.size(), 3u);
    testing_support::TempDir outside;
    const auto requestFile = outside.write("request.pem", request);
    const auto answerFile = outside.path() / "answer.crt";
    Openssl("x509 -req -days 5 -in " + Quote(requestFile.string()) + " -signkey " +
            Quote((tls / "request.key").string()) + " -out " + Quote(answerFile.string()));
    const std::string answer = ReadFile(answerFile);

    refuse = true;
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"new self-signed certificate", [&] { store.CreateSelfSigned(subject, 10); }},
        {"import with the installed key", [&] { store.Import(installed.at("server.crt")); }},
        {"import of the request's answer", [&] { store.Import(answer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf(c.call).code, WBEM_E_FAILED);
        EXPECT_EQ(Snapshot(tls), installed) << "certificate, key and pending key as they were";
    }
    EXPECT_EQ(applied, 5);

    refuse = false;
    store.Import(answer);
    EXPECT_EQ(Snapshot(tls).at("server.crt"), answer) << "the kept request key still completes the request";
    EXPECT_FALSE(std::filesystem::exists(tls / "request.key"));
}

} // namespace
} // namespace provider_test
