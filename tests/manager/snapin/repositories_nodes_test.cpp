// The Repositories node, repository nodes and folder nodes of the live snap-in in the headless
// console over the real provider: listing and sorting, keeping in step with the model's events,
// the head tree one level at a time, and the commands that rename, delete, create folders and
// copy URLs, checked against the real repositories with svn.

#include "manager/client/async_call_monitor.h"
#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/snapin/root_factory.h"
#include "platform/base/string_table.h"
#include "manager/snapin/create_folder_dlg.h"
#include "manager/snapin/repositories_list_node.h"
#include "manager/snapin/repository_entry_node.h"
#include "manager/snapin/repository_root_node.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/property_sheet.h"
#include "manager/accounts/add_permission_dlg.h"
#include "manager/accounts/security_page.h"
#include <QAbstractButton>
#include <QTreeWidget>
#include "platform/ui/wizard.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/import_name_page.h"
#include "manager/repository/import_source_pages.h"
#include "manager/repository/import_wizard.h"
#include "manager/repository/repository_wizard.h"
#include "tests/support/qt_ui_dispatcher.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "tests/manager/snapin/provider_console.h"
#endif

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TESSARO_HAVE_PROVIDER

namespace {

// Runs a shell command through popen with stderr merged into stdout and returns everything it
// printed; if popen fails it returns an empty string, which matches none of the outputs these
// tests expect.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), read);
    pclose(pipe);
    return output;
}

/// Waits for a call of the model to end, without a window.
class WaitingMonitor final : public IcAsyncCallMonitor {
public:
    // Spins until the status reports completion, processing no events meanwhile, so it returns
    // only once IsCompleted turns true.
    void Run(IcAsyncCallStatus& activity) override {
        while (!activity.IsCompleted()) {
        }
    }
};

// Each test gets a fresh provider with the default install and a separate CModel, model_, for
// arranging and checking state. The root factory records the snap-in's own model in consoleModel_.
// Operations through model_ raise no events in the console's tree, while operations through
// consoleModel_ do.
class RepositoriesNodesTest : public ProviderConsoleTest {
protected:
    void SetUp() override {
        ProviderConsoleTest::SetUp();
        // The dispatcher is installed before the provider and the model exist, and TearDown
        // removes it only after the base class has released the console.
        platform::SetUiDispatcher(&dispatcher_);
        StartProvider();
        model_ = std::make_unique<CModel>();
        // The factory runs when the console adds the snap-in, so consoleModel_ stays null until
        // OpenConsole or OpenRepositories has been called.
        CMMCComponentData::SetRootFactory([this](CModel& model, bool extension) {
            consoleModel_ = &model;
            return CreateRootItem(model, extension);
        });
    }
    void TearDown() override {
        // The factory captures this, so it is cleared before the fixture is destroyed.
        CMMCComponentData::SetRootFactory({});
        model_.reset();
        ProviderConsoleTest::TearDown();
        platform::SetUiDispatcher(nullptr);
    }

    // The provider maps drive C: to root/drive_c, so a Windows path such as C:\Sources\legacy
    // lands under it, and repositories live in its Repositories folder.
    std::filesystem::path RepositoriesFolder() const { return temp_.path() / "root" / "drive_c" / "Repositories"; }
    std::string FileUrl(const std::string& repository) const {
        return "file://" + (RepositoriesFolder() / repository).string();
    }

    /// Opens the console and answers the Repositories node's scope item, expanded or not.
    HSCOPEITEM OpenRepositories(bool expand = true) {
        const HSCOPEITEM root = OpenConsole();
        const HSCOPEITEM repositories = console_->FindChild(root, "Repositories");
        EXPECT_NE(repositories, 0u);
        // Left unexpanded, the node has not loaded its children, which the test of added and
        // deleted repositories relies on.
        if (expand) {
            EXPECT_EQ(console_->Expand(repositories), S_OK);
        }
        return repositories;
    }

    template <class Node>
    Node* NodeAt(HSCOPEITEM item) {
        // The scope item's cookie maps back to the node object; the dynamic_cast answers null when
        // that node is of another type.
        return dynamic_cast<Node*>(CBaseNodeItem::FromCookie(console_->ScopeItem(item)->cookie));
    }

