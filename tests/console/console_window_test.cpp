/*
 * Exercises the console window end to end under Qt, plus its command-line parser, HTML address
 * loader and UI dispatcher. The fixture registers the sample snap-in, builds a headless console
 * host over a registry catalog and shows a window over that host. Helpers add snap-ins through the
 * Add/Remove dialog by answering it with a modal interceptor, then expand and select scope items
 * and read result rows. Each step that changes the window ends with Pump, so later reads see what
 * it caused. The recording presenter collects the message boxes shown, and tests check that it
 * stays empty or holds the expected prompts.
 */
#include "console/command_line.h"
#include "console/console_window.h"
#include "console/html_loader.h"
#include "console/scripted_screenshot.h"
#include "console/snapin_manager_dialog.h"
#include "console/ui_dispatcher.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"
#include "tests/platform/mmc/sample_snapin/sample_registration.h"
#include "tests/support/temp_root.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace {

class ConsoleWindowTest : public ::testing::Test {
protected:
    // The sample module must register before the host and window are built; the window is shown
    // and pumped so that its first layout and sync are done before any test reads the tree.
    void SetUp() override {
        ASSERT_TRUE(sample::RegisterSampleSnapin(SAMPLE_SNAPIN_MODULE));
        host = std::make_unique<platform::HeadlessConsole>(&catalog);
        window = std::make_unique<console::ConsoleWindow>(*host);
        window->show();
        Pump();
    }
    // The window is destroyed before the host because it was built over `*host`; reversing these
    // would leave the window referring to a destroyed host while it tears down.
    void TearDown() override {
        window.reset();
        host.reset();
    }

    // Three rounds of event processing let events posted while handling earlier ones run too;
    // SyncNow then brings the window up to the console's current state.
    void Pump() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        window->SyncNow();
    }

    /// Adds through the Add/Remove Snap-in dialog the available entry whose text starts with
    /// `name` (with `computer` for parent nodes).
    void AddThroughDialog(const QString& name, const QString& computer = {}) {
        // The interceptor lives only for this call and answers the one modal that ManageSnapins
        // opens, in place of a user. The row loop does not break, so when several entries start
        // with `name`, the last one wins.
        platform::ModalInterceptor interceptor;
        interceptor.Then([&](QWidget& window) {
            auto* dialog = dynamic_cast<console::SnapinManagerDialog*>(&window);
            EXPECT_NE(dialog, nullptr);
            // A wrong modal is rejected rather than dereferenced, so the test fails on the EXPECT
            // above instead of crashing.
            if (!dialog) return int(QDialog::Rejected);
            QListWidget* available = dialog->availableList();
            int row = -1;
            for (int i = 0; i < available->count(); ++i)
                if (available->item(i)->text().startsWith(name)) row = i;
            EXPECT_GE(row, 0) << name.toStdString();
            available->setCurrentRow(row);
            // The computer is only typed when given; for the sample snap-in the edit is disabled,
            // as the first test checks.
            if (!computer.isEmpty()) dialog->computerEdit()->setText(computer);
            dialog->addButton()->click();
            return int(QDialog::Accepted);
        });
        window->ManageSnapins();
        Pump();
    }

    // Top-level item 0 is the console root; every added snap-in appears as one of its children.
    QTreeWidgetItem* RootItem() { return window->scopeTree()->topLevelItem(0); }

    // Compares column 0 exactly and returns the first match, or nullptr when no child has that
    // text.
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text) return parent->child(i);
        return nullptr;
    }

    // Pumping after expanding makes any children that the expansion adds present before the caller
    // looks for them.
    QTreeWidgetItem* Expand(QTreeWidgetItem* item) {
        item->setExpanded(true);
        Pump();
        return item;
    }

    void Select(QTreeWidgetItem* item) {
        window->scopeTree()->setCurrentItem(item);
        Pump();
    }

    // The label carries the computer suffix, so a lookup without "(Local)" finds nothing.
    QTreeWidgetItem* SampleRoot() { return Child(RootItem(), "Sample Root (Local)"); }

    // Leaves the result list showing the four sample rows (alpha, Beta, item10, item9), which the
    // row and key tests start from.
    QTreeWidgetItem* SelectItemsNode() {
        AddThroughDialog("Sample Snap-in");
        QTreeWidgetItem* items = Child(Expand(SampleRoot()), "Items");
        Select(items);
        return items;
    }

    // Reads the given column of every result row in display order, so sort and delete results can
    // be compared as a whole list.
    QStringList Texts(int column) {
        QStringList texts;
        for (int i = 0; i < window->resultList()->topLevelItemCount(); ++i)
            texts << window->resultList()->topLevelItem(i)->text(column);
        return texts;
    }

    // First exact match in column 0, or nullptr, so callers can pass it straight to
    // setCurrentItem.
    QTreeWidgetItem* Row(const QString& text) {
        auto found = window->resultList()->findItems(text, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }

    // Matches the full text including the `&` mnemonic marker, so callers must spell it as "Say
    // &Hello", not "Say Hello".
    static QAction* FindAction(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    // A temporary folder for documents the tests save and open; files written there belong to the
    // fixture.
    testing_support::TempRoot root;
    platform::RegistrySnapinCatalog catalog;
    // Records the message boxes the console shows; tests read its count and last entry and queue
    // answers with Answer before the prompt appears.
    platform::RecordingPresenter presenter;
    std::unique_ptr<platform::HeadlessConsole> host;
    // Held by pointer so that TearDown can choose the destruction order instead of relying on
    // member order.
    std::unique_ptr<console::ConsoleWindow> window;
};

} // namespace

