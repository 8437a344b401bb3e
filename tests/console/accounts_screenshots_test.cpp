// The Users and Groups lists of the server manager in the console window over the real provider,
// kept as screenshots under the build folder's artifacts, and the command line's pictures of a
// node's command.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"
#include "console/startup.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/snapin_catalog.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ServerConsole, ShowsTheUsersAndGroupsLists) {
    manager_resources::EnsureStringsRegistered();
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    options.installIfNew = true;
    provider::Provider server(options);
    provider::InProcessLocator locator(server);
    platform::wmi::SetLocator(&locator);
    {
        CModel model;
        for (const char* user : {"alice", "bob", "carol.smith", "deploy-bot", "svc_build"}) model.CreateUser(user, "Secret#1");
        model.CreateGroup("developers", {{RemoteMemberKind::User, "alice"}, {RemoteMemberKind::User, "bob"}});
        model.CreateGroup("release-managers", {{RemoteMemberKind::Group, "developers"}});
        model.CreateGroup("readers", {});
    }
    platform::RecordingPresenter presenter;
    std::filesystem::create_directories(ARTIFACTS_DIR);
    {
        platform::MemorySnapinCatalog catalog;
        catalog.Add({console::kDefaultSnapin, "Tessaro Server Manager", std::nullopt, true});
        platform::HeadlessConsole host(&catalog);
        host.RegisterClass(CLSID_MMCStandaloneData, platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
        console::ConsoleWindow window(host);
        window.resize(1000, 600);
        window.show();
        std::string problem;
        ASSERT_TRUE(console::OpenDefaultSnapin(window, problem)) << problem;
        const HSCOPEITEM root = host.FindPath({"Tessaro Server (Local)"});
        ASSERT_NE(root, 0u);
        struct Case {
            const char* node;
            const char* file;
            int rows;
        };
        for (const Case& c : {Case{"Users", "users-list.png", 5}, Case{"Groups", "groups-list.png", 3}}) {
            SCOPED_TRACE(c.node);
            const HSCOPEITEM item = host.FindChild(root, c.node);
            ASSERT_NE(item, 0u);
            ASSERT_EQ(window.view().Select(item), S_OK);
            window.SyncNow();
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(window.resultList()->topLevelItemCount(), c.rows);
            EXPECT_EQ(window.resultList()->headerItem()->text(0), "Name");
            const QString file = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / c.file).string());
            ASSERT_TRUE(console::SaveScreenshot(window, file));
            EXPECT_FALSE(QImage(file).isNull());
        }

        // The command line's picture of a node's command: the dialog it opens, then cancelled.
        const auto scripted = [&](const char* path, const char* command, const std::string& file) {
            QEventLoop loop;
            console::TakeScriptedScreenshot(window, {console::SplitNodePath(path), command, QString::fromStdString(file)},
                                            [&loop](int code) { loop.exit(code); });
            return loop.exec();
        };
        const std::string dialogFile = (std::filesystem::path(ARTIFACTS_DIR) / "create-group-from-command.png").string();
        ASSERT_EQ(scripted("Groups", "Create Group", dialogFile), 0);
        const QImage dialog(QString::fromStdString(dialogFile));
        EXPECT_LT(dialog.width(), window.width()) << "the dialog, not the console, is pictured";
        EXPECT_EQ(CModel().ListGroups().size(), 3u) << "the dialog was cancelled";
        EXPECT_EQ(scripted("Nowhere", "", dialogFile), console::kUnknownNodeOrCommand);
        EXPECT_EQ(scripted("Users", "Fly Away...", dialogFile), console::kUnknownNodeOrCommand);
        const std::string rootFile = (std::filesystem::path(ARTIFACTS_DIR) / "server-root-from-command-line.png").string();
        EXPECT_EQ(scripted("", "", rootFile), 0) << "an empty path is the server root";
    }
    EXPECT_EQ(presenter.count(), 0u);
    platform::wmi::SetLocator(nullptr);
}

} // namespace

#endif
