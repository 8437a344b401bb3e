/*
 * Tests the certificate helpers against certificates that the openssl command line makes once per
 * suite in a temporary folder. The helpers cover reading from PEM, from bare Base64, from DER and
 * from PKCS#7 bytes, the SHA-1 hash, names by kind, extended key usages and text properties.
 * Failure texts are compared exactly, including the code in parentheses. FailureOf turns a
 * Win32Exception into its message for these comparisons.
 */
#include "manager/client/certificate_context.h"

#include "manager/client/exception.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Certificates made once by the openssl command line in a temporary folder:
//  leaf:    issued by ca, subject C/O/OU/CN with a UTF-8 organization, DNS and e-mail
//           alternative names, three extended key usages in a chosen order;
//  ca:      self-signed "Test CA", no extended key usage;
//  nocn:    self-signed, subject O and OU only;
//  badeku:  self-signed, extended key usage extension that is not a sequence;
//  chain.p7b: PKCS#7 (DER) holding ca first and leaf second.
class Certificates : public testing::Test {
protected:
    // Runs once for the whole suite. Because the script starts with set -e, any failing openssl
    // step gives a nonzero exit, which fails the assertion.
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir();
        const std::string d = dir_->path().string();
        // Every key is an unencrypted (-nodes) prime256v1 EC key valid for two days. The leading
        // and trailing spaces let the string be spliced between other arguments.
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 ";
        const std::string script =
            "set -e; cd '" + d + "'\n"
            "openssl req -x509" + key + "-keyout ca.key -out ca.pem -subj '/O=CA Org/CN=Test CA'\n"
            "openssl req" + key + "-keyout leaf.key -out leaf.csr -utf8"
            " -subj '/C=US/O=\xC3\x9Cnic\xC3\xB6" "de, Inc./OU=Unit/CN=host.example.test'\n"
            "printf 'subjectAltName=email:admin@example.test,DNS:alt.example.test,DNS:second.example.test\\n"
            "extendedKeyUsage=clientAuth,serverAuth,1.3.6.1.4.1.311.10.3.4\\n' > leaf.ext\n"
            "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext"
            " -out leaf.pem 2>/dev/null\n"
            "openssl x509 -in leaf.pem -outform DER -out leaf.der\n"
            "openssl x509 -in leaf.pem -noout -fingerprint -sha1 > leaf.sha1\n"
            "openssl req -x509" + key + "-keyout nocn.key -out nocn.pem -subj '/O=Only Org/OU=Only Unit'\n"
            "openssl req -x509" + key + "-keyout bad.key -out bad.pem -subj '/CN=bad' -addext '2.5.29.37=DER:05:00'\n"
            "cat ca.pem leaf.pem > chain.pem\n"
            "openssl crl2pkcs7 -nocrl -certfile chain.pem -outform DER -out chain.p7b\n";
        const auto file = dir_->write("make.sh", script);
        // All output is discarded, so only the exit code tells whether every file was made.
        const std::string command = "bash '" + file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificates";
    }
    static void TearDownTestSuite() {
        // The folder is a static raw pointer, created in SetUpTestSuite and deleted after the last
        // test.
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Text(const std::string& name) {
        std::ifstream in(dir_->path() / name, std::ios::binary);
        // Binary mode keeps the bytes unchanged, so Bytes("leaf.der") equals the file exactly.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::uint8_t> Bytes(const std::string& name) {
        const std::string text = Text(name);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    static std::string Colons(const std::vector<std::uint8_t>& bytes) {
        std::string out;
        char pair[4];
        for (const auto b : bytes) {
            // The first pair gets no colon because out is still empty, which matches openssl's
            // fingerprint form. For example, {0xAB, 0x0C} becomes "AB:0C".
            std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : ":%02X", b);
            out += pair;
        }
        return out;
    }

    static testing_support::TempDir* dir_;
};

testing_support::TempDir* Certificates::dir_ = nullptr;