TEST_F(ConsoleWindowTest, LoadsARegisteredSnapinSavesAndReopensTheDocumentAndKeepsAScreenshot) {
    {
        // What the dialog offers, and what it tells about the snap-in.
        console::SnapinManagerDialog dialog(*host, window.get());
        // This dialog is built apart from the window's own and is destroyed at the end of the
        // block, before the real add below; the sample snap-in is expected as the first entry.
        ASSERT_GE(dialog.availableList()->count(), 3);
        EXPECT_EQ(dialog.availableList()->item(0)->text(), "Sample Snap-in");
        dialog.availableList()->setCurrentRow(0);
        EXPECT_TRUE(dialog.aboutLabel()->text().contains("A sample snap-in for the console tests."));
        EXPECT_TRUE(dialog.aboutLabel()->text().contains("Version: 1.0"));
        // The sample snap-in takes no computer, so its computer edit stays disabled.
        EXPECT_FALSE(dialog.computerEdit()->isEnabled());
    }
    AddThroughDialog("Sample Snap-in");
    ASSERT_NE(SampleRoot(), nullptr);
    QTreeWidgetItem* top = Expand(SampleRoot());
    // The three children are Items, Notes and Page, which the message and HTML test selects by
    // name.
    ASSERT_EQ(top->childCount(), 3);
    EXPECT_FALSE(top->icon(0).isNull()) << "the snap-in's scope image is shown";
    QTreeWidgetItem* items = Child(top, "Items");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

    Select(items);
    EXPECT_EQ(window->resultPane()->currentWidget(), window->resultList());
    EXPECT_EQ(window->resultList()->headerItem()->text(0), "Name");
    EXPECT_EQ(window->resultList()->headerItem()->text(1), "Length");
    // With no header clicked yet the rows keep this order; compare ColumnHeadersSortTheRows, where
    // sorting puts item9 before item10.
    EXPECT_EQ(Texts(0), (QStringList{"alpha", "Beta", "item10", "item9"}));
    EXPECT_TRUE(window->descriptionBar()->isVisible());
    EXPECT_EQ(window->descriptionBar()->text(), "4 items");
    ASSERT_EQ(window->snapinToolbars().size(), 1u);
    int enabledButtons = 0;
    for (QAction* action : window->snapinToolbars()[0]->actions())
        if (!action->isSeparator() && action->isEnabled()) ++enabledButtons;
    // Separators are skipped, so only real buttons count toward the two enabled ones.
    EXPECT_EQ(enabledButtons, 2);
    EXPECT_TRUE(window->isWindowModified()) << "a new snap-in marks the document changed";

    // A row is selected and the window resized before grabbing, so the picture shows a selection
    // at a fixed size.
    window->resultList()->setCurrentItem(Row("item10"));
    Pump();
    window->resize(960, 600);
    Pump();
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    // ARTIFACTS_DIR comes from the build; the folder is created because grab output is saved
    // straight into it.
    std::filesystem::create_directories(ARTIFACTS_DIR);
    const QString shotPath = QStringLiteral(ARTIFACTS_DIR "/console-main-window.png");
    ASSERT_TRUE(shot.save(shotPath));
    // Reading the file back checks that the saved PNG decodes to the same size as the grab.
    EXPECT_EQ(QImage(shotPath).size(), shot.size());

    const QString path = QString::fromStdString((root.path() / "console.tsc").string());
    ASSERT_TRUE(window->SaveDocument(path));
    EXPECT_FALSE(window->isWindowModified());
    // After a save the title starts with the document's base name, "console" from console.tsc.
    EXPECT_TRUE(window->windowTitle().startsWith("console"));
    window->NewDocument(false);
    // A new document leaves the console root with no snap-ins.
    EXPECT_EQ(RootItem()->childCount(), 0);
    ASSERT_TRUE(window->OpenDocument(path, false));
    ASSERT_NE(SampleRoot(), nullptr);
    Select(Child(Expand(SampleRoot()), "Items"));
    EXPECT_EQ(Texts(0).size(), 4);
    // The presenter staying empty shows that no error box appeared during add, save, new or open.
    EXPECT_EQ(presenter.count(), 0u) << "nothing went wrong on the way";
}

