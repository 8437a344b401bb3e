// What a certificate file or pasted text is recognised as, and what is handed on to the server.

#include "manager/certificates/asn1_time.h"
#include "manager/certificates/certificate_recognition.h"
#include "manager/certificates/country_list.h"
#include "manager/certificates/ssl_exception.h"
#include "manager/client/wmi_datetime.h"
#include "tests/manager/certificates/certificate_files.h"
#include "tests/support/temp_root.h"

#include <openssl/asn1.h>

#include <gmock/gmock.h>

#include <deque>
#include <memory>
#include <optional>

namespace {

using certificate_test::CertificateFiles;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using R = CertificateRecognition;

/// Answers the password prompt from a script; an unscripted prompt declines.
class ScriptedPasswords final : public ICertificatePasswordCallback {
public:
    explicit ScriptedPasswords(std::deque<std::optional<std::string>> answers = {}) : answers_(std::move(answers)) {}
    bool GetPassword(bool retry, std::string& password) override {
        retries.push_back(retry);
        if (answers_.empty() || !answers_.front()) return false;
        password = *answers_.front();
        answers_.pop_front();
        return true;
    }
    std::vector<bool> retries;

private:
    std::deque<std::optional<std::string>> answers_;
};

class CertificateRecognitionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing_support::TempDir>();
        files_ = std::make_unique<CertificateFiles>(folder_->path() / "files");
    }
    static void TearDownTestSuite() {
        files_.reset();
        folder_.reset();
    }

    static std::unique_ptr<testing_support::TempDir> folder_;
    static std::unique_ptr<CertificateFiles> files_;
};

std::unique_ptr<testing_support::TempDir> CertificateRecognitionTest::folder_;
std::unique_ptr<CertificateFiles> CertificateRecognitionTest::files_;

struct FileCase {
    const char* file;
    bool keyRequired;
    R expected;
    const char* issuedTo;          // for Recognised
    int keyBlocks;                 // private key blocks in the text handed on
};

TEST_F(CertificateRecognitionTest, RecognisesEveryKindOfFile) {
    const FileCase cases[] = {
        {"cert.pem", false, R::Recognised, "www.example.test", 0},
        {"cert.pem", true, R::NoPrivateKey, "", 0},
        {"cert_key.pem", true, R::Recognised, "www.example.test", 1},
        {"key_cert.pem", true, R::Recognised, "www.example.test", 1},
        // An encrypted key cannot be read without asking, which text recognition never does.
        {"cert_encrypted_key.pem", true, R::NoPrivateKey, "", 0},
        {"cert_encrypted_key.pem", false, R::Recognised, "www.example.test", 1}, // the text as given
        // Whether the key belongs to the certificate is the server's to say.
        {"cert_wrong_key.pem", true, R::Recognised, "www.example.test", 1},
        {"cert.der", false, R::Recognised, "www.example.test", 0},
        {"cert.der", true, R::NoPrivateKey, "", 0},
        {"open.p12", true, R::Recognised, "www.example.test", 1},
        {"open.p12", false, R::Recognised, "www.example.test", 1},
        {"cert_only.p12", false, R::Recognised, "www.example.test", 0},
        {"cert_only.p12", true, R::NoPrivateKey, "", 0},
        {"ca_only.p12", false, R::Recognised, "First CA", 0},
        {"bare.pem", false, R::Recognised, "bare.example.test", 0},
        {"garbage.bin", false, R::NotRecognised, "", 0},
        {"empty.txt", false, R::NotRecognised, "", 0},
        {"key.pem", false, R::NotRecognised, "", 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.keyRequired ? " (key required)" : ""));
        ScriptedPasswords passwords;
        const RecognisedCertificate recognised = ParseCertificateFile(files_->Path(c.file), c.keyRequired, passwords);
        EXPECT_EQ(recognised.result, c.expected);
        EXPECT_THAT(passwords.retries, IsEmpty()) << "no prompt for a file without password";
        if (c.expected != R::Recognised) continue;
        EXPECT_EQ(recognised.info.issuedTo, c.issuedTo);
        EXPECT_EQ(recognised.info.certificateText, recognised.certificateText);
        EXPECT_THAT(recognised.certificateText, HasSubstr("-----BEGIN CERTIFICATE-----"));
        std::size_t keys = 0;
        for (std::size_t at = 0; (at = recognised.certificateText.find("PRIVATE KEY-----", at)) != std::string::npos;
             at += 16)
            ++keys;
        EXPECT_EQ(keys, static_cast<std::size_t>(2 * c.keyBlocks)); // BEGIN and END lines
    }
}

