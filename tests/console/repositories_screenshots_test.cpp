// The repositories of the server manager in the console window over the real provider: the
// list, a repository's tree and the windows its commands open, kept as screenshots under the
// build folder's artifacts, the windows taken the way the command line takes them.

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

// The server's repositories are seeded through a model in their own block, so that model is gone
// before the console window opens; LocalServer keeps the provider on a temporary root answering
// for the whole test.
TEST(ServerConsole, ShowsTheRepositoriesTheirTreesAndTheWindowsOfTheirCommands) {
    console_test::LocalServer local;
    {
        // Four repositories are made in all, counting the one from CreateHalyxMaster; the list
        // check below expects exactly 4 rows, and the three folders under Docs/trunk give the tree
        // check its 3 children.
        CModel model;
        model.CreateRepository("Docs", true);
        model.CreateFolders("Docs", {"/trunk/src", "/trunk/manual", "/trunk/site"}, "Layout");
        model.CreateRepository("Website", false);
        model.CreateRepository("legacy-app", true);
        model.CreateHalyxMaster("Replicated", true);
        // Docs' /trunk/manual gets a read-only rule for Everyone, so that folder carries a rule of
        // its own when its Properties window is pictured.
        model.SetPermissions({"Docs", "/trunk/manual"}, 0,
                             {RemoteAccessRule{{RemoteAccountKind::Everyone, ""}, RemoteAccessLevel::ReadOnly}});
    }
    // The presenter records every message box; it outlives the console so the check at the end can
    // require that no command or picture raised one.
    platform::RecordingPresenter presenter;
    const auto artifact = [](const char* name) { return console_test::Artifact(name); };
    {
        console_test::ServerConsoleWindow console;
        ASSERT_TRUE(console.opened());
        console::ConsoleWindow& window = console.window();
        const auto scripted = [&](const char* path, const char* command, const std::string& file) {
            return console.Scripted(path, command, file);
        };

        // An empty command only selects the node, so the picture shows the console with the
        // repositories list in its result pane; Docs must be its first row and "Type" its third
        // column.
        ASSERT_EQ(scripted("Repositories", "", artifact("repositories-list.png")), 0);
        EXPECT_EQ(window.resultList()->topLevelItemCount(), 4);
        EXPECT_EQ(window.resultList()->headerItem()->text(2), "Type");
        EXPECT_EQ(window.resultList()->topLevelItem(0)->text(0), "Docs");

        // The path is split into Repositories, Docs and trunk, each segment a node below the
        // server root.
        ASSERT_EQ(scripted("Repositories/Docs/trunk", "", artifact("repository-tree.png")), 0);
        EXPECT_EQ(window.resultList()->topLevelItemCount(), 3) << "manual, site and src";

        // One picture: the node to select, the menu command to run there, and the artifact file
        // name.
        struct Shot {
            const char* path;
            const char* command;
            const char* file;
        };
        for (const Shot& shot : {Shot{"Repositories", "Create New Repository", "create-repository-from-command.png"},
                                 Shot{"Repositories", "Import Existing Repository", "import-repository-from-command.png"},
                                 Shot{"Repositories", "Upgrade Repositories Format", "upgrade-repositories-from-command.png"},
                                 Shot{"Repositories/Docs", "Properties", "repository-properties-from-command.png"},
                                 Shot{"Repositories/Docs", "Manage Hooks", "repository-hooks-from-command.png"},
                                 Shot{"Repositories/Docs/trunk", "Folder", "create-folder-from-command.png"},
                                 Shot{"Repositories/Docs/trunk/manual", "Properties", "folder-security-from-command.png"}}) {
            // Names the file in any failure inside this iteration.
            SCOPED_TRACE(shot.file);
            const std::string file = artifact(shot.file);
            ASSERT_EQ(scripted(shot.path, shot.command, file), 0);
            const QImage picture(QString::fromStdString(file));
            // The console is 1000 pixels wide, so a narrower picture shows only the window the
            // command opened.
            EXPECT_LT(picture.width(), window.width()) << "the window, not the console, is pictured";
        }
        // Fresh models ask the server again: opening the Create, Import and Folder windows for
        // their pictures must leave 4 repositories and 3 children of /trunk.
        EXPECT_EQ(CModel().ListRepositoryNames().size(), 4u) << "nothing was created";
        EXPECT_EQ(CModel().GetChildren("Docs", "/trunk").size(), 3u);
        // A node path that does not exist yields kUnknownNodeOrCommand, not 0, and no picture is
        // kept.
        EXPECT_EQ(scripted("Repositories/Nowhere", "", artifact("unused.png")), console::kUnknownNodeOrCommand);
    }
    // Checked after the console block has ended, so windows closing on teardown are covered too.
    EXPECT_EQ(presenter.count(), 0u);
}

} // namespace

#endif