TEST_F(ConsoleWindowTest, TheActionMenuPlacesEntriesByInsertionPointAndRunsThem) {
    SelectItemsNode();
    // The action menu is filled for the sample root; emitting aboutToShow by hand builds its
    // entries without showing it.
    Select(SampleRoot());
    QMenu* menu = window->actionMenu();
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("-") : action->text());
    // Separators are written as "-" so the list shows where they fall among the entries.
    EXPECT_EQ(texts, (QStringList{"Say &Hello", "&New", "All Tas&ks", "-", "Re&fresh"}));
    QMenu* tasks = FindAction(menu, "All Tas&ks")->menu();
    ASSERT_NE(tasks, nullptr);
    // All Tasks holds three entries: a separator at index 1 and a grayed, disabled entry at index
    // 2.
    ASSERT_EQ(tasks->actions().size(), 3);
    EXPECT_TRUE(tasks->actions()[1]->isSeparator());
    EXPECT_FALSE(tasks->actions()[2]->isEnabled()) << "grayed entries are disabled";
    EXPECT_EQ(FindAction(menu, "Say &Hello")->statusTip(), "Says hello.");
    EXPECT_EQ(window->refreshAction()->shortcut(), QKeySequence(Qt::Key_F5));

    // Say Hello shows one message box, owned by the console window.
    FindAction(menu, "Say &Hello")->trigger();
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().owner, static_cast<QWidget*>(window.get())) << "owned by the console window";

    // New > Item adds a fifth row; the Items node is selected again to read the updated list.
    FindAction(FindAction(menu, "&New")->menu(), "&Item")->trigger();
    Pump();
    Select(Child(SampleRoot(), "Items"));
    EXPECT_EQ(Texts(0).size(), 5);

    window->resultList()->setCurrentItem(Row("alpha"));
    Pump();
    // Answers the row's context menu as if its first entry were picked: returning that action's
    // ControlId chooses it.
    platform::ModalInterceptor interceptor;
    interceptor.Then([](QWidget& shown) {
        auto* rowMenu = dynamic_cast<QMenu*>(&shown);
        EXPECT_NE(rowMenu, nullptr);
        if (!rowMenu || rowMenu->actions().isEmpty()) return 0;
        EXPECT_EQ(rowMenu->actions()[0]->text(), "&Open");
        EXPECT_TRUE(rowMenu->actions()[0]->font().bold()) << "the default entry";
        EXPECT_NE(FindAction(rowMenu, "&Delete"), nullptr);
        EXPECT_NE(FindAction(rowMenu, "Re&name"), nullptr);
        return platform::ControlId(rowMenu->actions()[0]);
    });
    window->RunContextMenu(QPoint(10, 10));
    Pump();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Opened alpha");
}

