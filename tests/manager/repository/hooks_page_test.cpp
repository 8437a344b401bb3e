// The Hooks page and the hook editor over the real provider: scripts written through the page
// run when Subversion commits, the page's edits reach the server only on Apply, and a refused
// Apply keeps what was not written.

#include "manager/repository/edit_hook_dlg.h"
#include "manager/repository/hooks_page.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/url_opener.h"
#include "tests/manager/repository/repository_pages_fixture.h"
#include "tests/provider/provider_commands.h"

#include <QFocusEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTreeWidget>

#include <fstream>
#include <optional>
#include <sstream>

namespace repository_test {
namespace {

using provider_test::Quote;
using provider_test::Shell;

// Hook kind numbers as the page and the model take them; only these four are edited here, while
// the loops run over all kHookKindCount kinds.
constexpr std::uint32_t kPostCommit = 0;
constexpr std::uint32_t kPreCommit = 4;
constexpr std::uint32_t kPreUnlock = 7;
constexpr std::uint32_t kStartCommit = 8;

/// What the editor showed when it was opened, and how it was answered.
struct EditorSeen {
    // The editor's window title at the moment it opened.
    std::string caption;
    // The editor's raw text before `answer` changed it, with paragraph separators turned back into
    // line feeds.
    std::string text;
};

/// Replaces the whole text of the edit as typing would (the document becomes modified).
void Type(QPlainTextEdit* edit, const std::string& text) {
    // Selecting the whole document and inserting through the cursor replaces everything; an empty
    // `text` leaves an empty but edited document, which the empty-hook case needs.
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(text));
}

// Keeps what the editor loaded and adds at the end, so the CR LF cases can see how the line ends
// of an added line are written back.
void Append(QPlainTextEdit* edit, const std::string& text) {
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text));
}

// Binary mode, so CR LF and other bytes reach the comparison unchanged; a file that cannot be
// opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test starts with the repository "proj" created before any page opens.
class HooksPageTest : public RepositoryPagesTest {
protected:
    HooksPageTest() { model_->CreateRepository("proj", false); }

    // Each call builds a new page and then drops the one before; the editing cases call it once
    // per case so the page reloads the server's hooks.
    CHooksPage& Open(int variant = CHooksPage::kPlainVariant, const std::string& repository = "proj") {
        page_ = std::make_unique<CHooksPage>(*model_, repository, variant);
        OpenInSheet(*page_);
        return *page_;
    }

    // Clearing first leaves exactly one row selected, the row that Edit and Remove act on.
    void Select(std::uint32_t kind) {
        page_->List()->clearSelection();
        page_->RowOf(kind)->setSelected(true);
    }
    void Click(int id) { page_->Control<QPushButton>(id)->click(); }
    // Apply Now on the sheet is the only step here that sends the page's staged edits to the
    // server.
    void Apply() { sheet_->Press(platform::SheetButton::ApplyNow); }

    /// Edits `kind` through the editor: `answer` gets the editor's text box and returns the button
    /// to press (IDOK or IDCANCEL). Returns what the editor showed.
    EditorSeen Edit(std::uint32_t kind, const std::function<int(QPlainTextEdit*)>& answer) {
        // The handler is queued before the click; the Edit button runs the editor as a modal, the
        // handler records it, presses the button `answer` chose and returns the editor's result as
        // the modal's result. If the editor never opens, `seen` stays empty and the pending check
        // fails.
        EditorSeen seen;
        platform::ModalInterceptor modal;
        modal.Then([&](QWidget& window) {
            auto& editor = dynamic_cast<CEditHookDlg&>(window);
            auto* edit = editor.Control<QPlainTextEdit>(CEditHookDlg::kHookEdit);
            // toPlainText would turn non-breaking spaces into blanks.
            const QString shown = edit->document()->toRawText().replace(QChar::ParagraphSeparator, '\n');
            seen = {editor.windowTitle().toStdString(), shown.toStdString()};
            editor.PressButton(answer(edit));
            return editor.result();
        });
        Select(kind);
        Click(CHooksPage::kEditButton);
        EXPECT_EQ(modal.pending(), 0u);
        return seen;
    }
    // Replaces the whole text with `text` and presses OK.
    EditorSeen EditTo(std::uint32_t kind, const std::string& text) {
        return Edit(kind, [&](QPlainTextEdit* edit) {
            Type(edit, text);
            return platform::IDOK;
        });
    }