template <class F>
std::string FailureOf(F&& action) {
    try {
        action();
    } catch (const Win32Exception& e) {
        return e.GetMessage();
    }
    // If nothing is thrown, the result is a plain mismatch rather than a crash. Exceptions of
    // other types still propagate.
    return "no exception";
}

} // namespace

TEST_F(Certificates, HashIsTheSha1FingerprintOfTheDerForm) {
    const auto fromPem = CertificateFromPem(Text("leaf.pem"));
    const auto fromDer = CertificateFromBytes(Bytes("leaf.der"));
    std::string fingerprint = Text("leaf.sha1");  // "SHA1 Fingerprint=AB:CD:...\n"
    // Keeps only the colon-separated hex after '=' and strips the trailing line end.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(Colons(CertificateHash(fromPem)), fingerprint);
    EXPECT_EQ(CertificateHash(fromDer), CertificateHash(fromPem));
    EXPECT_EQ(fromDer.Encoded(), Bytes("leaf.der"));

    // Bare Base64 (no header lines) decodes to the same certificate.
    std::string pem = Text("leaf.pem");
    // The body runs from after the BEGIN line up to the END line, with its newlines kept.
    const auto start = pem.find('\n') + 1;
    const std::string body = pem.substr(start, pem.find("-----END") - start);
    EXPECT_EQ(CertificateHash(CertificateFromPem(body)), CertificateHash(fromPem));
}

TEST_F(Certificates, NamesFollowTheirKinds) {
    const auto leaf = CertificateFromPem(Text("leaf.pem"));
    const auto nocn = CertificateFromPem(Text("nocn.pem"));
    const std::string org = "\xC3\x9Cnic\xC3\xB6" "de, Inc.";
    // Issuer lookups with the DNS type fall back to the issuer's common name, while the email type
    // finds nothing. A subject without CN falls back to its OU for simple display but yields an
    // empty DNS name. The unknown type 99 yields an empty string.
    const struct {
        const CertificateContext* certificate;
        std::uint32_t type;
        std::uint32_t flags;
        std::string name;
    } cases[] = {
        {&leaf, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, "host.example.test"},
        {&leaf, CERT_NAME_DNS_TYPE, 0, "alt.example.test"},
        {&leaf, CERT_NAME_EMAIL_TYPE, 0, "admin@example.test"},
        {&leaf, CERT_NAME_RDN_TYPE, 0, "C=US, O=\"" + org + "\", OU=Unit, CN=host.example.test"},
        {&leaf, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, "host.example.test"},
        {&leaf, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, "Test CA"},
        {&leaf, CERT_NAME_DNS_TYPE, CERT_NAME_ISSUER_FLAG, "Test CA"},
        {&leaf, CERT_NAME_RDN_TYPE, CERT_NAME_ISSUER_FLAG, "O=CA Org, CN=Test CA"},
        {&leaf, CERT_NAME_EMAIL_TYPE, CERT_NAME_ISSUER_FLAG, ""},
        {&leaf, 99, 0, ""},
        {&nocn, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, "Only Unit"},
        {&nocn, CERT_NAME_DNS_TYPE, 0, ""},
    };
    for (const auto& c : cases) {
        // On failure, the trace shows which type and flags produced the mismatch.
        SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(CertificateName(*c.certificate, c.type, c.flags), c.name);
    }
}