    // Reads the result rows in their current display order, so after SortColumn it reports the
    // sorted order.
    std::vector<std::string> RowTexts(int column) {
        std::vector<std::string> texts;
        for (const platform::ResultRow& row : View().Rows()) texts.push_back(View().RowText(row.id, column));
        return texts;
    }

    int ImageOf(HSCOPEITEM item) { return console_->ScopeItem(item)->image; }

    testing_support::QtUiDispatcher dispatcher_;
    std::unique_ptr<CModel> model_;
    /// The model of the console's snap-in: operations through it reach the tree as events.
    CModel* consoleModel_ = nullptr;
};

// Names compare case-insensitively with runs of digits taken by value, giving master, Repo1,
// repo2, repo10; the folder junk is listed among them but shows unavailable for both revisions and
// type.
TEST_F(RepositoriesNodesTest, ListsRepositoriesInLogicalOrderWithTheirColumnsAndSortsByType) {
    for (const char* name : {"repo2", "repo10", "Repo1"}) model_->CreateRepository(name, false);
    model_->CreateHalyxMaster("master", true);
    std::filesystem::create_directories(RepositoriesFolder() / "junk"); // not a repository

    const HSCOPEITEM repositories = OpenRepositories();
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"junk", "master", "Repo1", "repo2", "repo10"}));

    ASSERT_EQ(View().Select(repositories), S_OK);
    ASSERT_EQ(View().Columns().size(), 3u);
    EXPECT_EQ(View().Columns()[1].title, "Revisions");
    EXPECT_EQ(View().Columns()[2].title, "Type");
    EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"junk", "master", "Repo1", "repo2", "repo10"}));
    EXPECT_EQ(RowTexts(1), (std::vector<std::string>{"unavailable", "1", "0", "0", "0"}));
    EXPECT_EQ(RowTexts(2), (std::vector<std::string>{"unavailable", "HALYX (master)", "FSFS", "FSFS", "FSFS"}));

    ASSERT_EQ(View().SortColumn(2, false), S_OK);
    EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"Repo1", "repo2", "repo10", "master", "junk"}))
        << "FSFS, then masters, then repositories without a type; ties by name";
}

TEST_F(RepositoriesNodesTest, FollowsRepositoriesAddedAndDeletedThroughTheConsole) {
    // Opened without expanding, so the list node has not loaded its children yet.
    const HSCOPEITEM repositories = OpenRepositories(false);
    auto* list = NodeAt<CRepositoriesListNode>(repositories);
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->IsExpanded());

    // Going through the snap-in's own model, the creation reaches the tree as an event: the
    // never-expanded node expands and the new child is selected.
    consoleModel_->CreateRepository("fresh", false);
    EXPECT_TRUE(list->IsExpanded()) << "a new repository expands a node never expanded";
    const HSCOPEITEM fresh = console_->FindChild(repositories, "fresh");
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(View().Selected(), fresh);

    consoleModel_->CreateRepository("another", false);
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"fresh", "another"}))
        << "a repository added later goes to the end, unsorted";
    EXPECT_EQ(View().Selected(), console_->FindChild(repositories, "another"));

    WaitingMonitor waiting;
    // The deletion also arrives as an event and removes just the deleted child, leaving the
    // unsorted order of the rest.
    consoleModel_->DeleteRepository("fresh", waiting);
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"another"}));
}