    /// The hook on the server; nothing when the repository has none.
    std::optional<std::string> ServerHook(std::uint32_t kind) {
        // Reads through the model rather than the page, so it shows what Apply wrote; `exists`
        // tells a missing hook from an empty script, which the empty-text case depends on.
        const RemoteHookScript hook = model_->GetHook("proj", kind);
        return hook.exists ? std::optional(hook.text) : std::nullopt;
    }

    std::unique_ptr<CHooksPage> page_;
};

// A commit from a working copy over file://, as a client on the server computer makes it.
class WorkingCopy {
public:
    WorkingCopy(const std::filesystem::path& repository, const std::filesystem::path& folder) : folder_(folder) {
        const auto out = Shell("svn checkout -q " + Quote("file://" + repository.string()) + " " + Quote(folder.string()));
        EXPECT_EQ(out.status, 0) << out.text;
    }
    /// Adds a new file and commits it with `message`; the outcome of `svn commit`.
    provider_test::Output Commit(const std::string& message) {
        // Each commit adds a new numbered file (file1.txt, file2.txt, ...), so there is always a
        // change to commit; only the commit's outcome is returned.
        const std::string file = "file" + std::to_string(++files_) + ".txt";
        std::ofstream(folder_ / file) << "content\n";
        Shell("svn add -q " + Quote((folder_ / file).string()));
        return Shell("svn commit -q -m " + Quote(message) + " " + Quote(folder_.string()));
    }

private:
    std::filesystem::path folder_;
    int files_ = 0;
};

TEST_F(HooksPageTest, PreCommitHookWrittenOnThePageRefusesCommitsWithoutMessageUntilRemoved) {
    // The absolute path found here is written into the script; without svnlook no working hook can
    // be built, so the test stops.
    const QString svnlook = QStandardPaths::findExecutable(QStringLiteral("svnlook"));
    ASSERT_FALSE(svnlook.isEmpty());
    // Subversion runs hooks with an empty environment: no PATH.
    const std::string script = "#!/bin/sh\n"
                               "LOG=$(" + svnlook.toStdString() + " log -t \"$2\" \"$1\")\n"
                               "if [ -z \"$LOG\" ]; then\n"
                               "\techo \"A log message is required.\" >&2\n"
                               "\texit 1\n"
                               "fi\n"
                               "exit 0\n";
    const std::filesystem::path folder = FolderOf("proj");
    WorkingCopy wc(folder, temp_.path() / "wc");
    // An empty message is accepted before the hook exists, so the later refusal can only come from
    // the hook.
    ASSERT_EQ(wc.Commit("").status, 0) << "no hook yet";

    Open();
    for (std::uint32_t kind = 0; kind < kHookKindCount; ++kind) EXPECT_FALSE(page_->IsRowBold(kind)) << kind;
    // The edit is only staged: the row turns bold and Apply enables, but the server is untouched
    // until Apply.
    const EditorSeen seen = EditTo(kPreCommit, script);
    EXPECT_EQ(seen.caption, "Pre-commit hook");
    EXPECT_EQ(seen.text, "") << "a kind without a hook offers the empty template";
    EXPECT_TRUE(page_->IsRowBold(kPreCommit));
    EXPECT_TRUE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());
    EXPECT_FALSE(ServerHook(kPreCommit)) << "nothing is written before Apply";
    Apply();
    EXPECT_FALSE(page_->IsModified());
    EXPECT_FALSE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());
    EXPECT_EQ(ReadFile(folder / "hooks" / "pre-commit"), script) << "line feeds stay line feeds";

    // A nonzero status and the hook's own stderr line in svn's output show that the hook ran and
    // refused.
    const provider_test::Output refused = wc.Commit("");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.text.find("A log message is required."), std::string::npos) << refused.text;
    EXPECT_EQ(wc.Commit("With a message").status, 0);

    // The reloaded script is what the editor offers next time, also from a double click.
    EditorSeen again;
    {
        // This time the editor is reached by double click; the handler gives IDCANCEL as the modal
        // result without pressing a button. toPlainText is enough here because the script has no
        // non-breaking spaces.
        platform::ModalInterceptor modal;
        modal.Then([&](QWidget& window) {
            auto& editor = dynamic_cast<CEditHookDlg&>(window);
            again.text = editor.Control<QPlainTextEdit>(CEditHookDlg::kHookEdit)->toPlainText().toStdString();
            return int(platform::IDCANCEL);
        });
        Select(kPreCommit);
        // Emitting the signal stands for the user's double click on the pre-commit row.
        emit page_->List()->itemDoubleClicked(page_->RowOf(kPreCommit), 0);
    }
    EXPECT_EQ(again.text, script);
    EXPECT_FALSE(page_->IsModified()) << "Cancel changes nothing";

    // Remove is also only staged; after Apply the file is gone and an empty message commits again.
    Select(kPreCommit);
    Click(CHooksPage::kRemoveButton);
    EXPECT_FALSE(page_->IsRowBold(kPreCommit)) << "the row turns normal before Apply";
    Apply();
    EXPECT_FALSE(std::filesystem::exists(folder / "hooks" / "pre-commit"));
    EXPECT_EQ(wc.Commit("").status, 0);
    // No error was reported at any point of the round trip.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(HooksPageTest, ListsTheNineKindsInTheirGroupsAndBoldensThoseWithAHook) {
    // Set before Open, so the page loads it as an existing hook.
    model_->SetHook("proj", kPostCommit, "#!/bin/sh\nexit 0\n");
    // An interceptor with no handler counts any modal run; the zero at the end shows no click
    // opened the editor.
    platform::ModalInterceptor noEditor; // a stray modal run is counted
    Open();
    std::vector<std::string> rows;
    // Flattens the tree into one list: each group as "[text]" followed by its rows.
    for (int g = 0; g < page_->List()->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = page_->List()->topLevelItem(g);
        rows.push_back("[" + group->text(0).toStdString() + "]");
        for (int r = 0; r < group->childCount(); ++r) rows.push_back(group->child(r)->text(0).toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"[Commit]", "Start commit hook", "Pre-commit hook", "Post-commit hook",
                                              "[Locks]", "Pre-lock hook", "Post-lock hook", "Pre-unlock hook",
                                              "Post-unlock hook", "[Revision property change]",
                                              "Pre-revision property change hook",
                                              "Post-revision property change hook"}));
    for (std::uint32_t kind = 0; kind < kHookKindCount; ++kind)
        EXPECT_EQ(page_->IsRowBold(kind), kind == kPostCommit) << kind;
    // The plain variant has no slave warning link at all.
    EXPECT_EQ(page_->Control(CHooksPage::kSlaveWarningLink), nullptr);

    // Edit and Remove follow the selection; Remove on a row without a hook does nothing else.
    EXPECT_FALSE(page_->Control(CHooksPage::kEditButton)->isEnabled());
    EXPECT_FALSE(page_->Control(CHooksPage::kRemoveButton)->isEnabled());
    // Remove is disabled with nothing selected, so the click does nothing and the page stays
    // unmodified.
    Click(CHooksPage::kRemoveButton);
    EXPECT_FALSE(page_->IsModified());
    // The pre-unlock kind has no hook, yet selecting it enables both buttons.
    Select(kPreUnlock);
    EXPECT_TRUE(page_->Control(CHooksPage::kEditButton)->isEnabled());
    EXPECT_TRUE(page_->Control(CHooksPage::kRemoveButton)->isEnabled());
    page_->List()->clearSelection();
    EXPECT_FALSE(page_->Control(CHooksPage::kEditButton)->isEnabled());
    EXPECT_EQ(noEditor.seen().size(), 0u);
    KeepScreenshot(*sheet_, "hooks_page.png");
}

