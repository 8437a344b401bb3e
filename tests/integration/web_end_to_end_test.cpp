// The console model drives the real provider: the web service serves a repository to the
// users its permissions name, and the settings outlive the provider.

#include "manager/client/model.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "provider/services/service_control.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Merges stderr into the pipe and reads the output away so the child never blocks on a full pipe.
// Returns the exit status, or -1 when popen fails or the child did not exit normally, for example
// when a signal killed it.
int RunQuietly(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    while (std::fread(buffer.data(), 1, buffer.size(), pipe) > 0) {
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets its own temporary root and an in-process provider, registered as the global
// locator so that every CModel made in the test reaches it.
class WebEndToEnd : public testing::Test {
protected:
    WebEndToEnd() {
        // The web server's workers run as an ordinary account when the tests run as root.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        StartProvider();
    }
    ~WebEndToEnd() override {
        try {
            // The web service is stopped so httpd does not outlive the test. Any exception is
            // swallowed, because a destructor that throws would terminate the program.
            provider::StopService(*provider_->Context(), provider::ServiceId::Web);
        } catch (const std::exception&) {
        }
        platform::wmi::SetLocator(nullptr);
    }
    // The global locator is cleared before the locator and provider are destroyed, so it never
    // points at a freed object. The locator goes before the provider it refers to. A second call
    // builds a fresh provider over the same root, so it finds whatever the first one stored there.
    void StartProvider() {
        platform::wmi::SetLocator(nullptr);
        locator_.reset();
        provider_.reset();
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
    }
    // Polls up to 120 times at 250 ms, so it gives up after about 30 seconds.
    bool WaitForState(CModel& model, std::uint32_t state) {
        for (int i = 0; i < 120; ++i) {
            if (model.IsServiceInState(ServerService::Http, state)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    // A private config dir and no auth cache keep credentials from one call out of the next.
    // Arguments are wrapped in single quotes and must not contain one.
    int Svn(const std::string& arguments, const std::string& user, const std::string& password) {
        return RunQuietly("svn --non-interactive --no-auth-cache --config-dir '" + (temp_.path() / "svn").string() +
                   "' --username '" + user + "' --password '" + password + "' " + arguments);
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
};

TEST_F(WebEndToEnd, ModelServesARepositoryToItsUsersOnly) {
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    RemoteServerSettings settings;
    {
        CModel model;
        model.SetNetworkOptions(false, port, true, {"127.0.0.1"}, false);
        model.CreateUser("carol", "carol-password");
        model.CreateUser("dave", "dave-password");
        model.CreateRepository("site", true);
        model.SetPermissions({"site", "/"}, 1, {{{RemoteAccountKind::User, "carol"}, RemoteAccessLevel::ReadWrite}});
        model.StartService(ServerService::Http);
        ASSERT_TRUE(WaitForState(model, kServiceRunning));

        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svn/site";
        EXPECT_EQ(Svn("checkout " + url + "/trunk '" + (temp_.path() / "wc").string() + "'", "carol", "carol-password"), 0);
        EXPECT_TRUE(fs::is_directory(temp_.path() / "wc" / ".svn"));
        EXPECT_NE(Svn("ls " + url, "carol", "wrong-password"), 0);
        EXPECT_NE(Svn("ls " + url, "dave", "dave-password"), 0);

        // A folder made by hand whose name the authorization file cannot carry has no rules of its
        // own: it is not served, not even to a user the server-wide rules let read everything.
        model.SetPermissions({"", "/"}, 1, {{{RemoteAccountKind::User, "dave"}, RemoteAccessLevel::ReadOnly}});
        const fs::path handMade = temp_.path() / "root" / "drive_c" / "Repositories" / "a]b";
        // Makes the new repository readable to the web server's workers, so a refusal comes from
        // the rules and not from file permissions.
        ASSERT_EQ(RunQuietly("svnadmin create '" + handMade.string() + "' && chmod -R a+rX '" + handMade.string() + "'"), 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/svn/";
        EXPECT_EQ(Svn("ls " + base + "site", "dave", "dave-password"), 0);
        EXPECT_NE(Svn("ls " + base + "a%5Db", "dave", "dave-password"), 0);
        EXPECT_EQ(Svn("ls " + base + "site", "carol", "carol-password"), 0) << "the other rules still work";

        // HTTPS with a self-signed certificate made by the server.
        RemoteCertificateSubject subject;
        subject.commonName = "127.0.0.1";
        subject.organization = "Example";
        subject.validityDays = 30;
        model.CreateSelfSignedCertificate(subject);
        EXPECT_EQ(RunQuietly("openssl x509 -noout -subject -in '" +
                             (temp_.path() / "root" / "conf" / "tls" / "server.crt").string() + "'"),
                  0);
        const std::uint16_t securePort = testing_support::FreeLoopbackPort();
        model.SetNetworkOptions(true, securePort, true, {"127.0.0.1"}, false);
        // The restart makes the new port and the secure connection take effect.
        model.RestartServer();
        ASSERT_TRUE(WaitForState(model, kServiceRunning));
        const std::string secureUrl = "https://127.0.0.1:" + std::to_string(securePort) + "/svn/site";
        // The certificate is self-signed, so svn is told to accept an unknown issuer and the
        // related failures.
        EXPECT_EQ(Svn("ls --trust-server-cert-failures=unknown-ca,cn-mismatch,other " + secureUrl, "carol",
                      "carol-password"),
                  0);

        model.StopService(ServerService::Http);
        EXPECT_TRUE(WaitForState(model, kServiceStopped));
        // After the stop, neither the plain nor the secure port may still answer.
        EXPECT_FALSE(testing_support::LoopbackPortAnswers(port));
        EXPECT_FALSE(testing_support::LoopbackPortAnswers(securePort));
        // The settings are copied while the model and the first provider still exist, for
        // comparison after the restart.
        settings = model.GetServerSettings();
        EXPECT_EQ(settings.unsecurePort, port);
        EXPECT_EQ(settings.securePort, securePort);
        EXPECT_TRUE(settings.useSecureConnection);
    }
    // The model above is already destroyed here. A new provider over the same root must report the
    // settings the first one stored.
    StartProvider();
    CModel model;
    EXPECT_EQ(model.GetServerSettings(), settings);
}

} // namespace
