#pragma once

// Certificates, keys and containers made with the openssl command for the tests: one folder of
// files made once per test program, and a small certification authority that signs requests.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace certificate_test {

/// Runs a shell command; its standard output (and error) when it succeeded, else a test failure.
inline std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

/// The files of the recognition table, below `folder`:
///   cert.pem, key.pem          www.example.test (O, OU, C, ST, L, two DNS names and an IP)
///   cert_key.pem               the certificate followed by its key
///   key_cert.pem               the key followed by the certificate
///   cert_encrypted_key.pem     the certificate and its key encrypted with "secret"
///   cert_wrong_key.pem         the certificate and the key of another certificate
///   bare.pem                   bare.example.test: no organization fields, no alternative names
///   cert.der                   cert.pem in DER form
///   open.p12, secret.p12       certificate and key without password / with "secret"
///   cert_only.p12              the certificate without key, no password
///   ca_only.p12                two authority certificates ("First CA", "Second CA"), no key
///   garbage.bin, empty.txt, large.pem (2 MiB)
class CertificateFiles {
public:
    explicit CertificateFiles(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        Run("req -x509" + ec + "-keyout key.pem -out cert.pem -days 30 "
            "-subj '/CN=www.example.test/O=Example Org/OU=Web Team/C=DE/ST=Berlin/L=Kreuzberg' "
            "-addext 'subjectAltName=DNS:www.example.test,DNS:example.test,IP:127.0.0.1'");
        Run("req -x509" + ec + "-keyout other_key.pem -out other.pem -days 30 -subj '/CN=other.example.test'");
        Run("req -x509" + ec + "-keyout bare_key.pem -out bare.pem -days 30 -subj '/CN=bare.example.test'");
        Run("pkey -in key.pem -aes256 -passout pass:secret -out key_encrypted.pem");
        Run("x509 -in cert.pem -outform DER -out cert.der");
        Run("pkcs12 -export -in cert.pem -inkey key.pem -passout pass: -out open.p12");
        Run("pkcs12 -export -in cert.pem -inkey key.pem -passout pass:secret -out secret.p12");
        Run("pkcs12 -export -nokeys -in cert.pem -passout pass: -out cert_only.p12");
        Run("req -x509" + ec + "-keyout ca1_key.pem -out ca1.pem -days 30 -subj '/CN=First CA'");
        Run("req -x509" + ec + "-keyout ca2_key.pem -out ca2.pem -days 30 -subj '/CN=Second CA'");
        WriteAll(folder_ / "cas.pem", Read("ca1.pem") + Read("ca2.pem"));
        Run("pkcs12 -export -nokeys -in cas.pem -passout pass: -out ca_only.p12");

        WriteAll(folder_ / "cert_key.pem", Read("cert.pem") + Read("key.pem"));
        WriteAll(folder_ / "key_cert.pem", Read("key.pem") + Read("cert.pem"));
        WriteAll(folder_ / "cert_encrypted_key.pem", Read("cert.pem") + Read("key_encrypted.pem"));
        WriteAll(folder_ / "cert_wrong_key.pem", Read("cert.pem") + Read("other_key.pem"));
        WriteAll(folder_ / "garbage.bin", std::string("\x01\x02garbage\x00\xff not a certificate", 30));
        WriteAll(folder_ / "empty.txt", "");
        WriteAll(folder_ / "large.pem", std::string(2 * 1024 * 1024, 'A'));
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Read(const std::string& name) const { return ReadAll(folder_ / name); }

private:
    void Run(const std::string& arguments) const { Shell("cd '" + folder_.string() + "' && openssl " + arguments); }

    std::filesystem::path folder_;
};

/// A certification authority of its own that signs certificate requests as a real one would:
/// the answer names the request's subject, is issued by "Test Issuing CA" and carries the
/// alternative names of the request.
class TestAuthority {
public:
    explicit TestAuthority(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        Shell("cd '" + folder_.string() +
              "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca_key.pem "
              "-out ca.pem -days 30 -subj '/CN=Test Issuing CA'");
    }

    /// The certificate (PEM) the authority issues for `requestPem`.
    std::string Sign(const std::string& requestPem) const {
        WriteAll(folder_ / "request.req", requestPem);
        Shell("cd '" + folder_.string() +
              "' && openssl x509 -req -in request.req -CA ca.pem -CAkey ca_key.pem -CAcreateserial -days 20 "
              "-copy_extensions copy -out answer.pem");
        return ReadAll(folder_ / "answer.pem");
    }
    std::string AnswerPath() const { return (folder_ / "answer.pem").string(); }

private:
    std::filesystem::path folder_;
};

} // namespace certificate_test
