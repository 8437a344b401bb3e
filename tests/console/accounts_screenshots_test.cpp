// The Users and Groups lists of the server manager in the console window over the real provider,
// kept as screenshots under the build folder's artifacts, and the command line's pictures of a
// node's command.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"
#include "console/startup.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "tests/console/server_console.h"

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

// Five users and three groups are made through the model, and the console's Users and Groups lists
// must show exactly those counts. Each list is saved as a picture, and the command line's picture
// path is driven for one real command, two unknown ones and the empty path.
TEST(ServerConsole, ShowsTheUsersAndGroupsLists) {
    // Declared first, so it outlives every model and console window in the test.
    console_test::LocalServer local;
    {
        // Scoped, so this model is destroyed before the console window is made.
        CModel model;
        for (const char* user : {"alice", "bob", "carol.smith", "deploy-bot", "svc_build"}) model.CreateUser(user, "Secret#1");
        model.CreateGroup("developers", {{RemoteMemberKind::User, "alice"}, {RemoteMemberKind::User, "bob"}});
        // One group holding another group and one empty group give three groups in all. The row
        // count of three below rests on this, and so does the final ListGroups check.
        model.CreateGroup("release-managers", {{RemoteMemberKind::Group, "developers"}});
        model.CreateGroup("readers", {});
    }
    // Records any message the console shows; the check at the end expects none.
    platform::RecordingPresenter presenter;
    {
        console_test::ServerConsoleWindow console;
        ASSERT_TRUE(console.opened());
        console::ConsoleWindow& window = console.window();
        platform::HeadlessConsole& host = console.host();
        const HSCOPEITEM root = host.FindPath({"Tessaro Server (Local)"});
        ASSERT_NE(root, 0u);
        struct Case {
            const char* node;
            const char* file;
            int rows;
        };
        // The row counts match the five users and three groups made above.
        for (const Case& c : {Case{"Users", "users-list.png", 5}, Case{"Groups", "groups-list.png", 3}}) {
            SCOPED_TRACE(c.node);
            const HSCOPEITEM item = host.FindChild(root, c.node);
            ASSERT_NE(item, 0u);
            ASSERT_EQ(window.view().Select(item), S_OK);
            // SyncNow and a few event-loop passes let queued work run before the result list's
            // rows are counted.
            window.SyncNow();
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(window.resultList()->topLevelItemCount(), c.rows);
            EXPECT_EQ(window.resultList()->headerItem()->text(0), "Name");
            const QString file = QString::fromStdString(console_test::Artifact(c.file));
            ASSERT_TRUE(console::SaveScreenshot(window, file));
            // A non-null image read back from the file shows that the save wrote a readable
            // picture.
            EXPECT_FALSE(QImage(file).isNull());
        }

        // The command line's picture of a node's command: the dialog it opens, then cancelled.
        const std::string dialogFile = console_test::Artifact("create-group-from-command.png");
        ASSERT_EQ(console.Scripted("Groups", "Create Group", dialogFile), 0);
        const QImage dialog(QString::fromStdString(dialogFile));
        // A picture narrower than the console window is of the dialog.
        EXPECT_LT(dialog.width(), window.width()) << "the dialog, not the console, is pictured";
        // Still three groups, so the pictured dialog created nothing.
        EXPECT_EQ(CModel().ListGroups().size(), 3u) << "the dialog was cancelled";
        EXPECT_EQ(console.Scripted("Nowhere", "", dialogFile), console::kUnknownNodeOrCommand);
        // An unknown command on a known node gives the same code as an unknown node.
        EXPECT_EQ(console.Scripted("Users", "Fly Away...", dialogFile), console::kUnknownNodeOrCommand);
        EXPECT_EQ(console.Scripted("", "", console_test::Artifact("server-root-from-command-line.png")), 0)
            << "an empty path is the server root";
    }
    // Checked after the console window's scope has closed, so messages shown while the window was
    // torn down count too.
    EXPECT_EQ(presenter.count(), 0u);
}

} // namespace

#endif
