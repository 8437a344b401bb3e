// One-off backups and restores in the server manager in the console window over the real
// provider: a repository is backed up with encryption through the wizard its node's command
// opens, restored under another name through the Repositories node's command after a wrong
// password, and the restored repository is in the tree and passes svnadmin verify. The two
// wizards are also pictured the way the command line takes them.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "tests/console/server_console.h"

#include "manager/client/model.h"
#include "manager/jobs/backup_destination_page.h"
#include "manager/jobs/backup_password_dlg.h"
#include "manager/jobs/backup_wizard.h"
#include "manager/jobs/encryption_fields.h"
#include "manager/jobs/restore_destination_page.h"
#include "manager/jobs/restore_source_page.h"
#include "manager/jobs/restore_wizard.h"
#include "manager/snapin/repositories_list_node.h"
#include "manager/snapin/repository_root_node.h"
#include "platform/base/presenter.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/ui/modal_runner.h"
#include "tests/support/qt_ui_dispatcher.h"
#include "tests/support/qt_wait.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

// Maps a drive path such as C:\Backups to its folder on this machine through the current drive
// map. A path the map cannot translate gives an empty path.
std::filesystem::path Local(const std::string& drivePath) {
    return platform::ToLocalPath(platform::CurrentDriveMap(), drivePath).value_or(std::filesystem::path());
}

using testing_support::WaitUntil;

/// Answers the progress dialog once the server call has ended.
int WaitForProgress(QWidget& window) {
    // The handler receives the progress dialog as a plain QWidget. The reference cast throws
    // std::bad_cast if some other window is the next modal.
    auto& dialog = dynamic_cast<QDialog&>(window);
    // A nonzero result means the dialog has closed with an outcome. WaitUntil polls for that and
    // fails if it never happens.
    EXPECT_TRUE(WaitUntil([&] { return dialog.result() != 0; })) << "the server call did not end";
    return dialog.result();
}

void Type(platform::PropertyPage* page, int id, const std::string& text) {
    auto* edit = page->Control<QLineEdit>(id);
    // In this void helper, the ASSERT returns only from Type, not from the test. The streamed id
    // says which control was missing.
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromStdString(text));
    // QLineEdit::setText does not emit textEdited, so the signal is emitted by hand. Without it, a
    // page that reacts to user edits would not see the new text.
    emit edit->textEdited(edit->text());
}

/// Answers the password prompt with `password` after checking its incorrect-password line.
platform::ModalHandler Prompt(bool warned, const std::string& password) {
    // Captures by value, because the handler runs only when the prompt opens, after Prompt has
    // returned.
    return [warned, password](QWidget& window) {
        auto& prompt = dynamic_cast<CBackupPasswordDlg&>(window);
        auto* line = prompt.Control<QLabel>(CBackupPasswordDlg::kIncorrectPasswordLine);
        // warned is false for the first prompt and true for the retry. The line's text is checked
        // whether or not it is shown.
        EXPECT_EQ(line->isVisibleTo(&prompt), warned);
        EXPECT_EQ(line->text(), "The password is incorrect. Please try again.");
        auto* edit = prompt.Control<QLineEdit>(CBackupPasswordDlg::kPasswordEdit);
        edit->setText(QString::fromStdString(password));
        emit edit->textEdited(edit->text());
        // The result after OK is handed back as the modal window's answer.
        prompt.PressButton(platform::IDOK);
        return prompt.result();
    };
}