TEST_F(RepositoriesNodesTest, RenameChecksTheNameAsksAboutWorkingCopiesAndRenamesTheTree) {
    model_->CreateRepository("proj", true);
    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM proj = console_->FindChild(repositories, "proj");
    ASSERT_EQ(console_->Expand(proj), S_OK);
    ASSERT_EQ(View().Select(proj), S_OK);

    // Each case holds the name typed, the answers queued for the presenter, the result expected
    // from Rename and the texts expected to be shown; the word question marks a prompt that is
    // checked by substring rather than exact text.
    struct Case {
        const char* name;
        std::vector<int> answers;
        HRESULT result;
        std::vector<std::string> texts;
    };
    // The invalid-name message is loaded from the string table, so the check follows whatever text
    // entry 115 holds.
    const std::string invalid = platform::LoadString(115);
    // Empty and unchanged names are refused without a message, proj. and a b show the invalid-name
    // text, and a change of case only asks about working copies, where No leaves the tree as it
    // was.
    const std::vector<Case> cases = {
        {"", {}, S_FALSE, {}},
        {"proj", {}, S_FALSE, {}},
        {"proj.", {}, S_FALSE, {invalid}},
        {"a b", {}, S_FALSE, {invalid}},
        {"Proj", {platform::IDNO}, S_FALSE, {"question"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter_.clear();
        // Answers are queued before the call, and the presenter hands them out in order as
        // questions are shown.
        for (int answer : c.answers) presenter_.Answer(answer);
        EXPECT_EQ(View().Rename(c.name), c.result);
        // ASSERT here keeps presenter_.last() below from being read when nothing was shown.
        ASSERT_EQ(presenter_.count(), c.texts.size());
        if (c.texts.empty()) continue;
        if (c.texts[0] == "question") {
            EXPECT_NE(presenter_.last().text.find("to 'Proj'?"), std::string::npos) << presenter_.last().text;
        } else {
            EXPECT_EQ(presenter_.last().text, c.texts[0]);
        }
        EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"proj"}));
    }

    // With Yes queued the case-only rename goes through, and the node, the model, the description
    // bar and the URLs of child folders all take the new name.
    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    EXPECT_EQ(View().Rename("Proj"), S_OK);
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"Proj"}));
    EXPECT_TRUE(model_->RepositoryExists("Proj"));
    EXPECT_NE(View().DescriptionBar().find("/Proj)"), std::string::npos) << View().DescriptionBar();
    // proj is still the valid handle of the renamed scope item; only its displayed name changed.
    auto* trunk = NodeAt<CRepositoryEntryNode>(console_->FindChild(proj, "trunk"));
    ASSERT_NE(trunk, nullptr);
    EXPECT_EQ(trunk->GetLocation().repository, "Proj") << "the folders follow the new name";
    EXPECT_NE(trunk->GetUrl().find("/Proj/trunk"), std::string::npos) << trunk->GetUrl();
}

TEST_F(RepositoriesNodesTest, DeleteAsksWithTheTextOfTheRepositoryKind) {
    model_->CreateHalyxMaster("master", false);
    model_->CreateRepository("plain", false);
    const HSCOPEITEM repositories = OpenRepositories();

    ASSERT_EQ(View().Select(console_->FindChild(repositories, "master")), S_OK);
    // No keeps the master; the prompt names the repository's kind, and its flags make the second
    // button, No, the default.
    presenter_.Answer(platform::IDNO);
    ASSERT_EQ(View().Delete(), S_OK);
    EXPECT_NE(presenter_.last().text.find("delete master repository 'master'"), std::string::npos);
    EXPECT_EQ(presenter_.last().flags & platform::MB_DEFMASK, platform::MB_DEFBUTTON2) << "No is the default";
    EXPECT_TRUE(model_->RepositoryExists("master"));

    ASSERT_EQ(View().Select(console_->FindChild(repositories, "plain")), S_OK);
    presenter_.Answer(platform::IDYES);
    // The deletion runs under a modal progress dialog; exec in the handler lets that dialog close
    // itself when the call ends.
    platform::ModalInterceptor progress; // the progress dialog ends with the call
    progress.Then([](QWidget& dialog) { return static_cast<QDialog&>(dialog).exec(); });
    ASSERT_EQ(View().Delete(), S_OK) << presenter_.last().text;
    // After Yes, the last text shown is string 117 formatted with the repository's name.
    EXPECT_EQ(presenter_.entries()[presenter_.count() - 1].text, FormatStringTableText(117, {std::string("plain")}));
    EXPECT_FALSE(model_->RepositoryExists("plain"));
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"master"}));
}