TEST_F(HooksPageTest, SlaveVariantWarnsAndLinksToItsHelp) {
    model_->SetHook("proj", kStartCommit, "#!/bin/sh\n");
    std::vector<std::string> opened;
    // The recorder takes the place of opening the address; it is cleared with an empty function
    // right after the link is used.
    platform::SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    Open(CHooksPage::kSlaveVariant);
    EXPECT_EQ(page_->Id(), CHooksPage::kSlavePageId);
    auto* link = page_->Control<platform::LinkControl>(CHooksPage::kSlaveWarningLink);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->LinkText(), "Hook scripts configured for a slave repository are executed alongside to the hooks "
                                "on the master. <a>Learn more...</a>");
    // The warning is laid out above the list, not over it.
    EXPECT_LT(link->geometry().bottom(), page_->List()->geometry().top());
    link->ActivateFirstLink();
    platform::SetUrlOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{CHooksPage::kSlaveHooksHelpAddress});
    EXPECT_TRUE(page_->IsRowBold(kStartCommit));
    Select(kPreCommit);
    KeepScreenshot(*sheet_, "hooks_page_slave.png");
}

// Each case starts from the server's hook of the pre-commit kind (`before`), edits it on the page
// (`steps`), changes the server behind the page's back (`behind`) and applies: `after` is what
// the server has then, which shows what Apply sent.
struct Step {
    // kTypeAndOk replaces the text, kAppendAndOk adds to it, kOkUntouched presses OK without
    // editing, kCancel presses Cancel and kRemove clicks Remove without opening the editor; `text`
    // is used only by the first two.
    enum Action { kTypeAndOk, kAppendAndOk, kOkUntouched, kCancel, kRemove } action;
    std::string text;
};
// `before` and `after` are nullopt for no hook, `offered` has one entry per step that opens the
// editor, `modified` is the page state before Apply and `behind` is written straight to the server
// after the edits.
struct EditCase {
    const char* name;
    std::optional<std::string> before;
    std::vector<Step> steps;
    std::vector<std::string> offered; // what the editor showed, one per edit
    bool modified;
    std::optional<std::string> behind;
    std::optional<std::string> after;
};