TEST_F(ConsoleWindowTest, KeysRunTheVerbsOfTheCurrentItem) {
    SelectItemsNode();
    // Key clicks reach the list only when the window is active, so the wait is asserted before any
    // key is sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Delete stays disabled until a result row is current.
    EXPECT_FALSE(window->deleteAction()->isEnabled());
    window->resultList()->setCurrentItem(Row("Beta"));
    Pump();
    EXPECT_TRUE(window->deleteAction()->isEnabled());

    QTest::keyClick(window->resultList(), Qt::Key_Delete);
    Pump();
    EXPECT_EQ(Texts(0), (QStringList{"alpha", "item10", "item9"}));

    window->resultList()->setCurrentItem(Row("alpha"));
    Pump();
    // F2 opens the inline label editor, which takes focus; Return commits the new name, and Pump
    // lets the snap-in's answer reach the list.
    auto renameTo = [&](const QString& name) {
        window->resultList()->setFocus();
        QTest::keyClick(window->resultList(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "F2 opens the label editor";
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
        Pump();
    };
    renameTo("item10");
    // Renaming alpha to item10 would clash with an existing row, so the list is unchanged; alpha
    // is made current again before the second try.
    EXPECT_EQ(Texts(0), (QStringList{"alpha", "item10", "item9"})) << "the snap-in refused a duplicate name";
    window->resultList()->setCurrentItem(Row("alpha"));
    Pump();
    renameTo("Gamma");
    EXPECT_EQ(Texts(0), (QStringList{"Gamma", "item10", "item9"}));

    window->scopeTree()->setFocus();
    Pump();
    QTest::keyClick(window->scopeTree(), Qt::Key_F5);
    Pump();
    // The refresh status is the second-to-last entry, so at least one more status follows it.
    const auto& history = window->view().StatusHistory();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2], "Refreshing...");
}

