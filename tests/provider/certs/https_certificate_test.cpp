// A running HTTPS web server serves each newly installed server certificate.

#include "tests/provider/certs/cert_test_support.h"

#include "provider/services/service_control.h"
#include "tests/support/loopback.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

using testing::HasSubstr;
using wmi::Value;

// Fixture that owns a provider of its own on a temporary root and talks to it in process, so the
// test can start the real web service and connect to it over TLS.
class HttpsCertificate : public testing::Test {
protected:
    HttpsCertificate() {
        // The web server's workers run as an ordinary account when the tests run as root.
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
        // The provider's root sits below the temporary folder, so the pid file the destructor
        // reads and every file the service writes stay inside the fixture's folder.
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    // Teardown stops the web service and ignores any exception, so a service that never started
    // does not break destruction; it then kills any process still named in run/httpd.pid, so no
    // server outlives the test on its port.
    ~HttpsCertificate() override {
        try {
            provider::StopService(*server_->Context(), provider::ServiceId::Web);
        } catch (const std::exception&) {
        }
        std::ifstream pidFile(temp_.path() / "root" / "run" / "httpd.pid");
        // The pid is used only when it parses and is positive, because kill with 0 or a negative
        // pid would signal a whole process group rather than the server.
        if (pid_t pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
    }

    wmi::Object In(const std::string& method) {
        return services_->GetClass("Tessaro_Service")->GetMethod(method).SpawnInParameters();
    }
    wmi::Object Call(const std::string& method, const wmi::Object& in) {
        return services_->ExecMethod(kWebServer, method, in, {});
    }
    wmi::Object Subject(const std::string& method, const std::string& commonName) {
        wmi::Object in = In(method);
        in.Put("CommonName", Value::String(commonName));
        in.Put("AdditionalNames", Value::StringArray({"127.0.0.1"}));
        in.Put("Days", Value::UInt32(2));
        return in;
    }

    // The subject of the certificate the server presents, once it is `expected` (the server
    // reloads in the background), else the last one seen.
    std::string ServedSubject(std::uint16_t port, const std::string& expected) {
        std::string subject;
        // Polls up to 100 times, 100 ms apart, so about ten seconds. A server that is not
        // listening yet gives empty output, because s_client's errors go to /dev/null, and that
        // empty output just fails the match and leads to a retry.
        for (int attempt = 0; attempt < 100; ++attempt) {
            subject = RunCommand("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                 " </dev/null 2>/dev/null | openssl x509 -noout -subject")
                          .output;
            if (subject.find(expected) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return subject;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(HttpsCertificate, RunningServerServesEveryNewCertificate) {
    Call("CreateSelfSignedCertificate", Subject("CreateSelfSignedCertificate", "first.example.test"));
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    wmi::Object network = In("SetNetworkOptions");
    network.Put("UseSecureConnection", Value::Boolean(true));
    network.Put("Port", Value::UInt32(port));
    network.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
    Call("SetNetworkOptions", network);
    // The service starts only after the first certificate and the HTTPS options on a free loopback
    // port are set, so it listens with TLS from the start.
    services_->ExecMethod(kWebServer, "StartService", std::nullopt, {});
    EXPECT_THAT(ServedSubject(port, "first.example.test"), HasSubstr("CN = first.example.test"));

    // No restart happens between installs; the running server has to pick up the second
    // certificate by itself.
    Call("CreateSelfSignedCertificate", Subject("CreateSelfSignedCertificate", "second.example.test"));
    EXPECT_THAT(ServedSubject(port, "second.example.test"), HasSubstr("CN = second.example.test"));

    // The ReturnValue string is passed unchanged to ImportCertificate as Base64Certificate, and
    // the served subject is checked only after that import.
    const std::string pending =
        Call("CreateSelfSignedCertificate2", Subject("CreateSelfSignedCertificate2", "third.example.test"))
            .Get("ReturnValue")
            .GetString();
    wmi::Object import = In("ImportCertificate");
    import.Put("Base64Certificate", Value::String(pending));
    Call("ImportCertificate", import);
    EXPECT_THAT(ServedSubject(port, "third.example.test"), HasSubstr("CN = third.example.test"));
}

} // namespace
} // namespace provider_test
