// Certificates from ACME authorities through the model: what is sent, how the answers read,
// the texts of an unfulfilled order, and the whole path against the real provider and a local
// authority.

#include "manager/client/model.h"

#include "server_settings_fixture.h"

#include <gmock/gmock.h>

#ifdef TESSARO_HAVE_PROVIDER
#include "provider/core/provider.h"
#include "tests/support/acme_test_authority.h"
#include "tests/support/scoped_env.h"
#endif

namespace {

namespace wmi = platform::wmi;
using session_test::Catch;
using settings_test::kWebServerPath;
using settings_test::ScriptedModel;
using testing::HasSubstr;

// The exact message for a held order, used both by itself and with a request-ID line appended. The
// cases below show that status, error text and disposition message do not change it. The
// real-provider test also expects it word for word.
constexpr const char* kHeldText =
    "The certificate cannot be obtained automatically because the Certification Authority is configured to require an "
    "explicit approval for such certificate requests.\r\n\r\nPlease ask your system administrator to ensure that the "
    "Certification Authority allows the automatic enrollment of the certificates using the 'Web Server' template or "
    "consider using other options of changing the server certificate.";

// Only the common name varies between calls; the other fields are fixed. The scripted obtain call
// shows the sent line carries no validity days, and that the unset OrganizationUnit, State and
// City are still sent as empty values.
RemoteCertificateSubject Subject(const std::string& commonName) {
    RemoteCertificateSubject subject;
    subject.commonName = commonName;
    subject.additionalNames = {"svn"};
    subject.organization = "Example";
    subject.countryCode = "NL";
    subject.validityDays = 3650;
    return subject;
}

// Each row maps the constructor arguments to the expected message. Disposition 5 always gives
// kHeldText, with "Certificate Request ID: …" appended after a blank line when the ID is
// non-empty. Disposition 2 with status 400 gives the error text plus the status in hex (400 =
// 0x190). With status 0, the message reports the disposition as an unexpected status and adds the
// disposition message in parentheses when there is one.
TEST(SubmitCertRequestException, TextsByDispositionAndAnswer) {
    struct Case {
        std::uint32_t disposition;
        const char* dispositionMessage;
        const char* requestId;
        std::uint32_t status;
        const char* errorText;
        std::string expected;
    };
    const Case cases[] = {
        {5, "urn:ietf:params:acme:error:userActionRequired", "", 403, "ignored", kHeldText},
        {5, "", "https://ca.example/order/9", 0, "", std::string(kHeldText) +
                                                         "\r\n\r\nCertificate Request ID: https://ca.example/order/9"},
        {2, "urn:ietf:params:acme:error:rejectedIdentifier", "", 400, "Name refused", "Name refused (0x190)"},
        {2, "malformed", "", 0, "", "The certificate request resulted in an unexpected status 2 (malformed)."},
        {4, "", "7", 0, "", "The certificate request resulted in an unexpected status 4.\r\n\r\nCertificate Request ID: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const SubmitCertRequestException error(c.disposition, c.dispositionMessage, c.requestId, c.status, c.errorText);
        EXPECT_EQ(error.GetMessage(), c.expected);
        // A copy made for another thread keeps its type and fields.
        try {
            // The catch clause matches only if the clone keeps the derived type. A copy sliced to
            // a base type would escape the handler, and the uncaught exception fails the test.
            error.Clone()->Rethrow();
        } catch (const SubmitCertRequestException& copy) {
            EXPECT_EQ(copy.GetRequestId(), c.requestId);
            EXPECT_EQ(copy.GetStatus(), c.status);
        }
    }
}

// The scripted provider answers the obtain call with these out-parameters.
void AnswerObtain(ScriptedModel& server, std::vector<std::pair<std::string, wmi::Value>> answer) {
    // The old handler is captured by value so the new lambda can chain to it. The server is
    // captured by reference, so the ScriptedModel must outlive every call made through it.
    auto previous = server.scripted.provider.method;
    server.scripted.provider.method = [&server, previous, answer](std::string_view path, std::string_view method,
                                                                  const std::optional<wmi::Object>& in,
                                                                  const wmi::CallContext& context) {
        // The previous handler runs first, so the call is still recorded and its out-object is
        // reused. The scripted fields are then put onto that object.
        wmi::Object out = previous(path, method, in, context);
        for (const auto& [name, value] : answer) out.Put(name, value);
        return out;
    };
}

TEST(AcmeCertificates, ObtainSendsTheDirectoryAndSubjectAndReadsTheAnswer) {
    {
        ScriptedModel server;
        // Disposition 3 together with a ReturnValue text is the issued case: the text is returned
        // unchanged.
        AnswerObtain(server, {{"Disposition", wmi::Value::UInt32(3)},
                              {"ReturnValue", wmi::Value::String("-----BEGIN CERTIFICATE-----")}});
        EXPECT_EQ(server.model.ObtainAcmeCertificate(Subject("svn.example.org"), "Local"), "-----BEGIN CERTIFICATE-----");
        // Exactly one call is made. DirectoryName comes before the subject fields, AdditionalNames
        // is sent as a bracketed list, and the validity days are not sent.
        EXPECT_EQ(server.calls, std::vector<std::string>{std::string(kWebServerPath) +
                                                         ".ObtainAcmeCertificate(DirectoryName=Local; CommonName="
                                                         "svn.example.org; AdditionalNames=[svn]; Organization=Example; "
                                                         "OrganizationUnit=; CountryCode=NL; State=; City=)"});
        // Obtaining a certificate raises no settings-changed event; only an import installs it.
        EXPECT_EQ(server.listener.settingsChanged, 0);
    }
    {
        ScriptedModel server;
        AnswerObtain(server, {{"Disposition", wmi::Value::UInt32(5)},
                              {"DispositionMessage", wmi::Value::String("urn:ietf:params:acme:error:userActionRequired")},
                              {"RequestId", wmi::Value::String("https://ca.example/order/1")},
                              {"Status", wmi::Value::UInt32(403)}});
        // A zeroed exception is passed as Catch's second argument. The disposition, order URL and
        // status checked below therefore come from the thrown one.
        const auto held = Catch<SubmitCertRequestException>(
            [&] { server.model.ObtainAcmeCertificate(Subject("svn.example.org"), "Local"); },
            SubmitCertRequestException(0, "", "", 0, ""));
        EXPECT_EQ(held.GetDisposition(), 5u);
        EXPECT_EQ(held.GetRequestId(), "https://ca.example/order/1");
        EXPECT_EQ(held.GetStatus(), 403u);
        // The answer carries no ErrorText field, so the error text reads as empty.
        EXPECT_EQ(held.GetErrorText(), "");
    }
    // Read checks: an answer without a disposition, or issued without a text, is a failure.
    for (const auto& answer : {std::vector<std::pair<std::string, wmi::Value>>{},
                               std::vector<std::pair<std::string, wmi::Value>>{{"Disposition", wmi::Value::UInt32(3)}}}) {
        ScriptedModel server;
        AnswerObtain(server, answer);
        // The first answer has no Disposition at all. The second has Disposition 3 but no
        // ReturnValue. Both fail with the base Exception type.
        EXPECT_THROW(server.model.ObtainAcmeCertificate(Subject("svn.example.org"), "Local"), Exception);
    }
}

TEST(AcmeCertificates, DirectoriesAreListedAddedAndRemovedByName) {
    ScriptedModel server;
    server.Put("Tessaro_AcmeDirectory.Name=\"Public\"",
               wmi_fake::MakeInstance("Tessaro_AcmeDirectory", {{"Name", wmi::Value::String("Public")},
                                                                {"URL", wmi::Value::String("https://ca.example/dir")},
                                                                {"Server", wmi::Value::String("ca.example")},
                                                                {"IsDefault", wmi::Value::Boolean(true)},
                                                                {"BuiltIn", wmi::Value::Boolean(true)}}));
    const auto directories = server.model.ListAcmeDirectories();
    ASSERT_EQ(directories.size(), 1u);
    // The instance has no Description, so that field reads as an empty string.
    EXPECT_EQ(directories[0], (RemoteAcmeDirectory{"Public", "https://ca.example/dir", "ca.example", "", true, true}));

    server.model.AddAcmeDirectory("Local", "https://127.0.0.1:14000/dir", "tests", true);
    server.model.RemoveAcmeDirectory("Local");
    // Add is a static call on the class path and carries MakeDefault=true. Remove is called on the
    // instance path keyed by the directory name.
    EXPECT_EQ(server.calls, (std::vector<std::string>{
                                "Tessaro_AcmeDirectory.Add(Name=Local; URL=https://127.0.0.1:14000/dir; "
                                "Description=tests; MakeDefault=true)",
                                "Tessaro_AcmeDirectory.Name=\"Local\".Remove()"}));
}

#ifdef TESSARO_HAVE_PROVIDER
// The real provider in test mode (so that it runs the tests' ACME client) as every computer.
class AcmeRealProvider : public testing::Test {
protected:
    // The provider's root is placed inside the temporary directory. The in-process locator is
    // installed globally, so every CModel created in a test reaches this provider.
    AcmeRealProvider() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
    }
    // The destructor body clears the global locator before the members are destroyed. Nothing can
    // then reach the locator or provider after they are gone.
    ~AcmeRealProvider() override { platform::wmi::SetLocator(nullptr); }

    // Declared first, so it is destroyed last, after the provider that writes under it.
    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
};

TEST_F(AcmeRealProvider, AnObtainedCertificateIsInstalledByImportAndAHeldOrderGivesItsText) {
    testing_support::AcmeTestAuthority authority(temp_.path() / "authority");
    REQUIRE_ACME_TEST_AUTHORITY(authority);
    // For this scope, the test-mode provider runs the first authority's client program.
    testing_support::ScopedEnv client("TESSARO_ACME_CLIENT", authority.ClientProgram().string());
    CModel model;
    model.AddAcmeDirectory("Local", authority.DirectoryUrl(), "pebble", /*makeDefault=*/true);
    const auto directories = model.ListAcmeDirectories();
    // The added directory is third and has become the default, and the first one is no longer the
    // default. The server name is taken from the directory URL's host.
    ASSERT_EQ(directories.size(), 3u);
    EXPECT_TRUE(directories[2].isDefault && !directories[0].isDefault);
    EXPECT_EQ(directories[2].server, "127.0.0.1");

    const std::string text = model.ObtainAcmeCertificate(Subject("svn.example.org"), "Local");
    // Obtaining alone installs nothing, so no certificate information exists yet.
    EXPECT_FALSE(model.GetCertificateInformation().has_value());
    EXPECT_EQ(model.ValidateCertificate(text), 0u);
    model.ImportCertificate(text);
    const auto info = model.GetCertificateInformation();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->issuedTo, "svn.example.org");
    EXPECT_THAT(info->issuedBy, HasSubstr("Pebble"));

