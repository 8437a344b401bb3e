#pragma once

// The server manager in the console window over the real provider on a temporary root, as the
// console's screenshot tests use it: the provider answers the local computer, and the window has
// the manager open on it.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"
#include "console/startup.h"
#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "platform/base/class_factory.h"
#include "platform/mmc/headless/snapin_catalog.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace console_test {

/// The provider on a temporary root, answering the local computer while it lives.
class LocalServer {
public:
    LocalServer() : server_(Options(temp_)), locator_(server_) {
        manager_resources::EnsureStringsRegistered();
        platform::wmi::SetLocator(&locator_);
    }
    ~LocalServer() { platform::wmi::SetLocator(nullptr); }

private:
    static provider::ProviderOptions Options(const testing_support::TempRoot& temp) {
        provider::ProviderOptions options;
        options.root = temp.path() / "root";
        options.installIfNew = true;
        return options;
    }

    testing_support::TempRoot temp_;
    provider::Provider server_;
    provider::InProcessLocator locator_;
};

/// The console window, 1000 x 600, with the server manager opened on the local computer.
class ServerConsoleWindow {
public:
    ServerConsoleWindow() : host_(&catalog_), window_(host_) {
        catalog_.Add({console::kDefaultSnapin, "Tessaro Server Manager", std::nullopt, true});
        host_.RegisterClass(CLSID_MMCStandaloneData, platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
        window_.resize(1000, 600);
        window_.show();
        std::string problem;
        opened_ = console::OpenDefaultSnapin(window_, problem);
        EXPECT_TRUE(opened_) << problem;
    }

    bool opened() const { return opened_; }
    console::ConsoleWindow& window() { return window_; }
    platform::HeadlessConsole& host() { return host_; }

    /// Takes a picture as the command line does: node `path` below the server root, `command`
    /// of its menu (empty: none), page `page` of its window (empty: the first), then `steps`,
    /// into `file`. Answers the command line's exit status.
    int Scripted(const char* path, const char* command, const std::string& file, const char* page = "",
                 const std::vector<std::string>& steps = {}) {
        QEventLoop loop;
        console::TakeScriptedScreenshot(window_,
                                        {console::SplitNodePath(path), command, QString::fromStdString(file), page, steps},
                                        [&loop](int code) { loop.exit(code); });
        return loop.exec();
    }

private:
    platform::MemorySnapinCatalog catalog_;
    platform::HeadlessConsole host_;
    console::ConsoleWindow window_;
    bool opened_ = false;
};

/// The path of `name` in the artifacts folder, which is made.
inline std::string Artifact(const std::string& name) {
    std::filesystem::create_directories(ARTIFACTS_DIR);
    return (std::filesystem::path(ARTIFACTS_DIR) / name).string();
}

} // namespace console_test
