#pragma once

// The certificate windows' world: the real provider on a temporary root with its web server
// serving HTTPS on a loopback port, the certificate page in a stand-in sheet whose restart
// action restarts the running web server, and what the server presents to a TLS client.

#include "manager/certificates/ssl_certificate_page.h"
#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "platform/base/presenter.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/wizard.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/manager/certificates/certificate_files.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDialog>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace certificate_test {

/// The sheet as the certificate page sees it: a secure connection, a server name, and the
/// restart of the running web server through the model.
class TestSheet final : public IcServerPropertySheet {
public:
    explicit TestSheet(CModel& model) : model_(model) {}
    bool IsSecureConnection() override { return secure; }
    std::string GetServerName() override { return serverName; }
    void RestartWebServerIfRunning(QWidget*) override {
        if (model_.GetServerServiceState() != kServiceRunning) return;
        ++restarts;
        model_.RestartServer();
    }

    bool secure = true;
    std::string serverName = "server.example.test";
    int restarts = 0;

private:
    CModel& model_;
};

class CertificateTest : public testing::Test {
protected:
    CertificateTest() {
        manager_resources::EnsureStringsRegistered();
        // The web server's workers run as an ordinary account when the tests run as root.
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        // Test mode lets the server run the ACME client a test names.
        options.testMode = true;
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
        model_ = std::make_unique<CModel>();
        sheet_ = std::make_unique<TestSheet>(*model_);
    }

    ~CertificateTest() override {
        page_.reset();
        window_.reset();
        try {
            if (started_) model_->StopService(ServerService::Http);
        } catch (const Exception&) {
        }
        std::ifstream pidFile(temp_.path() / "root" / "run" / "httpd.pid");
        if (pid_t pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
        model_.reset();
        platform::wmi::SetLocator(nullptr);
        locator_.reset();
        provider_.reset();
    }

    /// A first certificate, then the web server serving HTTPS on 127.0.0.1:port_.
    void StartHttps() {
        RemoteCertificateSubject subject;
        subject.commonName = "first.example.test";
        subject.additionalNames = {"127.0.0.1"};
        subject.validityDays = 2;
        model_->CreateSelfSignedCertificate(subject);
        port_ = testing_support::FreeLoopbackPort();
        model_->SetNetworkOptions(true, port_, true, {"127.0.0.1"}, false);
        model_->StartService(ServerService::Http);
        started_ = true;
        ASSERT_NE(ServedCertificate("first.example.test").find("first.example.test"), std::string::npos);
    }

    /// The subject and issuer lines of the certificate the server presents, once they name
    /// `expected` (the server reloads in the background), else the last ones seen.
    std::string ServedCertificate(const std::string& expected) const {
        std::string text;
        for (int attempt = 0; attempt < 100; ++attempt) {
            text = Shell("openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                         " </dev/null 2>/dev/null | openssl x509 -noout -subject -issuer");
            if (text.find(expected) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return text;
    }

    /// The certificate page created in a stand-in sheet window.
    CSSLCertificatePage& OpenPage() {
        window_ = std::make_unique<QDialog>();
        page_ = std::make_unique<CSSLCertificatePage>(*model_, *sheet_);
        (new QVBoxLayout(window_.get()))->addWidget(page_->Create(window_.get()));
        return *page_;
    }

    /// Runs the wizard of `command` from the page with `script` as the user; answers how the
    /// wizard ended.
    int RunWizard(int command, const std::function<void(platform::Wizard&)>& script) {
        int result = -1;
        modal_.Then([&](QWidget& window) {
            auto& wizard = dynamic_cast<platform::Wizard&>(window);
            script(wizard);
            result = wizard.result();
            return result;
        });
        page_->RunCommand(command);
        return result;
    }

    static int PageId(const platform::Wizard& wizard) { return wizard.CurrentPage()->Id(); }
    static void Next(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Next); }
    static void Finish(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Finish); }
    template <class T>
    static T* Control(const platform::Wizard& wizard, int id) {
        T* control = wizard.CurrentPage()->Control<T>(id);
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    /// A picture of `window` in the artifacts folder as `file`, once per test.
    void Picture(QWidget& window, const std::string& file) {
        if (!pictured_.insert(file).second) return;
        window.show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        std::filesystem::create_directories(ARTIFACTS_DIR);
        const QString path = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / file).string());
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
        window.hide();
    }

    /// The texts of the message boxes shown so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const platform::RecordingPresenter::Entry& entry : presenter_.entries())
            texts.push_back(entry.kind == platform::RecordingPresenter::Entry::Kind::MessageBox
                                ? entry.text
                                : entry.taskDialog.mainInstruction + "|" + entry.taskDialog.content);
        return texts;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
    std::unique_ptr<CModel> model_;
    std::unique_ptr<TestSheet> sheet_;
    std::unique_ptr<QDialog> window_;
    std::unique_ptr<CSSLCertificatePage> page_;
    platform::RecordingPresenter presenter_;
    platform::ModalInterceptor modal_;
    std::uint16_t port_ = 0;
    bool started_ = false;

private:
    std::set<std::string> pictured_;
};

} // namespace certificate_test