    // A name with an underscore is refused by the authority. The message carries the authority's
    // text and the status 400 written as 0x190.
    const auto refused = Catch<SubmitCertRequestException>(
        [&] { model.ObtainAcmeCertificate(Subject("bad_name.example.org"), "Local"); },
        SubmitCertRequestException(0, "", "", 0, ""));
    EXPECT_THAT(refused.GetMessage(), HasSubstr("illegal character"));
    EXPECT_THAT(refused.GetMessage(), HasSubstr("(0x190)"));

    testing_support::AcmeTestAuthority::Options holding;
    // This second authority requires an external account, so its orders are held rather than
    // issued.
    holding.requireExternalAccount = true;
    testing_support::AcmeTestAuthority held(temp_.path() / "held", holding);
    REQUIRE_ACME_TEST_AUTHORITY(held);
    // The variable now points at the held authority's client until this object goes out of scope.
    testing_support::ScopedEnv heldClient("TESSARO_ACME_CLIENT", held.ClientProgram().string());
    model.AddAcmeDirectory("Held", held.DirectoryUrl(), "", false);
    const auto waiting = Catch<SubmitCertRequestException>(
        [&] { model.ObtainAcmeCertificate(Subject("svn.example.org"), "Held"); },
        SubmitCertRequestException(0, "", "", 0, ""));
    EXPECT_EQ(waiting.GetDisposition(), 5u);
    // The message equals kHeldText exactly, so no request-ID line was appended, which means the
    // request ID is empty here.
    EXPECT_EQ(waiting.GetMessage(), kHeldText);
    // The installed certificate stays.
    EXPECT_EQ(model.GetCertificateInformation()->issuedTo, "svn.example.org");
}
#endif

} // namespace