// Trace: "OK with the text unchanged" starts from "A\n", marks the page modified, "B\n" is written
// behind its back, and Apply writes "A\n" over it; after Cancel the page is unmodified and "B\n"
// survives. The CR LF case offers LF only, yet Apply writes CR LF for the added line too.
TEST_F(HooksPageTest, EditsReachTheServerOnlyAsApplied) {
    const std::string nbsp = "\u00a0";
    const std::vector<EditCase> cases = {
        {"cancel changes nothing", "A\n", {{Step::kCancel, ""}}, {"A\n"}, false, "B\n", "B\n"},
        {"OK with the text unchanged still writes it", "A\n", {{Step::kOkUntouched, ""}}, {"A\n"}, true, "B\n", "A\n"},
        {"remove without a hook still deletes", std::nullopt, {{Step::kRemove, ""}}, {}, true, "B\n", std::nullopt},
        {"remove then edit offers an empty text", "A\n", {{Step::kRemove, ""}, {Step::kTypeAndOk, "new\n"}}, {""}, true,
         std::nullopt, "new\n"},
        {"an empty text is a hook", std::nullopt, {{Step::kTypeAndOk, ""}}, {""}, true, std::nullopt, ""},
        {"line feeds, tabs and non-breaking spaces stay", "#!/bin/sh\n\techo" + nbsp + "x\n",
         {{Step::kAppendAndOk, "exit 0\n"}}, {"#!/bin/sh\n\techo" + nbsp + "x\n"}, true, std::nullopt,
         "#!/bin/sh\n\techo" + nbsp + "x\nexit 0\n"},
        {"CR LF line ends stay", "echo 1\r\necho 2\r\n", {{Step::kAppendAndOk, "echo 3\n"}}, {"echo 1\necho 2\n"}, true,
         std::nullopt, "echo 1\r\necho 2\r\necho 3\r\n"},
        {"CR LF kept by an untouched OK", "a\r\n\r\nb", {{Step::kOkUntouched, ""}}, {"a\n\nb"}, true, "x", "a\r\n\r\nb"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case: delete first, so a nullopt `before` really means no hook.
        model_->DeleteHook("proj", kPreCommit);
        if (c.before) model_->SetHook("proj", kPreCommit, *c.before);
        Open();
        std::vector<std::string> offered;
        for (const Step& step : c.steps) {
            if (step.action == Step::kRemove) {
                Select(kPreCommit);
                Click(CHooksPage::kRemoveButton);
                continue;
            }
            // Remove steps skip the editor; every other step adds what the editor offered.
            offered.push_back(Edit(kPreCommit, [&](QPlainTextEdit* edit) {
                                  if (step.action == Step::kCancel) return platform::IDCANCEL;
                                  if (step.action == Step::kTypeAndOk) Type(edit, step.text);
                                  if (step.action == Step::kAppendAndOk) Append(edit, step.text);
                                  return platform::IDOK;
                              }).text);
        }
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(page_->IsModified(), c.modified);
        if (c.behind) model_->SetHook("proj", kPreCommit, *c.behind);
        Apply();
        // Comparing optionals: nullopt expects the hook to be absent on the server.
        EXPECT_EQ(ServerHook(kPreCommit), c.after);
        EXPECT_FALSE(page_->IsModified());
        // Bold after Apply follows what the page reloaded, not what it staged.
        EXPECT_EQ(page_->IsRowBold(kPreCommit), c.after.has_value()) << "the page shows the reloaded state";
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(HooksPageTest, RefusedApplyKeepsTheFailedKindAndTheLaterOnes) {
    Open();
    // Three staged hooks; the outcome shows post-commit is written before pre-commit and
    // start-commit after it.
    EditTo(kPostCommit, "post\n");
    EditTo(kPreCommit, "pre\n");
    EditTo(kStartCommit, "start\n");
    // The provider refuses to write through a symbolic link at the pre-commit hook's place.
    const std::filesystem::path hooks = FolderOf("proj") / "hooks";
    // The link points at a path that does not exist, and it sits where the pre-commit hook would
    // be written.
    std::filesystem::create_symlink(temp_.path() / "elsewhere", hooks / "pre-commit");
    Apply();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("symbolic link"), std::string::npos) << Messages()[0];
    // A refused Apply keeps the sheet on this page, still modified and with Apply enabled.
    EXPECT_EQ(sheet_->CurrentPage(), page_.get());
    EXPECT_TRUE(page_->IsModified());
    EXPECT_TRUE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());
    EXPECT_EQ(ServerHook(kPostCommit), "post\n") << "written before the failure";
    EXPECT_EQ(ServerHook(kStartCommit), std::nullopt) << "after the failure: not tried";
    // `changed` drops to 0 only for the kind that was written; the failed kind and the one not
    // tried still count 1.
    EXPECT_EQ(page_->Slot(kPostCommit).changed, 0u);
    EXPECT_EQ(page_->Slot(kPreCommit).changed, 1u);
    EXPECT_EQ(page_->Slot(kStartCommit).changed, 1u);

    // The next Apply sends only what is left: the post-commit hook changed meanwhile stays.
    std::filesystem::remove(hooks / "pre-commit");
    // Changed behind the page after it was written once; since its slot no longer counts a change,
    // the next Apply leaves it.
    model_->SetHook("proj", kPostCommit, "changed elsewhere\n");
    Apply();
    // Still the one earlier message: the second Apply reports nothing new.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(ServerHook(kPostCommit), "changed elsewhere\n");
    EXPECT_EQ(ServerHook(kPreCommit), "pre\n");
    EXPECT_EQ(ServerHook(kStartCommit), "start\n");
    EXPECT_FALSE(page_->IsModified());
}

TEST_F(HooksPageTest, LoadFailureIsShownAndThePageStaysUsable) {
    // A repository that does not exist, so loading its hooks fails.
    Open(CHooksPage::kPlainVariant, "missing");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("missing"), std::string::npos) << Messages()[0];
    // The rows are still built from the fixed kinds, and selecting one enables Edit.
    EXPECT_EQ(page_->RowOf(kPreCommit)->text(0), "Pre-commit hook");
    Select(kPreCommit);
    EXPECT_TRUE(page_->Control(CHooksPage::kEditButton)->isEnabled());
}

