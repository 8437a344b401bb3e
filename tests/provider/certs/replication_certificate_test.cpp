// The replication certificate store: Tessaro_Certificate through the provider, checked with the
// openssl program.

#include "tests/provider/certs/cert_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>

namespace provider_test {
namespace {

using testing::HasSubstr;
using wmi::Value;

constexpr char kFriendlyName[] = "Tessaro Server self-signed replication certificate";

// Fixture with a certificate provider on a fresh root, plus a separate temporary folder for the
// DER files handed to openssl, so the store folder holds only what the provider writes.
class ReplicationCertificates : public testing::Test {
protected:
    // Store folder that holds each certificate's private key as <Id>.key; tests check its mode and
    // that it stays empty after refused requests.
    std::filesystem::path Folder() const { return server_.Root() / "conf" / "replication-certs"; }

    // Start and end are CIM datetimes whose trailing +NNN is the offset from UTC in minutes. The
    // two usage OIDs are the well-known server and client authentication purposes that openssl
    // prints by name.
    wmi::Object CreateIn(const std::string& commonName, const std::string& start, const std::string& end) {
        wmi::Object in = server_.In("Tessaro_Certificate", "CreateSelfSignedCertificate");
        in.Put("CommonName", Value::String(commonName));
        in.Put("Organization", Value::String("Example Org"));
        in.Put("OrgUnit", Value::String("Replication"));
        in.Put("CountryCode", Value::String("us"));
        in.Put("State", Value::String("Oregon"));
        in.Put("City", Value::String("Portland"));
        in.Put("FriendlyName", Value::String(kFriendlyName));
        in.Put("StartTime", Value::DateTime(start));
        in.Put("EndTime", Value::DateTime(end));
        in.Put("EnhKeyUsageOIDs", Value::StringArray({"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}));
        return in;
    }
    // ReturnValue is an embedded object: the new Tessaro_Certificate instance.
    wmi::Object Create(const wmi::Object& in) {
        return server_.Call("Tessaro_Certificate", "CreateSelfSignedCertificate", in).Get("ReturnValue").GetObject();
    }

    CertificateProvider server_;
    testing_support::TempDir outside_;
};

TEST_F(ReplicationCertificates, CreatedCertificateRoundTripsThroughTheStore) {
    // A fresh root starts with no certificates.
    EXPECT_TRUE(server_.Services().EnumerateInstances("Tessaro_Certificate").empty());

    // 2026-01-01 00:00 at UTC+01:00 is 2025-12-31 23:00 UTC.
    const wmi::Object created =
        Create(CreateIn("replica.example.test", "20260101000000.000000+060", "20351230000000.000000+060"));
    const std::string id = created.Get("Id").GetString();
    // 40 characters is the length of a SHA-1 digest in hex; the next check requires lowercase
    // digits only.
    ASSERT_EQ(id.size(), 40u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }));
    EXPECT_TRUE(created.Get("HasPrivateKey").GetBoolean());
    EXPECT_EQ(created.Get("FriendlyName").GetString(), kFriendlyName);
    EXPECT_TRUE(created.IsNull("Description"));

    const std::vector<std::uint8_t> der = created.Get("Data").GetUInt8Array();
    const auto derFile = outside_.write("replica.der", std::string(der.begin(), der.end()));
    const std::string text = Openssl("x509 -inform DER -noout -text -in " + Quote(derFile.string()));
    // The country was passed as "us" but openssl shows it as US, so the provider upper-cases it.
    EXPECT_THAT(text, HasSubstr("Subject: C = US, ST = Oregon, L = Portland, O = Example Org, OU = Replication, CN = replica.example.test"));
    EXPECT_THAT(text, HasSubstr("TLS Web Server Authentication, TLS Web Client Authentication"));
    EXPECT_THAT(text, HasSubstr("Not Before: Dec 31 23:00:00 2025 GMT"));
    // The end time 2035-12-30 00:00 at +01:00 shifts back one hour to Dec 29 23:00 UTC.
    EXPECT_THAT(text, HasSubstr("Not After : Dec 29 23:00:00 2035 GMT"));
    std::string fingerprint = Openssl("x509 -inform DER -noout -fingerprint -sha1 -in " + Quote(derFile.string()));
    // The part after '=' is colon-separated uppercase hex; keeping only the hex digits,
    // lowercased, turns AB:0F into ab0f for comparison with Id.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    std::string hex;
    for (char c : fingerprint) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(hex, id) << "the identifier is the SHA-1 thumbprint";

    // The key must be readable by the owner only, in an owner-only folder. Equal public keys from
    // the certificate and from the key file show that they form one pair.
    const auto key = Folder() / (id + ".key");
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(Openssl("x509 -inform DER -noout -pubkey -in " + Quote(derFile.string())),
              Openssl("pkey -pubout -in " + Quote(key.string())));

    const wmi::Object fetched = server_.Services().GetInstance("Tessaro_Certificate.Id=\"" + id + "\"");
    // A later GetInstance must return exactly the property values that creation returned.
    for (const char* property : {"Id", "Data", "HasPrivateKey", "FriendlyName", "Description"}) {
        SCOPED_TRACE(property);
        EXPECT_EQ(fetched.Get(property), created.Get(property));
    }
    // Lookup ignores case: an upper-case Id still finds the instance, which reports the lowercase
    // Id.
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(server_.Services().GetInstance("Tessaro_Certificate.Id=\"" + upper + "\"").Get("Id").GetString(), id);

    // FriendlyName and EnhKeyUsageOIDs are optional; a NULL FriendlyName stays NULL in
    // enumeration.
    wmi::Object second = CreateIn("second.example.test", "20260101000000.000000+000", "20270101000000.000000+000");
    second.Put("FriendlyName", Value::Null());
    second.Put("EnhKeyUsageOIDs", Value::Null());
    const std::string secondId = Create(second).Get("Id").GetString();
    std::vector<std::string> listed;
    for (const auto& object : server_.Services().EnumerateInstances("Tessaro_Certificate")) {
        listed.push_back(object.Get("Id").GetString());
        if (listed.back() == secondId) {
            EXPECT_TRUE(object.IsNull("FriendlyName"));
        }
    }
    // Enumeration is expected in Id order, so the expected list is sorted before the comparison.
    std::vector<std::string> expected = {id, secondId};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(ReplicationCertificates, BadRequestsAreRefusedAndCreateNothing) {
    // The lambda copies name and value, and captures this for CreateIn and Create, so each stored
    // call builds its own request with one parameter changed when it runs later.
    const auto with = [&](const char* name, Value value) {
        return [=, this] {
            wmi::Object in = CreateIn("replica.example.test", "20260101000000.000000+000", "20360101000000.000000+000");
            in.Put(name, value);
            Create(in);
        };
    };
    // says is a substring that the extended error's Description must contain; quoted names like
    // 'EndTime' match the quoting in the provider's message.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* says;
    } cases[] = {
        {"end before start", with("EndTime", Value::DateTime("20251231000000.000000+000")), "'EndTime'"},
        {"end equal to start", with("EndTime", Value::DateTime("20260101000000.000000+000")), "'EndTime'"},
        {"no start", with("StartTime", Value::Null()), "StartTime"},
        {"usage by name", with("EnhKeyUsageOIDs", Value::StringArray({"serverAuth"})), "not a dotted object identifier"},
        {"usage with an empty arc", with("EnhKeyUsageOIDs", Value::StringArray({"1..3"})), "not a dotted object identifier"},
        {"control character in the common name", with("CommonName", Value::String("replica\x7f")), "control characters"},
        {"tab in the friendly name", with("FriendlyName", Value::String("a\tb")), "'FriendlyName'"},
        {"no common name", with("CommonName", Value::Null()), "CommonName"},
        {"three-letter country", with("CountryCode", Value::String("USA")), "'CountryCode'"},
        {"overlong unit", with("OrgUnit", Value::String(std::string(65, 'u'))), "'OrgUnit'"},
    };
    // A call that unexpectedly succeeds leaves code S_OK in FailureOf and fails the check, and a
    // failure of another kind propagates out of FailureOf.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure failure = FailureOf(c.call);
        EXPECT_EQ(failure.code, WBEM_E_INVALID_PARAMETER);
        EXPECT_THAT(failure.description, HasSubstr(c.says));
    }
    // After all refusals the store holds no files (Snapshot is also empty when the folder was
    // never made) and no instances.
    EXPECT_EQ(Snapshot(Folder()), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(server_.Services().EnumerateInstances("Tessaro_Certificate").empty());
}

// With one real certificate present, an unknown but well-formed Id, non-hex text, a path with ..
// segments, a short Id and an empty Id must all give NOT_FOUND and no other error.
TEST_F(ReplicationCertificates, UnknownAndHostileIdentifiersFindNothing) {
    Create(CreateIn("replica.example.test", "20260101000000.000000+000", "20360101000000.000000+000"));
    for (const std::string& id : {std::string(40, '0'), std::string(40, 'z'), std::string("../../../etc/passwd"),
                                 std::string("0123"), std::string()}) {
        SCOPED_TRACE(id);
        // If a lookup finds something, FailureOf returns S_OK, so the expectation fails.
        EXPECT_EQ(FailureOf([&] { server_.Services().GetInstance("Tessaro_Certificate.Id=\"" + id + "\""); }).code,
                  WBEM_E_NOT_FOUND);
    }
}

} // namespace
} // namespace provider_test