TEST_F(RepositoriesNodesTest, ShowsTheHeadTreeFoldersFirstAndFilesAsLeaves) {
    model_->CreateRepository("docs", false);
    model_->CreateFolders("docs", {"/b", "/A", "/b/inner"}, "folders");
    const std::string url = FileUrl("docs");
    // svnmucc commits both empty files in one revision; 2>&1 >/dev/null sends its errors into the
    // pipe and drops its normal output, so on success the only output is echo's exit status, 0 and
    // a newline.
    ASSERT_EQ(RunCommand("svnmucc -m files put /dev/null " + url + "/file10 put /dev/null " + url + "/file9 2>&1 >/dev/null; echo $?"), "0\n");

    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM docs = console_->FindChild(repositories, "docs");
    ASSERT_EQ(console_->Expand(docs), S_OK);
    // Folders come first, then files, each group ordered case-insensitively with numbers by value,
    // so A precedes b and file9 precedes file10.
    EXPECT_EQ(ChildNames(docs), (std::vector<std::string>{"A", "b", "file9", "file10"}));
    const HSCOPEITEM file9 = console_->FindChild(docs, "file9");
    const HSCOPEITEM b = console_->FindChild(docs, "b");
    EXPECT_EQ(ImageOf(b), 6);
    EXPECT_EQ(ImageOf(file9), 8);
    // A cChildren of 0 tells the console the file node has nothing to expand, making it a leaf.
    EXPECT_EQ(NodeAt<CRepositoryEntryNode>(file9)->GetScopeData()->cChildren, 0);
    // Expanding docs loads only its direct children; b's own children appear only when b itself is
    // expanded.
    EXPECT_TRUE(ChildNames(b).empty()) << "one level at a time";
    ASSERT_EQ(console_->Expand(b), S_OK);
    EXPECT_EQ(ChildNames(b), (std::vector<std::string>{"inner"}));

    ASSERT_EQ(View().Select(b), S_OK);
    EXPECT_EQ(View().DescriptionBar(), "(" + NodeAt<CRepositoryEntryNode>(b)->GetUrl() + ")");
    EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"inner"}));

    // Rules set through the console turn the folder's picture into the one with own rules.
    consoleModel_->SetPermissions({"docs", "/b"}, 0, {RemoteAccessRule{{RemoteAccountKind::Everyone, ""}, RemoteAccessLevel::ReadOnly}});
    EXPECT_EQ(ImageOf(b), 7);
    consoleModel_->SetPermissions({"docs", "/b"}, 0, {});
    EXPECT_EQ(ImageOf(b), 6);
}

// model_ is not the snap-in's model, so the deletion leaves the node in the tree; expanding it
// still answers S_OK, and selecting it shows the failure as a message view instead of rows.
TEST_F(RepositoriesNodesTest, AnExpandThatFailsShowsTheErrorInsteadOfTheList) {
    model_->CreateRepository("gone", true);
    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM gone = console_->FindChild(repositories, "gone");
    WaitingMonitor waiting;
    model_->DeleteRepository("gone", waiting); // another console: no event here
    ASSERT_EQ(console_->Expand(gone), S_OK);
    ASSERT_EQ(View().Select(gone), S_OK);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::Message);
    EXPECT_EQ(View().Message().title, "Unable to access repository");
    EXPECT_FALSE(View().Message().body.empty());
}