TEST_F(HooksPageTest, EditorDescriptionGrowsWithItsLinesAndTheSelectionSurvivesFocusChanges) {
    // The editor on its own, without the page, filled as the page would fill it.
    CEditHookDlg editor;
    editor.SetCaption(HookLabel(kPreCommit));
    editor.SetDescription(HookDescription(kPreCommit));
    editor.SetText("#!/bin/sh\nexit 0\n");
    editor.PrepareModal();
    auto* label = editor.Control<QLabel>(CEditHookDlg::kDescriptionLabel);
    auto* edit = editor.Control<QPlainTextEdit>(CEditHookDlg::kHookEdit);
    EXPECT_EQ(editor.windowTitle(), "Pre-commit hook");
    EXPECT_EQ(label->text().toStdString(), HookDescription(kPreCommit));

    // A label rectangle 8 units high stands for one line; with five lines the label gains four
    // line heights, so the edit's top moves down by four lines while its bottom stays put, and the
    // edit shrinks by what the label gains.
    const QRect units = platform::DialogUnitsToPixels(editor.font(), QRect(7, 7, 403, 8));
    const QRect editUnits = platform::DialogUnitsToPixels(editor.font(), QRect(7, 18, 403, 215));
    EXPECT_EQ(label->height(), 5 * units.height()) << "five line feeds, five lines";
    EXPECT_EQ(edit->y(), editUnits.y() + 4 * units.height());
    EXPECT_EQ(edit->geometry().bottom(), editUnits.bottom()) << "the edit gives up what the label gains";

    const QFontInfo font(edit->font());
    // A fixed-pitch font at the editor's own point size.
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.pointSize(), CEditHookDlg::kFontPointSize);

    // Selects characters 2 to 6, loses focus, has everything selected, then regains focus: the
    // first selection comes back, so focus-in restores the selection saved at focus-out.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    edit->selectAll();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &in);
    EXPECT_EQ(edit->textCursor().selectionStart(), 2);
    EXPECT_EQ(edit->textCursor().selectionEnd(), 6);

    KeepScreenshot(editor, "edit_hook_dlg.png");
}

} // namespace
} // namespace repository_test
