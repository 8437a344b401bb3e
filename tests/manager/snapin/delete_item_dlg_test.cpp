// The Delete dialog over the real provider: what it asks and proposes for a file and a folder, the
// commits the Subversion client sees, and a deletion the server refuses.

#ifdef TESSARO_HAVE_PROVIDER

#include "manager/snapin/delete_item_dlg.h"
#include "tests/manager/snapin/folder_dialogs_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace folder_dialogs_test;

namespace {

// The message edit is readable even while the frame is collapsed.
std::string MessageText(platform::Dialog& dialog) {
    return dialog.Control<QPlainTextEdit>(CCommitMessageDlg::kMessageEdit)->toPlainText().toStdString();
}

// Before each test the repository holds two commits, "layout" (/docs and /docs/api) and "add
// readme" (/docs/readme.txt), so there is a file and a folder to delete.
class DeleteItemTest : public FolderDialogsTest {
protected:
    void SetUp() override {
        FolderDialogsTest::SetUp();
        model_->CreateFolders("alpha", {"/docs", "/docs/api"}, "layout");
        const std::string file = temp_.write("readme.txt", "read me\n").string();
        // An ASSERT, so a failed import stops the test before any dialog runs against a missing
        // file.
        ASSERT_EQ(provider_test::Shell("svn import -q --non-interactive -m 'add readme' " + provider_test::Quote(file) +
                                       " " + provider_test::Quote(Url("/docs/readme.txt")))
                      .status,
                  0);
    }
};

} // namespace

TEST_F(DeleteItemTest, DeletesAFileAndAFolderWithTheProposedOrTypedMessage) {
    struct Case {
        const char* display;
        const char* path;
        bool directory;
        const char* caption;
        const char* prompt;
        const char* proposed;
        const char* typed; ///< replaces the proposed message when given
    };
    // The prompt uses the display name, while the proposed message uses the full path; only the
    // folder case replaces the proposed message.
    const Case cases[] = {
        {"readme.txt", "/docs/readme.txt", false, "Delete File", "Are you sure you want to delete file 'readme.txt'?",
         "Deleted file '/docs/readme.txt'.", nullptr},
        {"api", "/docs/api", true, "Delete Folder", "Are you sure you want to delete folder 'api'?",
         "Deleted folder '/docs/api'.", "No API pages any more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CDeleteItemDlg dialog(*model_, c.display, RemotePermissionLocation{"alpha", c.path}, c.directory);
        platform::ModalInterceptor modal;
        modal.Then([&](QWidget&) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
            EXPECT_EQ(dialog.Control<QLabel>(CDeleteItemDlg::kPrompt)->text().toStdString(), c.prompt);
            EXPECT_EQ(MessageText(dialog), c.proposed);
            // The dialog opens collapsed, with the proposed message hidden.
            EXPECT_TRUE(dialog.Control(CCommitMessageDlg::kMessageEdit)->isHidden());
            if (c.typed) {
                // The message edit is hidden until Details is pressed, so it has to be shown
                // before it can be edited.
                dialog.PressButton(CCommitMessageDlg::kDetails);
                QWidget* edit = dialog.Control(CCommitMessageDlg::kMessageEdit);
                SelectAll(edit);
                Type(edit, c.typed);
            }
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    }
    EXPECT_EQ(presenter_.count(), 0u) << presenter_.last().text;
    // Newest first: the two deletions come ahead of the fixture's two setup commits.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"No API pages any more", "Deleted file '/docs/readme.txt'.",
                                                       "add readme", "layout"}));
    // Only docs/ is left, because readme.txt and api are both gone.
    EXPECT_EQ(Tree(), std::vector<std::string>{"docs/"});
}

TEST_F(DeleteItemTest, RefusedDeletionIsShownAndTheDialogStaysOpen) {
    // The dialog is built before the folder is deleted elsewhere, so it offers to delete a path
    // that no longer exists.
    CDeleteItemDlg dialog(*model_, "api", RemotePermissionLocation{"alpha", "/docs/api"}, true);
    model_->DeleteFolders("alpha", {"/docs/api"}, "deleted elsewhere");
    platform::ModalInterceptor modal;
    modal.Then([&](QWidget&) {
        dialog.PressButton(platform::IDOK);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_NE(OnlyMessage().find("/docs/api"), std::string::npos) << OnlyMessage();
        // The proposed message survives the refusal, ready for another try.
        EXPECT_EQ(MessageText(dialog), "Deleted folder '/docs/api'.");
        dialog.PressButton(platform::IDCANCEL);
        return dialog.result();
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    // The newest commit is the outside deletion, so the dialog committed nothing.
    EXPECT_EQ(LogMessages().front(), "deleted elsewhere");
}

#endif
