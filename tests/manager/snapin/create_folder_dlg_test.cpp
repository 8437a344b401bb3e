// Create Folder and Create Project Structure over the real provider, driven as the user drives
// them, with the commits checked by the Subversion client; and the frame the three repository
// change dialogs share (collapsed message, hook note, resizing).

#ifdef TESSARO_HAVE_PROVIDER

#include "manager/client/help_links.h"
#include "manager/snapin/create_folder_dlg.h"
#include "manager/snapin/delete_item_dlg.h"
#include "tests/manager/snapin/folder_dialogs_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>
#include <memory>

using namespace folder_dialogs_test;

namespace {

// The expected error is the prefix, then the trimmed name, then this tail; the tail begins with
// the closing quote and period, so no name text belongs in it.
constexpr const char* kFolderRuleTail =
    "'. Folder name cannot contain following symbols < > : \" / | and start or end by period.";
constexpr const char* kProjectRuleTail =
    "'. Project name cannot contain following symbols < > : \" / | and start or end by period.";

// Looks the name edit up by its control id on every call, so it also works on a dialog that only
// had PrepareModal run.
QLineEdit* NameEdit(platform::Dialog& dialog) { return dialog.Control<QLineEdit>(CCreateFolderDlgImpl::kNameEdit); }

// The commit message edit can be read while it is hidden in the collapsed frame, so the proposed
// message can be checked without pressing Details.
std::string MessageText(platform::Dialog& dialog) {
    return dialog.Control<QPlainTextEdit>(CCommitMessageDlg::kMessageEdit)->toPlainText().toStdString();
}

bool OkEnabled(platform::Dialog& dialog) { return dialog.Control<QPushButton>(platform::IDOK)->isEnabled(); }

/// Runs `dialog` modally: the user types `name` and presses OK. Answers how the run ended (0 when
/// the dialog stayed open).
int TypeNameAndPressOk(platform::Dialog& dialog, const std::string& name) {
    // The callback runs inside the modal loop, so typing and pressing OK happen while the dialog
    // is up; a refused OK leaves result() at 0, and DoModal hands that back.
    platform::ModalInterceptor modal;
    modal.Then([&](QWidget&) {
        Type(NameEdit(dialog), name);
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    return dialog.DoModal();
}

} // namespace

// Each dialog makes exactly one commit; the leading and trailing spaces in "  my docs " are
// trimmed, so the folder is "my docs"; and the project adds its trunk, branches and tags folders
// in that same single commit.
TEST_F(FolderDialogsTest, FolderAndProjectAreOneCommitEachWithTheProposedMessages) {
    CCreateFolderExecutor top(*model_, "alpha", "/");
    CCreateFolderDlg topDialog(top);
    EXPECT_EQ(TypeNameAndPressOk(topDialog, "  my docs "), platform::IDOK);

    // The nested executor is aimed at the folder the first dialog made, so this step fails unless
    // the first commit really landed.
    CCreateFolderExecutor nested(*model_, RemotePermissionLocation{"alpha", "/my docs"});
    CCreateFolderDlg nestedDialog(nested);
    EXPECT_EQ(TypeNameAndPressOk(nestedDialog, "api"), platform::IDOK);

    CCreateProjectExecutor project(*model_, "alpha", "/");
    CCreateProjectDlg projectDialog(project);
    EXPECT_EQ(TypeNameAndPressOk(projectDialog, "web"), platform::IDOK);

    // Streaming the last message's text makes a failure show what the presenter was asked to
    // display.
    EXPECT_EQ(presenter_.count(), 0u) << presenter_.last().text;
    // The log runs newest first, so the project's message comes first; it has no trailing period,
    // unlike the folder messages.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"Create project 'web'", "Created folder 'api'.", "Created folder 'my docs'."}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"my docs/", "my docs/api/", "web/", "web/branches/", "web/tags/",
                                                "web/trunk/"}));
}

