/*
 * Tests the model's certificate calls against a scripted provider. It covers how certificate
 * identifiers become hex text, how the server certificate's information is read depending on
 * server version, the exact lines sent by the certificate methods and the answers they pass back,
 * and listing, finding and creating replication certificates keyed by their hex identifier. Each
 * scripted test builds a fresh ScriptedModel, optionally pushes a return value, and compares the
 * recorded calls. The real-provider tests repeat the server-certificate and
 * replication-certificate paths through an in-process server, where creating or requesting a
 * certificate does not replace the working one until ImportCertificate is called.
 */
#include "manager/client/model.h"

#include "manager/client/wmi_datetime.h"
#include "platform/base/win32_error.h"
#include "server_settings_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using session_test::Catch;
using settings_test::kWebServerPath;
using settings_test::ScriptedModel;

namespace {

namespace wmi = platform::wmi;

// Both strings are only compared after going through CimDateTimeToLocalDate, so the test checks
// the model's conversion rather than fixed dates.
constexpr const char* kValidFrom = "20260101120000.000000+000";
constexpr const char* kValidTo = "20280101120000.000000+060";

// OrganizationUnit and State are left out, so they must read as empty strings.
wmi::Object CertificateInformation(bool withAlternativeNames) {
    wmi::Object info = wmi_fake::MakeInstance("Tessaro_CertificateInformation",
                                              {{"IssuedTo", wmi::Value::String("svn.example.org")},
                                               {"IssuedBy", wmi::Value::String("Example CA")},
                                               {"ValidFrom", wmi::Value::DateTime(kValidFrom)},
                                               {"ValidTo", wmi::Value::DateTime(kValidTo)},
                                               {"Organization", wmi::Value::String("Example")},
                                               {"CountryCode", wmi::Value::String("NL")},
                                               {"City", wmi::Value::String("Utrecht")},
                                               {"Base64Certificate", wmi::Value::String("MIIB")}});
    if (withAlternativeNames) {
        info.Put("AlternativeDNSNames", wmi::Value::StringArray({"svn.example.org", "svn"}));
    }
    return info;
}

// HasPrivateKey follows withNames. Without names, FriendlyName and Description are absent and read
// as nullopt.
wmi::Object ReplicationCertificate(const std::string& id, bool withNames) {
    wmi::Object certificate = wmi_fake::MakeInstance("Tessaro_Certificate",
                                                     {{"Id", wmi::Value::String(id)},
                                                      {"Data", wmi::Value::UInt8Array({0x30, 0x82, 0x01})},
                                                      {"HasPrivateKey", wmi::Value::Boolean(withNames)}});
    if (withNames) {
        certificate.Put("FriendlyName", wmi::Value::String("replication"));
        certificate.Put("Description", wmi::Value::String("for the slaves"));
    }
    return certificate;
}

TEST(ServerCertificates, IdentifiersAreLowerCaseHexWithoutSeparators) {
    EXPECT_EQ(CertificateIdText({0x00}), "00");
    // Each byte becomes two lower-case digits with its leading zero kept: 0x0A gives "0a" and 0x10
    // gives "10".
    EXPECT_EQ(CertificateIdText({0x0A, 0xBC, 0xFF, 0x10}), "0abcff10");
    // Empty input is refused with ERROR_INVALID_PARAMETER, wrapped as an HRESULT, and the context
    // "Cannot encode data".
    const Win32Exception empty = Catch<Win32Exception>([] { CertificateIdText({}); }, Win32Exception(0));
    EXPECT_EQ(empty.GetHResult(), HResultFromWin32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(empty.GetContext(), "Cannot encode data");
}

TEST(ServerCertificates, ReadsTheServerCertificateAndItsNamesByFeature) {
    struct Case {
        const char* version;
        std::optional<wmi::Object> answer;
        std::vector<std::string> names;
    };
    // Version 3.9 reads AlternativeDNSNames when present. Version 3.6 ignores them even when
    // present. Without a returned object there is no information at all.
    const Case cases[] = {
        {"3.9", CertificateInformation(true), {"svn.example.org", "svn"}},
        {"3.9", CertificateInformation(false), {}},
        {"3.6", CertificateInformation(true), {}},
        {"3.9", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScriptedModel server(c.version);
        if (c.answer) server.returns.push_back(wmi::Value::EmbeddedObject(*c.answer));
        const std::optional<RemoteCertificateInfo> info = server.model.GetCertificateInformation();
        // The same call is made in every case, including the older version and the empty answer.
        EXPECT_EQ(server.calls, std::vector<std::string>{std::string(kWebServerPath) + ".GetCertificateInformation()"});
        ASSERT_EQ(info.has_value(), c.answer.has_value());
        if (!info) continue;
        EXPECT_EQ(info->issuedTo, "svn.example.org");
        EXPECT_EQ(info->issuedBy, "Example CA");
        EXPECT_EQ(info->validFrom, CimDateTimeToLocalDate(kValidFrom));
        EXPECT_EQ(info->validTo, CimDateTimeToLocalDate(kValidTo));
        EXPECT_EQ(info->organization, "Example");
        EXPECT_EQ(info->organizationUnit, "");
        EXPECT_EQ(info->countryCode, "NL");
        EXPECT_EQ(info->state, "");
        EXPECT_EQ(info->city, "Utrecht");
        EXPECT_EQ(info->alternativeDnsNames, c.names);
        EXPECT_EQ(info->base64Certificate, "MIIB");
    }
}

// All methods send the same subject fields. Only the two self-signed variants add Days, and the
// request leaves it out.
TEST(ServerCertificates, CertificateMethodsSendTheSubjectAndPassTheAnswerOn) {
    RemoteCertificateSubject subject;
    subject.commonName = "svn.example.org";
    subject.additionalNames = {"svn", "10.0.0.5"};
    subject.organization = "Example";
    subject.organizationUnit = "IT";
    subject.countryCode = "NL";
    subject.state = "Utrecht";
    subject.city = "Utrecht";
    subject.validityDays = 730;
    const std::string names = "CommonName=svn.example.org; AdditionalNames=[svn,10.0.0.5]; Organization=Example; "
                              "OrganizationUnit=IT; CountryCode=NL; State=Utrecht; City=Utrecht";
    const std::string web = kWebServerPath;

    struct Case {
        std::function<std::string(CModel&)> call;
        std::optional<wmi::Value> answer;
        std::string sent;
        std::string result;
    };
    const Case cases[] = {
        {[&](CModel& m) { m.CreateSelfSignedCertificate(subject); return std::string(); }, {},
         web + ".CreateSelfSignedCertificate(" + names + "; Days=730)", ""},
        {[&](CModel& m) { return m.CreateSelfSignedCertificate2(subject); }, wmi::Value::String("done"),
         web + ".CreateSelfSignedCertificate2(" + names + "; Days=730)", "done"},
        {[&](CModel& m) { return m.CreateCertificateRequest(subject); },
         wmi::Value::String("-----BEGIN CERTIFICATE REQUEST-----"), web + ".CreateCertificateRequest(" + names + ")",
         "-----BEGIN CERTIFICATE REQUEST-----"},
        {[](CModel& m) { m.ImportCertificate("MIIC"); return std::string(); }, {},
         web + ".ImportCertificate(Base64Certificate=MIIC)", ""},
        {[](CModel& m) { return std::to_string(m.ValidateCertificate("MIIC")); }, wmi::Value::UInt32(3),
         web + ".ValidateCertificate(Base64Certificate=MIIC)", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        ScriptedModel server;
        if (c.answer) server.returns.push_back(*c.answer);
        // The answer is passed on unchanged. Calls that return nothing are mapped to an empty
        // string here, and ValidateCertificate's number is turned into text.
        EXPECT_EQ(c.call(server.model), c.result);
        EXPECT_EQ(server.calls, std::vector<std::string>{c.sent});
        // None of these calls raises a settings-changed event, including the import.
        EXPECT_EQ(server.listener.settingsChanged, 0);
    }
}

TEST(ServerCertificates, ReplicationCertificatesAreListedAndFoundByTheirHexIdentifier) {
    ScriptedModel server;
    server.Put("Tessaro_Certificate.Id=\"0abc\"", ReplicationCertificate("0abc", true));
    server.Put("Tessaro_Certificate.Id=\"ff01\"", ReplicationCertificate("ff01", false));

    const std::vector<RemoteReplicationCertificate> all = server.model.ListCertificates();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0],
              (RemoteReplicationCertificate{"0abc", {0x30, 0x82, 0x01}, true, "replication", "for the slaves"}));
    EXPECT_EQ(all[1], (RemoteReplicationCertificate{"ff01", {0x30, 0x82, 0x01}, false, std::nullopt, std::nullopt}));

    // The bytes {0xFF, 0x01} are looked up as "ff01". A second argument of false still finds an
    // existing certificate.
    EXPECT_EQ(server.model.GetCertificate({0xFF, 0x01}, false), all[1]);
    EXPECT_EQ(server.model.GetCertificate({0x0A, 0xBC}, true), all[0]);
    // The lookup is a GetInstance on the key path built from the lower-case hex text.
    EXPECT_EQ(server.scripted.provider.calls.back(), "GetInstance Tessaro_Certificate.Id=\"0abc\"");
    // With true, a missing certificate gives an empty optional; with false, it throws
    // WBEM_E_NOT_FOUND.
    EXPECT_FALSE(server.model.GetCertificate({0x12}, true).has_value());
    EXPECT_EQ(Catch<ComException>([&] { server.model.GetCertificate({0x12}, false); }, ComException(S_OK)).GetHResult(),
              WBEM_E_NOT_FOUND);
}

TEST(ServerCertificates, ANewReplicationCertificateIsMadeByTheStaticMethod) {
    ScriptedModel server;
    server.returns.push_back(wmi::Value::EmbeddedObject(ReplicationCertificate("c0ffee", true)));
    // The DATE values are converted back into CIM strings for the call, and the sent line shows
    // they round-trip exactly.
    const DATE start = CimDateTimeToLocalDate("20260301000000.000000+000");
    const DATE end = CimDateTimeToLocalDate("20310301000000.000000+000");

    const RemoteReplicationCertificate made =
        server.model.CreateReplicationCertificate("slave1", "Example", "IT", "NL", "Utrecht", "Utrecht", start, end);
    EXPECT_EQ(made.id, "c0ffee");
    EXPECT_TRUE(made.hasPrivateKey);
    // The call is static on the class and uses a fixed friendly name. The key-usage list is fixed
    // as well and not taken from the arguments.
    EXPECT_EQ(server.calls,
              std::vector<std::string>{
                  "Tessaro_Certificate.CreateSelfSignedCertificate(CommonName=slave1; Organization=Example; "
                  "OrgUnit=IT; CountryCode=NL; State=Utrecht; City=Utrecht; FriendlyName=Tessaro Server "
                  "self-signed replication certificate; StartTime=20260301000000.000000+000; "
                  "EndTime=20310301000000.000000+000; "
                  "EnhKeyUsageOIDs=[1.3.6.1.5.5.7.3.1,1.3.6.1.5.5.7.3.2])"});
}

#ifdef TESSARO_HAVE_PROVIDER
// The identifier bytes behind a lower-case hexadecimal key.
std::vector<std::uint8_t> IdBytes(const std::string& text) {
    // Hex digits are read two at a time; an odd trailing digit is dropped. For example, "0abc"
    // gives {0x0A, 0xBC}.
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(ServerCertificatesRealProvider, ASelfSignedServerCertificateReadsBackAndBadInputIsRefused) {
    session_test::InProcessServer running;
    CModel model;
    RemoteCertificateSubject subject;
    subject.commonName = "svn.example.org";
    subject.additionalNames = {"svn.example.org", "svn"};
    subject.organization = "Example";
    subject.countryCode = "NL";
    subject.city = "Utrecht";
    subject.validityDays = 30;
    // The answer is the certificate text, which takes effect once imported.
    const std::string text = model.CreateSelfSignedCertificate2(subject);
    // Creating the certificate does not install it, so there is no information until the import.
    EXPECT_FALSE(model.GetCertificateInformation().has_value());
    model.ImportCertificate(text);

    const std::optional<RemoteCertificateInfo> info = model.GetCertificateInformation();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->issuedTo, "svn.example.org");
    // The certificate is self-signed, so the issuer is the subject's common name.
    EXPECT_EQ(info->issuedBy, "svn.example.org");
    EXPECT_EQ(info->organization, "Example");
    EXPECT_EQ(info->countryCode, "NL");
    EXPECT_EQ(info->city, "Utrecht");
    EXPECT_NE(std::find(info->alternativeDnsNames.begin(), info->alternativeDnsNames.end(), "svn"),
              info->alternativeDnsNames.end());
    // DATE values count days, so 30 validity days give a difference of about 30.
    EXPECT_NEAR(info->validTo - info->validFrom, 30.0, 1.0);
    EXPECT_FALSE(info->base64Certificate.empty());

    EXPECT_THROW(model.ImportCertificate("not base64 at all!"), WMIClientException);
    // The failed import leaves the installed certificate unchanged.
    EXPECT_EQ(model.GetCertificateInformation()->base64Certificate, info->base64Certificate);

    const std::string request = model.CreateCertificateRequest(subject);
    EXPECT_NE(request.find("CERTIFICATE REQUEST"), std::string::npos);
    // A request leaves the working certificate in place.
    EXPECT_EQ(model.GetCertificateInformation()->base64Certificate, info->base64Certificate);
}

TEST(ServerCertificatesRealProvider, ReplicationCertificatesAreStoredUnderTheirHexIdentifier) {
    session_test::InProcessServer running;
    CModel model;
    const DATE start = CimDateTimeToLocalDate("20260101000000.000000+000");
    const DATE end = CimDateTimeToLocalDate("20360101000000.000000+000");
    const RemoteReplicationCertificate made =
        model.CreateReplicationCertificate("slave1", "Example", "IT", "NL", "Utrecht", "Utrecht", start, end);
    // The friendly name is the model's constant, the same text sent in the scripted creation test.
    EXPECT_EQ(made.friendlyName, std::optional<std::string>(kReplicationCertificateFriendlyName));
    EXPECT_TRUE(made.hasPrivateKey);
    EXPECT_FALSE(made.data.empty());
    ASSERT_FALSE(made.id.empty());
    // The identifier contains only lower-case hex digits, so IdBytes can turn it back into the
    // original bytes.
    EXPECT_EQ(made.id.find_first_not_of("0123456789abcdef"), std::string::npos) << made.id;

    EXPECT_EQ(model.ListCertificates(), std::vector<RemoteReplicationCertificate>{made});
    EXPECT_EQ(model.GetCertificate(IdBytes(made.id), false), made);
    // A key that does not exist, looked up with true, gives an empty optional instead of an error.
    EXPECT_FALSE(model.GetCertificate({0x01, 0x02}, true).has_value());
}
#endif

} // namespace
