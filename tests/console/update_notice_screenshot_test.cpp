// The console's start page after the update service announced a newer server release, kept as a
// screenshot under the build folder's artifacts.

#include "console/console_window.h"
#include "console/startup.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "console/ui_dispatcher.h"
#include "manager/client/update_check.h"
#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/snapin_catalog.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/manager/client/local_http_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ServerConsole, StartPageAnnouncesAnAvailableUpdate) {
    manager_resources::EnsureStringsRegistered();
    // The update check answers through this dispatcher; it is cleared at the end of the test.
    console::QtUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    testing_support::TempRoot temp;
    // The local service answers every request path with status 200 and the same update document,
    // whose version is 3.9.4.
    testing_support::LocalHttpServer service([](const std::string&) {
        return testing_support::LocalHttpServer::Answer{
            200, "<Response><Update><Version>3.9.4</Version><Date>134129520000000000</Date>"
                 "<LearnMore>/news/3.9.4.html</LearnMore><Download>/download/3.9.4</Download></Update></Response>"};
    });
    // Points the update check at the local service for the lifetime of this object.
    testing_support::ScopedEnv address(kUpdateServiceUrlVariable, service.Url("/server/UpdateCheck.ashx"));
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    options.installIfNew = true;
    provider::Provider server(options);
    provider::InProcessLocator locator(server);
    platform::wmi::SetLocator(&locator);
    platform::RecordingPresenter presenter;
    {
        platform::MemorySnapinCatalog catalog;
        catalog.Add({console::kDefaultSnapin, "Tessaro Server Manager", std::nullopt, true});
        platform::HeadlessConsole host(&catalog);
        host.RegisterClass(CLSID_MMCStandaloneData, platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
        console::ConsoleWindow window(host);
        window.resize(1100, 760);
        window.show();
        std::string problem;
        ASSERT_TRUE(console::OpenDefaultSnapin(window, problem)) << problem;
        // simplified() collapses the page's whitespace, so line breaks in the rendered notice do
        // not break the match.
        const QString notice = QStringLiteral("Update to the Tessaro Server 3.9.4 is available.");
        // The notice appears only after the service has answered, so the page is polled for up to
        // 20 seconds; its text is printed if the notice never shows.
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return window.htmlView()->toPlainText().simplified().contains(notice); }, std::chrono::seconds(20)))
            << window.htmlView()->toPlainText().toStdString();
        std::filesystem::create_directories(ARTIFACTS_DIR);
        const QString file =
            QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / "server-update-available.png").string());
        // An EXPECT here still lets the checks after the block run if saving fails.
        EXPECT_TRUE(console::SaveScreenshot(window, file));
    }
    // The update notice shows on the page; no message box may be raised.
    EXPECT_EQ(presenter.count(), 0u);
    // The globals are reset only after the window has gone, in the reverse order of their setting.
    platform::wmi::SetLocator(nullptr);
    platform::SetUiDispatcher(nullptr);
}

} // namespace

#endif
