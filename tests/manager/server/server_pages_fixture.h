#pragma once

// The server's settings pages over the real provider on a temporary root, seen through the
// recording connection of the backup windows' tests: each page is created in a host window as the
// property sheet creates it, and a stand-in for the sheet remembers every restart a page asks
// for and restarts the web server for real when it runs. Tests that need the web server start it
// on a free loopback port and read the configuration the provider generated for it.

#include "manager/client/exception.h"
#include "manager/server/server_settings_page.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/qt_wait.h"

#include <QDialog>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace server_pages_test {

/// The sheet as the pages see it.
class RecordingSheet final : public IcServerPropertySheet {
public:
    explicit RecordingSheet(std::unique_ptr<CModel>& model) : model_(model) {}

    bool IsSecureConnection() override { return false; }
    std::string GetServerName() override { return {}; }
    void RestartWebServerIfRunning(QWidget* owner) override { RestartServicesIfRunning(owner, {ServerService::Http}); }
    void RestartServicesIfRunning(QWidget*, const std::vector<ServerService>& services) override {
        restarts.push_back(services);
        if (failRestart) throw SimpleException::FromText("The server's services were not restarted.");
        for (ServerService service : services) {
            if (service != ServerService::Http || !model_->IsServiceInState(service, kServiceRunning)) continue;
            model_->RestartServer();
            ++webServerRestarts;
            EXPECT_TRUE(testing_support::WaitUntil(
                [&] { return model_->IsServiceInState(ServerService::Http, kServiceRunning); },
                std::chrono::seconds(30)));
        }
    }

    /// The services of every restart asked for, in order.
    std::vector<std::vector<ServerService>> restarts;
    /// Restarts of the running web server done.
    int webServerRestarts = 0;
    /// Makes every restart fail as a restart window that could not finish.
    bool failRestart = false;

private:
    std::unique_ptr<CModel>& model_;
};

class ServerPagesTest : public backup_test::BackupWizardTest {
protected:
    ~ServerPagesTest() override {
        // The web server outlives the provider, as a system service would: stop it whatever happened.
        if (webServerStarted_) {
            try {
                if (!model_->IsServiceInState(ServerService::Http, kServiceStopped)) model_->StopService(ServerService::Http);
            } catch (const Exception&) {
            }
        }
    }

    /// The page's window made in a host window as the sheet makes it on first selection.
    QWidget& Open(CServerSettingsPage& page) {
        host_ = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(host_.get());
        QWidget* window = page.Create(host_.get());
        layout->addWidget(window);
        return *window;
    }

    /// Shows the host window and keeps its picture as `file`.
    void Picture(const std::string& file) { KeepScreenshot(*host_, file); }

    /// Starts the web server listening on 127.0.0.1 at a free port, with a repository "proj"
    /// that the user alice may read.
    void StartWebServer() {
        // The web server's workers run as an ordinary account when the tests run as root.
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
        port_ = testing_support::FreeLoopbackPort();
        model_->SetNetworkOptions(false, port_, true, {"127.0.0.1"}, false);
        model_->CreateUser("alice", "alice-secret");
        model_->CreateRepository("proj", true);
        model_->SetPermissions({"proj", "/"}, 0,
                               {RemoteAccessRule{{RemoteAccountKind::User, "alice"}, RemoteAccessLevel::ReadOnly}});
        webServerStarted_ = true;
        model_->StartService(ServerService::Http);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return model_->IsServiceInState(ServerService::Http, kServiceRunning); },
                                               std::chrono::seconds(30)));
        ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::LoopbackPortAnswers(port_); },
                                               std::chrono::seconds(30)));
    }

    /// The output of `svn ls` of the trunk's parent as alice, or the failure with its output.
    std::string SvnLs() const {
        const std::string command = "svn ls --non-interactive --no-auth-cache --config-dir '" +
                                    (temp_.path() / "svn-config").string() +
                                    "' --username alice --password alice-secret http://127.0.0.1:" +
                                    std::to_string(port_) + "/svn/proj 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
            if (::pclose(pipe) != 0) output = "failed: " + output;
        }
        return output;
    }

    /// The web server configuration the provider generated.
    std::string HttpdConfig() const {
        std::ifstream in(temp_.path() / "root" / "conf" / "httpd.conf");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    RecordingSheet sheet_{model_};
    std::unique_ptr<QDialog> host_;
    std::uint16_t port_ = 0;

private:
    bool webServerStarted_ = false;
};

} // namespace server_pages_test