TEST_F(RepositoriesNodesTest, CreateFolderAndProjectStructureCommitOnceEachWithTheProposedMessages) {
    model_->CreateRepository("web", false);
    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM web = console_->FindChild(repositories, "web");
    ASSERT_EQ(console_->Expand(web), S_OK);
    ASSERT_EQ(View().Select(web), S_OK);

    // Builds a modal handler that types a name into the create-folder dialog, presses OK and
    // returns the dialog's result as the modal's exit code.
    const auto typeName = [](const char* name) {
        return [name](QWidget& window) {
            auto& dialog = dynamic_cast<CCreateFolderDlgImpl&>(window);
            dialog.Control<QLineEdit>(CCreateFolderDlgImpl::kNameEdit)->setText(name);
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        };
    };
    {
        // Each interceptor lives in its own block, so it is destroyed before the next command
        // opens its dialog.
        platform::ModalInterceptor modal;
        modal.Then(typeName("docs"));
        ASSERT_EQ(View().InvokeCommand(CRepositoryNode::kCreateFolder), S_OK);
    }
    {
        platform::ModalInterceptor modal;
        modal.Then(typeName("site"));
        ASSERT_EQ(View().InvokeCommand(CRepositoryNode::kCreateProject), S_OK);
    }
    EXPECT_EQ(ChildNames(web), (std::vector<std::string>{"docs", "site"})) << "the node was refreshed";
    EXPECT_EQ(View().Selected(), web);

    const std::string url = FileUrl("web");
    // The log has exactly two revisions: one for the folder, and one in which the whole project
    // with branches, tags and trunk was created.
    EXPECT_EQ(RunCommand("svn log -q " + url + " | grep -c '^r'"), "2\n");
    EXPECT_NE(RunCommand("svn log -r 1 " + url).find("Created folder 'docs'."), std::string::npos);
    EXPECT_NE(RunCommand("svn log -r 2 " + url).find("Create project 'site'"), std::string::npos);
    EXPECT_EQ(RunCommand("svn ls " + url + "/site"), "branches/\ntags/\ntrunk/\n");
}

TEST_F(RepositoriesNodesTest, CopyUrlOffersTheFirstUserAndCopiesOnContinue) {
    model_->CreateRepository("code", false);
    const HSCOPEITEM repositories = OpenRepositories();
    ASSERT_EQ(View().Select(console_->FindChild(repositories, "code")), S_OK);
    QApplication::clipboard()->setText("before");

    // Cancel on the task dialog leaves the clipboard holding its seeded text.
    presenter_.Answer(platform::IDCANCEL);
    ASSERT_EQ(View().InvokeCommand(CRepositoryNode::kCopyUrl), S_OK);
    EXPECT_EQ(presenter_.last().kind, platform::RecordingPresenter::Entry::Kind::TaskDialog);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    presenter_.Answer(1001); // Continue
    ASSERT_EQ(View().InvokeCommand(CRepositoryNode::kCopyUrl), S_OK);
    // Continue copies the repository's root URL, the same URL the model reports for path /.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), model_->GetUrl("code", "/"));
}

TEST_F(RepositoriesNodesTest, UpgradeFormatAsksOnlyForRepositoriesBehindTheLatestFormat) {
    model_->CreateRepository("current", false);
    model_->CreateHalyxMaster("master", false);
    // svnadmin creates old in a format compatible with an older release, so it is behind the
    // latest format.
    ASSERT_EQ(RunCommand("svnadmin create --compatible-version 1.8 " + (RepositoriesFolder() / "old").string() +
                         " >/dev/null; echo $?"),
              "0\n");
    std::filesystem::create_directories(RepositoriesFolder() / "junk");
    const HSCOPEITEM repositories = OpenRepositories();
    struct Case {
        const char* name;
        std::vector<std::uint32_t> texts;
    };
    // current and master show only string 256, junk only 255, and old shows two texts, 257 then
    // 258; each text is formatted with the repository's name, and the queued Yes is consumed by
    // old alone.
    for (const Case& c : {Case{"current", {256}}, Case{"master", {256}}, Case{"junk", {255}}, Case{"old", {257, 258}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(View().Select(console_->FindChild(repositories, c.name)), S_OK);
        presenter_.clear();
        presenter_.Answer(platform::IDYES);
        ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kUpgradeFormat), S_OK);
        ASSERT_EQ(presenter_.count(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(presenter_.entries()[i].text, FormatStringTableText(c.texts[i], {std::string(c.name)}));
    }
    // Nothing is queued now, so selecting old again must not ask; it shows the same text current
    // did, proving the node reloaded its format.
    presenter_.clear();
    ASSERT_EQ(View().Select(console_->FindChild(repositories, "old")), S_OK);
    ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kUpgradeFormat), S_OK);
    EXPECT_EQ(presenter_.last().text, FormatStringTableText(256, {std::string("old")})) << "the node reloaded";
}