// Backs up the Docs repository with encryption through its node's command. It then restores the
// backup as DocsCopy through the Repositories node's command, entering a wrong password first.
// Finally it checks the tree, runs svnadmin verify and lists the copy's /trunk.
TEST(ServerConsole, BacksUpWithEncryptionAndRestoresUnderAnotherNameThroughTheNodeCommands) {
    console_test::LocalServer local;
    {
        CModel model;
        model.CreateRepository("Docs", true);
        model.CreateFolders("Docs", {"/trunk/manual"}, "Layout");
    }
    // Made up front, so the wizard has a folder to write into and the emptiness check after the
    // pictured wizards has a folder to look at.
    std::filesystem::create_directories(Local("C:\\Backups"));
    platform::RecordingPresenter presenter;
    testing_support::QtUiDispatcher dispatcher;
    // Installed for the console window's lifetime and removed once the window is gone.
    platform::SetUiDispatcher(&dispatcher);
    {
        console_test::ServerConsoleWindow console;
        ASSERT_TRUE(console.opened());
        for (const auto& [path, command, file] :
             {std::tuple{"Repositories/Docs", "Backup Repository", "backup-repository-from-command.png"},
              std::tuple{"Repositories", "Restore Repository", "restore-repository-from-command.png"}}) {
            SCOPED_TRACE(file);
            const std::string picture = console_test::Artifact(file);
            ASSERT_EQ(console.Scripted(path, command, picture), 0);
            // A picture narrower than the console window is of the wizard, not the console.
            EXPECT_LT(QImage(QString::fromStdString(picture)).width(), console.window().width());
        }
        EXPECT_TRUE(std::filesystem::is_empty(Local("C:\\Backups"))) << "a pictured wizard backs nothing up";

        platform::HeadlessConsole& host = console.host();
        platform::HeadlessView& view = console.window().view();
        const HSCOPEITEM repositories = host.FindPath({"Tessaro Server (Local)", "Repositories"});
        const HSCOPEITEM docs = host.FindChild(repositories, "Docs");
        ASSERT_NE(docs, 0u);
        // Each Then queues a handler for a coming modal window. The checks after the restore
        // expect no window that lacked a handler and no handler left unused.
        platform::ModalInterceptor modal;

        // Back up: the node's command opens the wizard for its repository.
        ASSERT_EQ(view.Select(docs), S_OK);
        modal.Then([&](QWidget& window) {
            auto& wizard = dynamic_cast<CBackupWizard&>(window);
            EXPECT_EQ(wizard.GetRepositoryName(), "Docs");
            Type(wizard.CurrentPage(), CBackupDestinationPage::kFolderEdit, "C:\\Backups");
            Type(wizard.CurrentPage(), CBackupDestinationPage::kFileNameEdit, "docs.tsrobak");
            wizard.Press(platform::SheetButton::Next);
            // Ticking the box comes before the password and confirmation are typed into the
            // encryption page.
            wizard.CurrentPage()->Control<QCheckBox>(CEncryptionFields::kEnableBox)->click();
            Type(wizard.CurrentPage(), CEncryptionFields::kPasswordEdit, "s3cret");
            Type(wizard.CurrentPage(), CEncryptionFields::kConfirmationEdit, "s3cret");
            // Queued before the Next press that starts the server call, so the progress dialog
            // finds its handler waiting.
            modal.Then(WaitForProgress);
            wizard.Press(platform::SheetButton::Next);
            EXPECT_EQ(wizard.CurrentPage()->Id(), backup_wizard::kSummaryPage);
            wizard.Press(platform::SheetButton::Finish);
            return wizard.result();
        });
        // The command returns once the wizard's handler has finished it, so the backup file must
        // exist by then.
        ASSERT_EQ(view.InvokeCommand(CRepositoryRootNode::kBackup), S_OK);
        ASSERT_TRUE(std::filesystem::is_regular_file(Local("C:\\Backups\\docs.tsrobak")));

        // Restore under another name: a wrong password first, then the right one.
        ASSERT_EQ(view.Select(repositories), S_OK);
        modal.Then([&](QWidget& window) {
            auto& wizard = dynamic_cast<CRestoreWizard&>(window);
            Type(wizard.CurrentPage(), CRestoreSourcePage::kPathEdit, "C:\\Backups\\docs.tsrobak");
            // Both prompt handlers are queued before Next, which asks for the backup's password.
            // The first prompt shows no warning and gets a wrong password; the second shows the
            // warning and gets the password used for the backup.
            modal.Then(Prompt(false, "secret")).Then(Prompt(true, "s3cret"));
            wizard.Press(platform::SheetButton::Next);
            // Reaching the destination page shows that the second password was accepted.
            EXPECT_EQ(wizard.CurrentPage()->Id(), restore_wizard::kDestinationPage);
            Type(wizard.CurrentPage(), CRestoreDestinationPage::kNameEdit, "DocsCopy");
            modal.Then(WaitForProgress);
            wizard.Press(platform::SheetButton::Next);
            EXPECT_EQ(wizard.CurrentPage()->Id(), restore_wizard::kSummaryPage);
            wizard.Press(platform::SheetButton::Finish);
            return wizard.result();
        });
        ASSERT_EQ(view.InvokeCommand(CRepositoriesListNode::kRestoreRepository), S_OK);
        EXPECT_EQ(modal.unexpected(), 0u);
        EXPECT_EQ(modal.pending(), 0u);
        EXPECT_NE(host.FindChild(repositories, "DocsCopy"), 0u) << "the restored repository is in the tree";
        // Synced before the screenshot, so the picture shows DocsCopy in the tree.
        console.window().SyncNow();
        ASSERT_TRUE(console::SaveScreenshot(console.window(),
                                            QString::fromStdString(console_test::Artifact("restored-repository.png"))));
    }
    // Removed after the console window's scope has closed, so no dispatched UI work outlives the
    // dispatcher's registration.
    platform::SetUiDispatcher(nullptr);
    EXPECT_EQ(presenter.count(), 0u) << "no message was shown";

    const RemoteRepositoryInfo copy = CModel().GetRepository("DocsCopy");
    // path is optional; a restored repository without one fails here, before the drive path is
    // mapped.
    ASSERT_TRUE(copy.path);
    // The output is quieted and stderr dropped, so only svnadmin's exit status, zero when
    // verification passes, is checked.
    const std::string verify = "svnadmin verify -q '" + Local(*copy.path).string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    // /trunk of the copy must hold exactly the one folder, manual, that was made before the
    // backup.
    EXPECT_EQ(CModel().GetChildren("DocsCopy", "/trunk").size(), 1u) << "manual";
}

} // namespace

#endif