TEST_F(CertificateRecognitionTest, PemTextIsHandedOnExactlyAsGiven) {
    const std::string text = "pasted by the administrator\r\n" + files_->Read("cert_key.pem") + "\r\ntrailer";
    const RecognisedCertificate recognised = ParseCertificateText(text, true);
    ASSERT_EQ(recognised.result, R::Recognised);
    EXPECT_EQ(recognised.certificateText, text);

    const CertificateInfo& info = recognised.info;
    EXPECT_EQ(info.issuedTo, "www.example.test");
    EXPECT_EQ(info.issuedBy, "www.example.test");
    EXPECT_EQ(info.organization, "Example Org");
    EXPECT_EQ(info.organizationalUnit, "Web Team");
    EXPECT_EQ(info.country, "DE");
    EXPECT_EQ(info.state, "Berlin");
    EXPECT_EQ(info.locality, "Kreuzberg");
    EXPECT_THAT(info.alternativeNames, ElementsAre("www.example.test", "example.test")); // DNS names only
    ASSERT_TRUE(info.validFrom.IsValid());
    ASSERT_TRUE(info.validTo.IsValid());
    EXPECT_NEAR(info.validTo.value - info.validFrom.value, 30.0, 0.01);
    EXPECT_NEAR(info.validFrom.value, *SystemTimeToOleDate(CurrentLocalTime()), 0.1);

    const RecognisedCertificate bare = ParseCertificateText(files_->Read("bare.pem"), false);
    ASSERT_EQ(bare.result, R::Recognised);
    EXPECT_EQ(bare.info.organization, "");
    EXPECT_EQ(bare.info.country, "");
    EXPECT_THAT(bare.info.alternativeNames, IsEmpty());

    EXPECT_EQ(ParseCertificateText(files_->Read("cert.pem"), true).result, R::NoPrivateKey);
    EXPECT_EQ(ParseCertificateText("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", false).result,
              R::NotRecognised);
    EXPECT_EQ(ParseCertificateText("", false).result, R::NotRecognised);
}

TEST_F(CertificateRecognitionTest, ContainerTextIsTheKeyFollowedByTheCertificate) {
    ScriptedPasswords passwords;
    const RecognisedCertificate recognised = ParseCertificateFile(files_->Path("open.p12"), true, passwords);
    ASSERT_EQ(recognised.result, R::Recognised);
    const std::string& text = recognised.certificateText;
    EXPECT_EQ(text.find("-----BEGIN PRIVATE KEY-----"), 0u) << text;
    EXPECT_LT(text.find("-----END PRIVATE KEY-----"), text.find("-----BEGIN CERTIFICATE-----"));
    EXPECT_THAT(text, Not(HasSubstr("ENCRYPTED")));

    const RecognisedCertificate der = ParseCertificateFile(files_->Path("cert.der"), false, passwords);
    EXPECT_EQ(der.certificateText, files_->Read("cert.pem"));
}

TEST_F(CertificateRecognitionTest, ProtectedContainerAsksUntilTheRightPasswordOrCancel) {
    ScriptedPasswords rightAtLast({"wrong", "also wrong", "secret"});
    const RecognisedCertificate opened = ParseCertificateFile(files_->Path("secret.p12"), true, rightAtLast);
    EXPECT_EQ(opened.result, R::Recognised);
    EXPECT_EQ(opened.info.issuedTo, "www.example.test");
    EXPECT_THAT(rightAtLast.retries, ElementsAre(false, true, true));

    ScriptedPasswords cancelled({"wrong", std::nullopt});
    EXPECT_EQ(ParseCertificateFile(files_->Path("secret.p12"), true, cancelled).result, R::Cancelled);
    EXPECT_THAT(cancelled.retries, ElementsAre(false, true));
}

TEST_F(CertificateRecognitionTest, FileErrorsAreRaised) {
    ScriptedPasswords passwords;
    try {
        ParseCertificateFile(files_->Path("large.pem"), false, passwords);
        ADD_FAILURE() << "a 2 MiB file was read";
    } catch (const SimpleException& error) {
        EXPECT_EQ(error.GetMessage(), "Cannot read file: it is too large.");
    }
    EXPECT_THROW(ParseCertificateFile(files_->Path("missing.pem"), false, passwords), Win32Exception);
}

CertificateDateTime TimeOf(int type, const char* text) {
    ASN1_TIME* time = ASN1_TIME_new();
    EXPECT_TRUE(ASN1_STRING_set(time, text, -1));
    time->type = type;
    CertificateDateTime result;
    try {
        result = Asn1TimeToLocal(time);
    } catch (...) {
        ASN1_TIME_free(time);
        throw;
    }
    ASN1_TIME_free(time);
    return result;
}

TEST(CertificateTimes, TwoDigitYearsAndFormats) {
    // UTC midnight at the start of a day is the same local date in every zone west of Greenwich
    // or east of it by less than a day: compare whole local days only around noon.
    const auto year = [](const CertificateDateTime& time) { return OleDateToSystemTime(time.value)->wYear; };
    EXPECT_EQ(year(TimeOf(V_ASN1_UTCTIME, "490615120000Z")), 2049);
    EXPECT_EQ(year(TimeOf(V_ASN1_UTCTIME, "500615120000Z")), 1950);
    EXPECT_EQ(year(TimeOf(V_ASN1_GENERALIZEDTIME, "20710615120000Z")), 2071);
    EXPECT_EQ(Asn1TimeToLocal(nullptr).status, CertificateDateTime::Status::Null);

    try {
        TimeOf(V_ASN1_UTCTIME, "not a time");
        ADD_FAILURE() << "a malformed time was read";
    } catch (const SSLException& error) {
        EXPECT_EQ(error.GetMessage(), "Invalid ASN1_TIME format.");
    }
}

TEST(CountryList, RowsAndLookups) {
    const auto rows = CountryList();
    ASSERT_EQ(rows.size(), kCountryRowCount);
    EXPECT_STREQ(rows[0].name, "");
    EXPECT_STREQ(rows[1].code, "AF");
    EXPECT_STREQ(rows[245].name, "Zimbabwe");
    EXPECT_EQ(CountryDisplayName("AX"), "Åland Islands");
    EXPECT_EQ(CountryText("CI"), "Côte d'Ivoire (CI)");
    EXPECT_EQ(FindCountryRow("de"), 0u) << "codes compare with case";
    EXPECT_EQ(CountryText("XX"), "");
    EXPECT_EQ(CountryText(""), "");
}

} // namespace