TEST_F(FolderDialogsTest, MessageFollowsTheNameUntilTheUserEditsIt) {
    enum class Action { TypeName, ClearName, ReplaceMessage };
    struct Step {
        Action action;
        const char* text;
        bool okEnabled;
        const char* message;
    };
    // Typing appends to the name edit, so "a" then "b" gives "ab" and the message "Created folder
    // 'ab'."; once the user has replaced the message, later name changes and clearing no longer
    // touch it.
    const Step steps[] = {
        {Action::TypeName, "   ", false, ""}, // only spaces: no name yet
        {Action::TypeName, "a", true, "Created folder 'a'."},
        {Action::TypeName, "b", true, "Created folder 'ab'."},
        {Action::ClearName, "", false, ""},
        {Action::TypeName, "c", true, "Created folder 'c'."},
        {Action::ReplaceMessage, "Fix typo", true, "Fix typo"},
        {Action::TypeName, "d", true, "Fix typo"},
        {Action::ClearName, "", false, "Fix typo"},
        {Action::TypeName, "final", true, "Fix typo"},
    };
    CCreateFolderExecutor executor(*model_, "alpha", "/");
    CCreateFolderDlg dialog(executor);
    // PrepareModal builds the controls without entering a modal loop, so the steps below can drive
    // the dialog directly.
    dialog.PrepareModal();
    EXPECT_FALSE(OkEnabled(dialog));
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.text) + " -> " + step.message);
        switch (step.action) {
        case Action::TypeName: Type(NameEdit(dialog), step.text); break;
        case Action::ClearName: NameEdit(dialog)->clear(); break;
        // Ctrl+A first, so the typed text replaces the proposed message instead of being appended
        // to it.
        case Action::ReplaceMessage: {
            QWidget* edit = dialog.Control(CCommitMessageDlg::kMessageEdit);
            SelectAll(edit);
            Type(edit, step.text);
            break;
        }
        }
        EXPECT_EQ(OkEnabled(dialog), step.okEnabled);
        EXPECT_EQ(MessageText(dialog), step.message);
    }
    // ASSERT stops the test here if the press is refused, before result() is read.
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    // The name at OK is "final", because the previous step cleared the name before typing it; the
    // commit keeps the edited message.
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Fix typo"});
    EXPECT_EQ(Tree(), std::vector<std::string>{"final/"});
}

TEST_F(FolderDialogsTest, RefusedNamesKeepTheDialogOpenAndCommitNothing) {
    // The last name, " .hidden ", is only refused after trimming, when it starts with a period; so
    // trimming happens before the rule check.
    const char* const names[] = {"a\\b", ".x", "x.", "..", "a:b", "a<b", "a>b", "a|b", "a\"b", "a/b", " .hidden "};
    for (const bool isProject : {false, true}) {
        for (const char* typed : names) {
            SCOPED_TRACE(std::string(isProject ? "project " : "folder ") + typed);
            // Cleared for each name, so that OnlyMessage sees exactly the one error from this
            // attempt.
            presenter_.clear();
            CCreateFolderExecutor folder(*model_, "alpha", "/");
            CCreateProjectExecutor project(*model_, "alpha", "/");
            std::unique_ptr<CCreateFolderDlgImpl> dialog;
            if (isProject) dialog = std::make_unique<CCreateProjectDlg>(project);
            else dialog = std::make_unique<CCreateFolderDlg>(folder);

            // A return of 0 means OK was refused and the dialog stayed open.
            EXPECT_EQ(TypeNameAndPressOk(*dialog, typed), 0);
            // Trimmed with QString's whitespace rules, the same way the dialog trims; for example
            // " .hidden " gives ".hidden".
            const std::string trimmed = QString::fromUtf8(typed).trimmed().toStdString();
            EXPECT_EQ(OnlyMessage(), std::string(isProject ? "Invalid project name '" : "Invalid folder name '") +
                                         trimmed + (isProject ? kProjectRuleTail : kFolderRuleTail));
            EXPECT_EQ(presenter_.last().caption, "Tessaro Server");
            EXPECT_EQ(presenter_.last().flags, platform::MB_OK | platform::MB_ICONERROR);
            // The edit keeps exactly what was typed, spaces included, so the user can correct the
            // name in place.
            EXPECT_EQ(NameEdit(*dialog)->text().toStdString(), typed);
        }
    }
    // The dialogs never pass an empty name; an executor given one refuses it rather than name the
    // parent itself.
    presenter_.clear();
    CCreateFolderExecutor folder(*model_, "alpha", "/docs");
    // Execute answers false and shows the rule message; the log check below confirms that nothing
    // was committed.
    EXPECT_FALSE(folder.Execute("", "message", nullptr));
    EXPECT_EQ(OnlyMessage(), std::string("Invalid folder name '") + kFolderRuleTail);
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(FolderDialogsTest, ProviderErrorKeepsTheDialogOpenForAnotherName) {
    // /docs is created outside the dialog first, so the dialog's own commit of "docs" fails in the
    // provider rather than in the name check.
    model_->CreateFolders("alpha", {"/docs"}, "made elsewhere");
    CCreateFolderExecutor executor(*model_, "alpha", "/");
    CCreateFolderDlg dialog(executor);
    dialog.PrepareModal();
    Type(NameEdit(dialog), "docs");
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), 0);
    // Only the presence of the provider's message is checked, not its wording.
    EXPECT_FALSE(OnlyMessage().empty());
    EXPECT_EQ(NameEdit(dialog)->text(), "docs");

    // The name is selected again for another try.
    Type(NameEdit(dialog), "docs2");
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    // The retry gives "docs2" and not "docsdocs2", because the failed name is selected again. The
    // log shows a single new commit, so the failed attempt committed nothing.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Created folder 'docs2'.", "made elsewhere"}));
}