TEST_F(Certificates, UsagesKeepTheirStoredOrder) {
    // The usages come back in the order leaf.ext wrote them (clientAuth before serverAuth), not
    // sorted.
    EXPECT_EQ(CertificateUsages(CertificateFromPem(Text("leaf.pem"))),
              (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.1", "1.3.6.1.4.1.311.10.3.4"}));
    // A certificate without the extension gives an empty list rather than an error.
    EXPECT_TRUE(CertificateUsages(CertificateFromPem(Text("ca.pem"))).empty()) << "no restriction";
    const auto bad = CertificateFromPem(Text("bad.pem"));
    EXPECT_EQ(FailureOf([&] { CertificateUsages(bad); }),
              "Cannot get certificate key usage: The data is invalid. (0x8007000D)");
}

TEST_F(Certificates, Pkcs7YieldsItsEndEntityCertificate) {
    const auto fromBag = CertificateFromBytes(Bytes("chain.p7b"));
    // The PKCS#7 holds ca first and leaf second, yet the leaf is what comes back.
    EXPECT_EQ(CertificateHash(fromBag), CertificateHash(CertificateFromBytes(Bytes("leaf.der"))));
    EXPECT_EQ(fromBag.Encoded(), Bytes("leaf.der"));
}

TEST_F(Certificates, GarbageIsRefusedWithTheDecodeTexts) {
    const std::string created = "Cannot create certificate context: The data is invalid. (0x8007000D)";
    const std::string decoded = "Cannot decode data: The data is invalid. (0x8007000D)";
    auto der = Bytes("leaf.der");
    const auto truncated = std::vector<std::uint8_t>(der.begin(), der.end() - 1);
    auto trailing = der;
    trailing.push_back(0);
    const struct {
        std::vector<std::uint8_t> bytes;
    } bytes[] = {{{}}, {{0x30, 0x03, 0x02, 0x01, 0x01}}, {truncated}, {trailing}, {Bytes("leaf.pem")}};
    for (const auto& c : bytes) {
        EXPECT_EQ(FailureOf([&] { CertificateFromBytes(c.bytes); }), created) << c.bytes.size() << " bytes";
    }
    // Text that is not Base64, and a header without an END line, fail while decoding. Valid Base64
    // of bytes that are not a certificate fails later, when the certificate is created.
    EXPECT_EQ(FailureOf([&] { CertificateFromPem("not base64 at all!"); }), decoded);
    EXPECT_EQ(FailureOf([&] { CertificateFromPem("-----BEGIN CERTIFICATE-----\nAAAA\n"); }), decoded);
    EXPECT_EQ(FailureOf([&] { CertificateFromPem(""); }), decoded);
    EXPECT_EQ(FailureOf([&] { CertificateFromPem("-----BEGIN CERTIFICATE-----\nAAECAwQF\n-----END CERTIFICATE-----\n"); }),
              created);
}

TEST_F(Certificates, TextPropertiesAreSharedByCopies) {
    auto certificate = CertificateFromPem(Text("leaf.pem"));
    // The copy shares properties with the original, so a text set on the original is read back
    // through the copy.
    const CertificateContext copy = certificate;
    // The 19 bytes include an embedded NUL, and only the part before it is read back.
    SetCertificateText(certificate, CERT_FRIENDLY_NAME_PROP_ID, 0, std::string("Replication\0ignored", 19));
    EXPECT_EQ(CertificateName(copy, CERT_NAME_FRIENDLY_DISPLAY_TYPE), "Replication");
    // With the issuer flag, the friendly display type ignores the friendly name and returns the
    // issuer's name.
    EXPECT_EQ(CertificateName(copy, CERT_NAME_FRIENDLY_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG), "Test CA");
    SetCertificateText(certificate, CERT_DESCRIPTION_PROP_ID, 0, "Server certificate");
    EXPECT_EQ(copy.TextProperty(CERT_DESCRIPTION_PROP_ID), "Server certificate");

    // Property 3 is rejected as a wrong parameter.
    EXPECT_EQ(FailureOf([&] { SetCertificateText(certificate, 3, 0, "hash"); }),
              "Cannot set certificate property: The parameter is incorrect. (0x80070057)");
    // This text is rejected as invalid data.
    EXPECT_EQ(FailureOf([&] { SetCertificateText(certificate, CERT_FRIENDLY_NAME_PROP_ID, 0, "\xC3("); }),
              "Cannot set certificate property: The data is invalid. (0x8007000D)");
    EXPECT_EQ(CertificateName(copy, CERT_NAME_FRIENDLY_DISPLAY_TYPE), "Replication") << "a failed set changes nothing";
}