TEST_F(RepositoriesNodesTest, RepositoriesMadeByTheWizardsAppearWithoutARefresh) {
    const HSCOPEITEM repositories = OpenRepositories();
    ASSERT_EQ(View().Select(repositories), S_OK);
    const auto next = [](platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Next); };
    const auto pageId = [](platform::Wizard& wizard) { return wizard.CurrentPage()->Id(); };

    platform::ModalInterceptor modal;
    // The handler walks the create wizard through its name, structure and permissions pages; the
    // repository is created on the step to the summary, and the tree already shows and selects it
    // before Finish.
    modal.Then([&](QWidget& window) {
        auto& wizard = dynamic_cast<CRepositoryWizard&>(window);
        next(wizard);
        wizard.CurrentPage()->Control<QLineEdit>(CNamePage::kNameEdit)->setText("wizarded");
        next(wizard); // structure
        next(wizard); // permissions
        next(wizard); // create
        EXPECT_EQ(pageId(wizard), create_wizard::kSummaryPage);
        const HSCOPEITEM created = console_->FindChild(repositories, "wizarded");
        EXPECT_NE(created, 0u) << "the node is there while the summary shows";
        EXPECT_EQ(View().Selected(), created);
        wizard.Press(platform::SheetButton::Finish);
        return wizard.result();
    });
    ASSERT_EQ(View().InvokeCommand(CRepositoriesListNode::kCreateRepository), S_OK);

    // This folder under drive_c is the one the wizard sees as C:\Sources\legacy.
    const std::filesystem::path source = temp_.path() / "root" / "drive_c" / "Sources" / "legacy";
    std::filesystem::create_directories(source.parent_path());
    // svn mkdir gives the source one revision, so its copy reports 1 while the wizard-made
    // repository reports 0.
    ASSERT_EQ(RunCommand("svnadmin create " + source.string() + " && svn mkdir -q -m one file://" + source.string() +
                         "/one; echo $?"),
              "0\n");
    ASSERT_EQ(View().Select(repositories), S_OK);
    // Then replaces the handler for the next modal; the import step opens a progress dialog, so a
    // nested handler is set just before that step, and exec lets the dialog close with the call.
    modal.Then([&](QWidget& window) {
        auto& wizard = dynamic_cast<CRepositoryImportWizard&>(window);
        next(wizard); // copy mode
        wizard.CurrentPage()->Control<QLineEdit>(CImportSourcePageBase::kPathEdit)->setText("C:\\Sources\\legacy");
        next(wizard);
        // The name page proposes the last folder of the source path as the repository name.
        EXPECT_EQ(wizard.CurrentPage()->Control<QLineEdit>(CRepositoryImportNamePage::kNameEdit)->text(), "legacy");
        modal.Then([](QWidget& progress) { return static_cast<QDialog&>(progress).exec(); });
        next(wizard); // import
        EXPECT_EQ(pageId(wizard), import_wizard::kSummaryPage);
        wizard.Press(platform::SheetButton::Finish);
        return wizard.result();
    });
    ASSERT_EQ(View().InvokeCommand(CRepositoriesListNode::kImportRepository), S_OK);
    EXPECT_EQ(ChildNames(repositories), (std::vector<std::string>{"wizarded", "legacy"}));
    ASSERT_EQ(View().Select(repositories), S_OK);
    EXPECT_EQ(RowTexts(1), (std::vector<std::string>{"0", "1"})) << "the copy has the source's revision";
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(RepositoriesNodesTest, TheSecurityPageOfAFolderWritesItsRulesAndTheFolderShowsThem) {
    model_->CreateUser("alice", "Secret#1");
    model_->CreateRepository("code", true);
    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM code = console_->FindChild(repositories, "code");
    ASSERT_EQ(console_->Expand(code), S_OK);
    const HSCOPEITEM trunk = console_->FindChild(code, "trunk");
    ASSERT_EQ(View().Select(trunk), S_OK);
    // trunk starts with image 6 because it has no rules of its own yet.
    ASSERT_EQ(ImageOf(trunk), 6);

    platform::ModalInterceptor modal;
    modal.Then([&](QWidget& window) {
        auto& sheet = dynamic_cast<platform::PropertySheet&>(window);
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Properties for " + model_->GetUrl("code", "/trunk"));
        EXPECT_EQ(sheet.PageCount(), 1) << "a folder's sheet holds the Security page alone";
        auto& page = dynamic_cast<CSecurityPage&>(*sheet.CurrentPage());
        // The Add button opens a second modal, the account chooser, so its handler has to be in
        // place before the click; it selects alice and confirms.
        modal.Then([](QWidget& chooser) {
            auto& dialog = dynamic_cast<CAddPermissionDlg&>(chooser);
            auto* list = dialog.Control<QTreeWidget>(CAddPermissionDlg::kAccountList);
            for (QTreeWidgetItem* item : list->findItems("alice", Qt::MatchExactly | Qt::MatchRecursive)) item->setSelected(true);
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        page.Control<QAbstractButton>(CSecurityPage::kAddButton)->click();
        // The newly added rule is set to read-only before OK writes the sheet.
        page.Control<QAbstractButton>(CSecurityPage::kReadOnlyRadio)->click();
        sheet.Press(platform::SheetButton::OK);
        return sheet.result();
    });
    ASSERT_EQ(View().InvokeCommand(CRepositoryNode::kManageSecurity), S_OK);
    EXPECT_EQ(model_->GetPermissions({"code", "/trunk"}, 0),
              (std::vector<RemoteAccessRule>{{{RemoteAccountKind::User, "alice"}, RemoteAccessLevel::ReadOnly}}));
    EXPECT_EQ(ImageOf(trunk), 7) << "the folder now shows rules of its own";
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(RepositoriesNodesTest, WithSystemAccountsTheNodeOffersSecurityAndShowsGlobalRules) {
    model_->SetAuthenticationOptions(true, true, false, false);
    // An empty repository name with path / addresses the global rules.
    model_->SetPermissions({"", "/"}, 0, {RemoteAccessRule{{RemoteAccountKind::Everyone, ""}, RemoteAccessLevel::ReadOnly}});
    const HSCOPEITEM repositories = OpenRepositories();
    // With the global rule in place the node's image is 3; emptying the rules through
    // consoleModel_ turns it to 2 below.
    EXPECT_EQ(ImageOf(repositories), 3);
    ASSERT_EQ(View().Select(repositories), S_OK);
    std::vector<std::int32_t> ids;
    for (const platform::MenuEntry& entry : View().ContextMenu()) ids.push_back(entry.commandId);
    EXPECT_NE(std::find(ids.begin(), ids.end(), CRepositoriesListNode::kManageSecurity), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), CRepositoriesListNode::kProperties), ids.end());

    platform::ModalInterceptor modal;
    std::string title;
    modal.Then([&](QWidget& window) {
        title = window.windowTitle().toStdString();
        return platform::IDCANCEL;
    });
    ASSERT_EQ(View().InvokeCommand(CRepositoriesListNode::kManageSecurity), S_OK);
    EXPECT_EQ(title.rfind("Properties for ", 0), 0u) << title;
    EXPECT_EQ(title.back(), '/') << title;

    consoleModel_->SetPermissions({"", "/"}, 0, {});
    EXPECT_EQ(ImageOf(repositories), 2) << "no global rules left";
}

TEST_F(RepositoriesNodesTest, ConversionsAskTellAndTheNodeShowsTheNewType) {
    model_->CreateRepository("conv", false);
    const HSCOPEITEM repositories = OpenRepositories();
    const HSCOPEITEM conv = console_->FindChild(repositories, "conv");
    ASSERT_EQ(View().Select(conv), S_OK);
    auto* node = NodeAt<CRepositoryRootNode>(conv);

    // With No, the repository keeps type 0.
    presenter_.Answer(platform::IDNO);
    ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kConvertToHalyx), S_OK);
    EXPECT_EQ(model_->GetRepository("conv").type, 0) << "No leaves it alone";

    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kConvertToHalyx), S_OK);
    // Yes gives two texts, the question and then string 177 reporting the conversion.
    ASSERT_EQ(presenter_.count(), 2u);
    EXPECT_EQ(presenter_.last().text, FormatStringTableText(177, {std::string("conv")}));
    // node is the same object as before the conversion, and its Type column already reads the
    // master type without reselecting.
    EXPECT_EQ(node->GetResultPaneColumnText(2), "HALYX (master)") << "the node reloaded";
    EXPECT_TRUE(model_->GetReplicationSettings("conv").enabled) << "replication is switched on";

    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kConvertToFsfs), S_OK);
    EXPECT_EQ(presenter_.last().text, FormatStringTableText(178, {std::string("conv")}));
    EXPECT_EQ(node->GetResultPaneColumnText(2), "FSFS");
}