TEST_F(FolderDialogsTest, DialogsOpenCollapsedShowTheMessageOnDetailsAndGrowWithTheFrame) {
    CCreateFolderExecutor folder(*model_, "alpha", "/");
    CCreateProjectExecutor project(*model_, "alpha", "/");
    struct Case {
        const char* picture;
        // A factory instead of a dialog, so each case builds a fresh dialog after opened_ has been
        // cleared.
        std::function<std::unique_ptr<CCommitMessageDlg>()> make;
        const char* name; // typed before the pictures, when the dialog has a name
    };
    // The delete dialog has no name field, so its name is nullptr and nothing is typed.
    const Case cases[] = {
        {"create_folder_dlg", [&] { return std::make_unique<CCreateFolderDlg>(folder); }, "new folder"},
        {"create_project_dlg", [&] { return std::make_unique<CCreateProjectDlg>(project); }, "web"},
        {"delete_item_dlg",
         [&] { return std::make_unique<CDeleteItemDlg>(*model_, "readme.txt", RemotePermissionLocation{"alpha", "/docs/readme.txt"}, false); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // Cleared for each case, so the check at the end sees only the link this dialog opened.
        opened_.clear();
        std::unique_ptr<CCommitMessageDlg> dialog = c.make();
        dialog->PrepareModal();
        if (c.name) Type(NameEdit(*dialog), c.name);
        QWidget* message = dialog->Control(CCommitMessageDlg::kMessageEdit);
        EXPECT_TRUE(message->isHidden());
        EXPECT_TRUE(dialog->Control(CCommitMessageDlg::kMessageLabel)->isHidden());
        KeepScreenshot(*dialog, std::string(c.picture) + "_collapsed.png");
        // The collapsed height is the baseline for the expanded check below.
        const int collapsed = dialog->height();

        ASSERT_TRUE(dialog->PressButton(CCommitMessageDlg::kDetails));
        EXPECT_FALSE(message->isHidden());
        dialog->show();
        QCoreApplication::processEvents();
        // The frame must grow by more than half the message's height; this shows the dialog grew
        // instead of squeezing the message into its old space.
        EXPECT_GT(dialog->height(), collapsed + message->height() / 2);
        KeepScreenshot(*dialog, std::string(c.picture) + "_expanded.png");

        // A taller and wider frame: the message takes the height, OK keeps to the corner.
        dialog->show();
        QCoreApplication::processEvents();
        QWidget* ok = dialog->Control(platform::IDOK);
        const QSize before = message->size();
        // OK's offset from the bottom-right corner, measured before the resize.
        const QPoint okToCorner = QPoint(dialog->width(), dialog->height()) - ok->geometry().topLeft();
        dialog->resize(dialog->width() + 80, dialog->height() + 60);
        QCoreApplication::processEvents();
        // (A wrapped explanation needs fewer lines when wider, which leaves the message more.)
        EXPECT_EQ(message->width(), before.width() + 80);
        EXPECT_GE(message->height(), before.height() + 60);
        // An unchanged offset means OK stays anchored to the bottom-right corner.
        EXPECT_EQ(QPoint(dialog->width(), dialog->height()) - ok->geometry().topLeft(), okToCorner);

        // The hook note: a 16 x 16 warning icon and a link to its help page.
        auto* note = dialog->findChild<platform::CFrameIcon*>(QString::number(CCommitMessageDlg::kHookNote));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->IconSize(), QSize(16, 16));
        EXPECT_TRUE(note->text().contains("Repository hooks are not executed when repository is modified from the "
                                          "Tessaro Server Manager."));
        // Captures the target of the "Read more..." link from the note's rich text.
        const QRegularExpressionMatch href = QRegularExpression("href=\"([^\"]+)\">Read more...</a>").match(note->text());
        ASSERT_TRUE(href.hasMatch()) << note->text().toStdString();
        // Emitting the signal stands in for a click; the fixture's URL opener records the address
        // instead of opening a browser.
        emit note->linkActivated(href.captured(1));
        EXPECT_EQ(opened_, std::vector<std::string>{help_links::kHooksNotRunFromManager});
        dialog->hide();
    }
}

#endif