TEST_F(ConsoleWindowTest, ColumnHeadersSortTheRows) {
    SelectItemsNode();
    emit window->resultList()->header()->sectionClicked(0);
    Pump();
    // The first click sorts ascending with alpha before Beta regardless of case, and item9 before
    // item10 by number rather than by character.
    EXPECT_EQ(Texts(0), (QStringList{"alpha", "Beta", "item9", "item10"}));
    EXPECT_EQ(window->resultList()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    emit window->resultList()->header()->sectionClicked(0);
    Pump();
    // A second click on the same header reverses the order.
    EXPECT_EQ(Texts(0), (QStringList{"item10", "item9", "Beta", "alpha"}));
    EXPECT_EQ(window->resultList()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(ConsoleWindowTest, ShowsTheMessageViewAndTheHtmlView) {
    AddThroughDialog("Sample Snap-in");
    QTreeWidgetItem* top = Expand(SampleRoot());
    Select(Child(top, "Notes"));
    // Notes shows the message page with a title and body instead of a list.
    EXPECT_EQ(window->resultPane()->currentWidget(), window->messagePage());
    EXPECT_EQ(window->messageTitle()->text(), "Notes");
    EXPECT_EQ(window->messageBody()->text(), "The sample snap-in keeps no notes.");

    Select(Child(top, "Page"));
    EXPECT_EQ(window->resultPane()->currentWidget(), window->htmlView());
    // Page shows the HTML view; the status bar reports the load.
    EXPECT_TRUE(window->htmlView()->toPlainText().contains("Sample page"));
    EXPECT_EQ(window->statusBar()->currentMessage(), "Page loaded");
    // The link uses the snap-in's own scheme; the page staying and the status reading "Pinged 1"
    // show that the snap-in handled the click.
    emit window->htmlView()->anchorClicked(QUrl("sample://Ping/"));
    Pump();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Pinged 1");
    EXPECT_TRUE(window->htmlView()->toPlainText().contains("Sample page")) << "the snap-in took the link";
}

TEST_F(ConsoleWindowTest, ParentNodesCarryTheirExtensions) {
    // A parent node needs a computer; SRV9 is typed into the dialog's computer edit.
    AddThroughDialog("Computer Management", "SRV9");
    QTreeWidgetItem* parent = Child(RootItem(), "Computer Management (SRV9)");
    ASSERT_NE(parent, nullptr);
    Expand(parent);
    ASSERT_NE(Child(parent, "Sample Extension (SRV9)"), nullptr);
    Select(parent);
    // Column 1 of the parent's result rows lists its one extension.
    EXPECT_EQ(Texts(1), QStringList{"Extension Snap-in"});
}

TEST_F(ConsoleWindowTest, FailuresAreShownAndLoseNothing) {
    AddThroughDialog("Sample Snap-in");
    const std::string bad = (root.path() / "bad.tsc").string();
    // Writes text that is not a valid console document, so opening it must fail.
    std::FILE* file = std::fopen(bad.c_str(), "w");
    std::fputs("{ not a console document", file);
    std::fclose(file);
    EXPECT_FALSE(window->OpenDocument(QString::fromStdString(bad), false));
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_NE(presenter.last().text.find("bad.tsc"), std::string::npos) << presenter.last().text;
    // The error message names the file and uses the error icon; the loaded document is kept.
    EXPECT_TRUE(presenter.last().flags & platform::MB_ICONERROR);
    EXPECT_NE(SampleRoot(), nullptr) << "the document stays";

    // The queued Cancel answers the save prompt, so close returns false and the window stays open.
    presenter.Answer(platform::IDCANCEL);
    EXPECT_FALSE(window->close()) << "closing a changed document asks first";
    EXPECT_NE(presenter.last().text.find("Save console settings"), std::string::npos);
    // No discards the changes and lets the close go through.
    presenter.Answer(platform::IDNO);
    EXPECT_TRUE(window->close());
}

TEST(ConsoleCommandLine, ReadsTheDocumentAndTheComputer) {
    // Each case gives the arguments and the expected document, computer, screenshot and whether
    // parsing must fail; `screenshot` defaults to empty.
    struct Case {
        std::vector<std::string> arguments;
        std::string document, computer;
        bool error;
        std::string screenshot = {};
    } cases[] = {
        {{"tessaro-console"}, "", "", false},
        {{"tessaro-console", "/home/u/a.tsc", "/computer=SRV1"}, "/home/u/a.tsc", "SRV1", false},
        {{"tessaro-console", "/COMPUTER", "SRV2", "a.tsc"}, "a.tsc", "SRV2", false},
        {{"tessaro-console", "/computers=X", "a.tsc"}, "a.tsc", "", false},
        {{"tessaro-console", "a.tsc", "b.tsc"}, "", "", true},
        {{"tessaro-console", "--verbose"}, "", "", true},
        {{"tessaro-console", "/computer=bad\tname"}, "", "", true},
        {{"tessaro-console", "--screenshot", "shot.png"}, "", "", false, "shot.png"},
        {{"tessaro-console", "a.tsc", "--screenshot=/tmp/x.png"}, "a.tsc", "", false, "/tmp/x.png"},
        {{"tessaro-console", "--screenshot"}, "", "", true},
        {{"tessaro-console", "--screenshot="}, "", "", true},
        {{"tessaro-console", "--screenshot", "u.png", "--select", "Server/Users", "--command=Create User..."},
         "", "", false, "u.png"},
        {{"tessaro-console", "--select", "Server/Users"}, "", "", true},
        {{"tessaro-console", "--screenshot", "u.png", "--command"}, "", "", true},
        {{"tessaro-console", "--screenshot", "p.png", "--command", "Properties", "--page", "Logging"}, "", "", false, "p.png"},
        {{"tessaro-console", "--screenshot", "p.png", "--page", "Logging"}, "", "", true},
        {{"tessaro-console", "--screenshot", "p.png", "--then", "Change certificate..."}, "", "", true},
        {{"tessaro-console", "--screenshot", "p.png", "--command", "Properties", "--then"}, "", "", true},
    };
    // The cases show the rules: at most one document; /computer either joined with `=` or followed
    // by a separate value, in any case; /computers ignored; unknown `--` options, names containing
    // a tab, and options missing their value are errors; --select, --command, --page and --then
    // need --screenshot, and --page and --then also need --command.
    for (const auto& c : cases) {
        const auto line = console::ParseCommandLine(c.arguments);
        // The last argument labels a failing case, since it differs between most cases.
        EXPECT_EQ(!line.error.empty(), c.error) << c.arguments.back();
        if (c.error) continue;
        EXPECT_EQ(line.document, c.document) << c.arguments.back();
        EXPECT_EQ(line.computer, c.computer) << c.arguments.back();
        EXPECT_EQ(line.screenshot, c.screenshot) << c.arguments.back();
    }
    const auto scripted =
        console::ParseCommandLine({"tessaro-console", "--screenshot=u.png", "--select=Server/Users", "--command", "Set Password..."});
    EXPECT_EQ(scripted.select, "Server/Users");
    EXPECT_EQ(scripted.command, "Set Password...");
    EXPECT_EQ(console::ParseCommandLine({"tessaro-console", "--screenshot=p.png", "--command=Properties", "--page=Web Interface"}).page,
              "Web Interface");
    EXPECT_EQ(console::ParseCommandLine({"tessaro-console", "--screenshot=p.png", "--command=Properties", "--then", "Change certificate...",
                                         "--then=Create self-signed certificate"})
                  .steps,
              (std::vector<std::string>{"Change certificate...", "Create self-signed certificate"}));
    // Empty path segments from doubled or trailing slashes are dropped.
    EXPECT_EQ(console::SplitNodePath("Repositories//Docs/trunk/"), (std::vector<std::string>{"Repositories", "Docs", "trunk"}));
}

TEST(ConsoleHtmlLoader, LoadsModuleResourcesAndFiles) {
    std::string html, base;
    ASSERT_TRUE(console::LoadHtmlAddress("res:///usr/lib/tessaro/libmanager.so/start.html", html, base));
    EXPECT_NE(html.find("Start page"), std::string::npos);
    EXPECT_EQ(base, "qrc:/res/start.html");
    // A missing resource, a ".." name and a non-local scheme are all refused.
    EXPECT_FALSE(console::LoadHtmlAddress("res:///x.so/absent.html", html, base));
    EXPECT_FALSE(console::LoadHtmlAddress("res:///x.so/..", html, base));
    EXPECT_FALSE(console::LoadHtmlAddress("https://example.invalid/", html, base));

    testing_support::TempDir folder;
    const auto file = folder.write("page.html", "<title>t</title>");
    ASSERT_TRUE(console::LoadHtmlAddress("file://" + file.string(), html, base));
    EXPECT_EQ(html, "<title>t</title>");
}

TEST(ConsoleUiDispatcher, RunsPostedWorkOnTheMainThread) {
    console::QtUiDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.IsUiThread());
    std::thread::id ranOn;
    // Post runs from a worker thread, which is not the UI thread, and only queues the work.
    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.IsUiThread());
        dispatcher.Post([&] { ranOn = std::this_thread::get_id(); });
    });
    worker.join();
    // Before the event loop turns, `ranOn` still holds the default thread id.
    EXPECT_EQ(ranOn, std::thread::id()) << "nothing runs before the event loop turns";
    QCoreApplication::processEvents();
    // Processing events on the main thread runs the posted work there.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}