TEST_F(RepositoriesNodesTest, MenusShowTheConversionsOfTheRepositoryType) {
    model_->CreateRepository("plain", false);
    model_->CreateHalyxMaster("master", false);
    const HSCOPEITEM repositories = OpenRepositories();
    // Only ids from kConvertToHalyx to kExportSeed are kept, so the other menu entries don't
    // matter: a plain repository offers conversion to HALYX alone, a master offers conversion to
    // FSFS and seed export.
    const auto commands = [&](const char* name) {
        EXPECT_EQ(View().Select(console_->FindChild(repositories, name)), S_OK);
        std::vector<std::int32_t> ids;
        for (const platform::MenuEntry& entry : View().ContextMenu())
            if (entry.commandId >= CRepositoryRootNode::kConvertToHalyx && entry.commandId <= CRepositoryRootNode::kExportSeed)
                ids.push_back(entry.commandId);
        return ids;
    };
    EXPECT_EQ(commands("plain"), (std::vector<std::int32_t>{CRepositoryRootNode::kConvertToHalyx}));
    EXPECT_EQ(commands("master"),
              (std::vector<std::int32_t>{CRepositoryRootNode::kConvertToFsfs, CRepositoryRootNode::kExportSeed}));
}

TEST_F(RepositoriesNodesTest, TheRepositorySheetOpensAtTheAskedPageWithTheUrlInItsTitle) {
    model_->CreateRepository("sheet", false);
    model_->CreateHalyxMaster("master", false);
    const HSCOPEITEM repositories = OpenRepositories();
    struct Case {
        const char* repository;
        std::int32_t command;
        int page;
        std::vector<std::string> titles;
    };
    // A master's sheet has a Replication page before Details, so it holds five pages where a plain
    // repository's holds four.
    const std::vector<std::string> standalone = {"Security", "Hooks", "Delegation", "Details"};
    const std::vector<std::string> master = {"Security", "Hooks", "Delegation", "Replication", "Details"};
    // Properties opens at page 0, hooks at page 1 and delegation at page 2, for both kinds of
    // repository.
    for (const Case& c : {Case{"sheet", CRepositoryNode::kProperties, 0, standalone},
                          Case{"sheet", CRepositoryRootNode::kManageHooks, 1, standalone},
                          Case{"sheet", CRepositoryRootNode::kManageDelegation, 2, standalone},
                          Case{"master", CRepositoryRootNode::kManageDelegation, 2, master}}) {
        SCOPED_TRACE(std::string(c.repository) + " " + std::to_string(c.command));
        ASSERT_EQ(View().Select(console_->FindChild(repositories, c.repository)), S_OK);
        platform::ModalInterceptor modal;
        std::string title;
        // -1 stays if the sheet never opened, which then fails the page check.
        int page = -1;
        std::vector<std::string> titles;
        modal.Then([&](QWidget& window) {
            auto& sheet = dynamic_cast<platform::PropertySheet&>(window);
            title = sheet.windowTitle().toStdString();
            page = sheet.CurrentIndex();
            for (int i = 0; i < sheet.PageCount(); ++i) titles.push_back(sheet.Page(i)->Title().toStdString());
            // Cancel closes the sheet without writing anything.
            return platform::IDCANCEL;
        });
        ASSERT_EQ(View().InvokeCommand(c.command), S_OK);
        EXPECT_EQ(title, "Properties for " + model_->GetUrl(c.repository, "/"));
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(titles, c.titles);
    }
}

} // namespace

#endif
