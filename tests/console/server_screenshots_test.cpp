// The console with the server manager over the real provider on a temporary root, as the run
// command opens it: the start page of a running server and of failed connections, each kept as
// a screenshot under the build folder's artifacts.

#include "console/console_window.h"
#include "console/startup.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/root_item.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/snapin_catalog.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QImage>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

/// Running services, without starting them.
class RunningServices final : public ModelRootStateSource {
public:
    using ModelRootStateSource::ModelRootStateSource;
    // Keeps the rest of the model's real status and replaces only serviceState with 4, so the page
    // shows a running server without one being started.
    RemoteServerStatus GetServerStatus() override {
        RemoteServerStatus status = model_.GetServerStatus();
        status.serviceState = 4;
        return status;
    }
    // The other two services report {4, 2} for the same purpose.
    RemoteServiceState GetHalyxServiceState() override { return {4, 2}; }
    RemoteServiceState GetJobServiceState() override { return {4, 2}; }
};

// Each case builds its own temporary root, provider, locator and console, so no state passes from
// one case to the next.
TEST(ServerConsole, OpensOnTheLocalServerAndKeepsScreenshots) {
    manager_resources::EnsureStringsRegistered();
    // installed feeds installIfNew; peer, when set, is handed to the locator; running swaps in
    // RunningServices; shows is text the start page must contain.
    struct Case {
        const char* file;
        bool installed;
        std::optional<uid_t> peer;
        bool running;
        const char* shows;
    };
    // Only the last case gives the locator a peer, 4242, and its page must ask the user to check
    // credentials.
    const Case cases[] = {
        {"server-running.png", true, std::nullopt, true, "HTTP service is running"},
        {"server-stopped.png", true, std::nullopt, false, "HTTP service is stopped"},
        {"server-not-installed.png", false, std::nullopt, false, "Tessaro Server is not installed on the target computer"},
        {"server-access-denied.png", true, uid_t{4242}, false, "Please check the credentials and server security settings."},
    };
    std::filesystem::create_directories(ARTIFACTS_DIR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::TempRoot temp;
        provider::ProviderOptions options;
        options.root = temp.path() / "root";
        options.installIfNew = c.installed;
        provider::Provider server(options);
        // Every connection the manager makes goes through this locator until it is reset at the
        // end of the case.
        provider::InProcessLocator locator(server, c.peer);
        platform::wmi::SetLocator(&locator);
        const bool running = c.running;
        // The root factory is global. It captures its own copy of running and is cleared after
        // each case, so later cases do not build roots from a finished one.
        CMMCComponentData::SetRootFactory([running](CModel& model, bool extension) {
            auto root = std::make_unique<CRootItem>(model, extension);
            if (running) root->SetStateSource(std::make_unique<RunningServices>(model));
            return std::unique_ptr<CBaseNodeItem>(std::move(root));
        });
        platform::RecordingPresenter presenter;
        {
            platform::MemorySnapinCatalog catalog;
            catalog.Add({console::kDefaultSnapin, "Tessaro Server Manager", std::nullopt, true});
            platform::HeadlessConsole host(&catalog);
            host.RegisterClass(CLSID_MMCStandaloneData,
                               platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
            console::ConsoleWindow window(host);
            window.resize(1100, 760);
            window.show();
            std::string problem;
            ASSERT_TRUE(console::OpenDefaultSnapin(window, problem)) << problem;
            // Three passes of the event loop let the page settle before it is read.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(console::IsPageShown(window));
            // Opening the default snap-in must not mark the console as changed.
            EXPECT_FALSE(host.IsDirty()) << "opening the default snap-in is no change to save";
            EXPECT_TRUE(window.htmlView()->toPlainText().contains(QString::fromUtf8(c.shows)))
                << window.htmlView()->toPlainText().toStdString();

            const QString file = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / c.file).string());
            // The screenshot is of the whole console: its width must equal the window's, unlike
            // the scripted pictures of single windows.
            ASSERT_TRUE(console::SaveScreenshot(window, file));
            const QImage picture(file);
            EXPECT_FALSE(picture.isNull());
            EXPECT_EQ(picture.width(), window.width());
        }
        // Checked once the window is destroyed, so even failed connections must not have raised a
        // message box.
        EXPECT_EQ(presenter.count(), 0u) << "a failed connection shows on the page, not in a message box";
        CMMCComponentData::SetRootFactory({});
        // Reset last, after the factory, so nothing connects through a locator whose provider is
        // about to be destroyed.
        platform::wmi::SetLocator(nullptr);
    }
}

} // namespace

#endif
