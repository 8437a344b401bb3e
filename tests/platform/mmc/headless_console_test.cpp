/*
 * Drives the sample snap-in module through a HeadlessConsole that finds it by its registration in
 * a RegistrySnapinCatalog. Each test registers the module, adds the sample root once through the
 * fixture helpers, expands nodes by display name, and inspects views, rows, menus, toolbars, verbs
 * and documents. Several views can show the same list, so changes made in one are checked in the
 * others. The last test checks through the module's DllCanUnloadNow that removing the snap-in
 * releases every object it handed out.
 */
#include "platform/base/presenter.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "tests/platform/mmc/sample_snapin/sample_registration.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using platform::HeadlessConsole;
using platform::HeadlessView;

namespace {

// The console is built in SetUp around the address of catalog. Being declared after catalog, it is
// destroyed before catalog is.
class SampleConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration must succeed before the console is built; the ASSERT ends the test if it
        // does not.
        ASSERT_TRUE(sample::RegisterSampleSnapin(SAMPLE_SNAPIN_MODULE));
        console = std::make_unique<HeadlessConsole>(&catalog);
    }

    // Uses EXPECT, not ASSERT, so a failure returns 0 and the test goes on.
    HSCOPEITEM AddSample() {
        HSCOPEITEM item = 0;
        std::string error;
        EXPECT_EQ(console->AddSnapin(sample::kSnapinClsid, &item, &error), S_OK) << error;
        return item;
    }

    // Children exist only after expansion, so the parent is expanded before the search. FindChild
    // matches display names and gives 0 when none matches.
    HSCOPEITEM Child(HSCOPEITEM parent, const std::string& name) {
        console->Expand(parent);
        const HSCOPEITEM child = console->FindChild(parent, name);
        EXPECT_NE(child, 0) << name;
        return child;
    }

    HSCOPEITEM SelectItems(HeadlessView& view) {
        const HSCOPEITEM items = Child(AddSampleOnce(), "Items");
        EXPECT_EQ(view.Select(items), S_OK);
        return items;
    }

    // The handle is cached so that helpers called many times add only one sample. A test that
    // replaces the document must reset sampleRoot.
    HSCOPEITEM AddSampleOnce() {
        if (!sampleRoot) sampleRoot = AddSample();
        return sampleRoot;
    }

    // at() throws if a row has fewer texts than the column asks for.
    static std::vector<std::string> Column(HeadlessView& view, int column) {
        std::vector<std::string> texts;
        for (auto& row : view.Rows()) texts.push_back(row.texts.at(column));
        return texts;
    }

    // Returns 0 when no row has the name, which the tests use to mean the row is gone.
    static HRESULTITEM RowNamed(HeadlessView& view, const std::string& name) {
        for (auto& row : view.Rows())
            if (row.texts.at(0) == name) return row.id;
        return 0;
    }

    testing_support::TempRoot root;
    platform::RegistrySnapinCatalog catalog;
    platform::RecordingPresenter presenter;
    std::unique_ptr<HeadlessConsole> console;
    HSCOPEITEM sampleRoot = 0;
};

} // namespace

TEST_F(SampleConsole, FindsSnapinsThroughTheirRegistration) {
    auto found = catalog.Find(sample::kSnapinClsid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Sample Snap-in");
    EXPECT_TRUE(found->standalone);
    EXPECT_EQ(found->about, sample::kAboutClsid);
    auto extension = catalog.Find(sample::kExtensionClsid);
    ASSERT_TRUE(extension);
    EXPECT_FALSE(extension->standalone);
    EXPECT_EQ(catalog.NamespaceExtensions(platform::kComputerManagementNodeType),
              std::vector<CLSID>{sample::kExtensionClsid});
    // The catalog is expected to give back the same module path that the registration used.
    EXPECT_EQ(catalog.ModulePath(sample::kSnapinClsid), SAMPLE_SNAPIN_MODULE);

    const HSCOPEITEM item = AddSample();
    auto info = console->ScopeItem(item);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Sample Root (Local)");
    EXPECT_TRUE(info->staticNode);
    EXPECT_EQ(info->parent, console->RootItem());
    EXPECT_EQ(console->SnapinName(info->owner), "Sample Snap-in");
    EXPECT_FALSE(console->ScopeImages(info->owner).empty()) << "the snap-in filled its scope image list";

    std::string error;
    // An unregistered class id fails with REGDB_E_CLASSNOTREG and an error saying so; no output
    // handle is requested.
    EXPECT_EQ(console->AddSnapin(platform::MakeGuid("11111111-2222-3333-4444-555555555555"), nullptr, &error),
              REGDB_E_CLASSNOTREG);
    EXPECT_NE(error.find("not registered"), std::string::npos) << error;
}

TEST_F(SampleConsole, ExpandsAndListsScopeItemsAndResultRows) {
    auto& view = console->View();
    const HSCOPEITEM top = AddSampleOnce();
    EXPECT_EQ(Column(view, 0), std::vector<std::string>{"Sample Root (Local)"}) << "the console root lists its items";

    console->Expand(top);
    std::vector<std::string> names;
    for (HSCOPEITEM child : console->Children(top)) names.push_back(console->ScopeItem(child)->name);
    // Children come back in the order the snap-in inserted them.
    EXPECT_EQ(names, (std::vector<std::string>{"Items", "Notes", "Page"}));
    EXPECT_FALSE(console->ScopeItem(console->Children(top)[0])->expandable) << "SDI_CHILDREN with 0 children";

    SelectItems(view);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::List);
    ASSERT_EQ(view.Columns().size(), 2u);
    EXPECT_EQ(view.Columns()[1].title, "Length");
    EXPECT_EQ(view.Columns()[1].width, 80);
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"alpha", "Beta", "item10", "item9"}));
    // The second column is the name's length: "alpha" has 5, "Beta" 4, "item10" 6 and "item9" 5.
    EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"5", "4", "6", "5"}));
    EXPECT_EQ(view.Rows()[0].image, 2);
}

TEST_F(SampleConsole, SortsByTheSnapinsComparisonOrLexically) {
    auto& view = console->View();
    SelectItems(view);
    ASSERT_EQ(view.SortColumn(0, false), S_OK);
    // A plain text order would put "item10" before "item9"; the snap-in's comparison compares
    // digits by value.
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"alpha", "Beta", "item9", "item10"}))
        << "the snap-in compares digits by value";
    ASSERT_EQ(view.ClickColumn(1, true), S_OK);
    // Sorted ascending by length with ties broken by name, the order is Beta 4, alpha 5, item9 5,
    // item10 6. The descending sort reverses that whole list.
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"item10", "item9", "alpha", "Beta"}))
        << "equal lengths fall back to the name order, reversed as a whole";
    // There is no column 5 in a two-column list.
    EXPECT_EQ(view.SortColumn(5, false), E_INVALIDARG);

    ASSERT_EQ(view.Select(sampleRoot), S_OK);
    // The root's view asks for lexical sorting, so the descending sort gives plain reverse text
    // order.
    EXPECT_TRUE(view.ViewOptions() & MMC_VIEW_OPTIONS_LEXICAL_SORT);
    ASSERT_EQ(view.SortColumn(0, true), S_OK);
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"Page", "Notes", "Items"}));
}

TEST_F(SampleConsole, MenusKeepTheSnapinsInsertionPointsAndRunItsCommands) {
    auto& view = console->View();
    ASSERT_EQ(view.Select(AddSampleOnce()), S_OK);
    auto menu = view.ContextMenu();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].name, "Say &Hello");
    EXPECT_EQ(menu[0].insertionPoint, CCM_INSERTIONPOINTID_PRIMARY_TOP);
    EXPECT_EQ(menu[0].statusText, "Says hello.");
    EXPECT_EQ(menu[1].insertionPoint, CCM_INSERTIONPOINTID_PRIMARY_NEW);
    EXPECT_EQ(menu[2].insertionPoint, CCM_INSERTIONPOINTID_PRIMARY_TASK);
    EXPECT_TRUE(menu[3].specialFlags & CCM_SPECIAL_SEPARATOR);
    EXPECT_TRUE(menu[4].flags & MF_GRAYED);

    // The disabled entry cannot be run, and nothing is presented.
    EXPECT_EQ(view.InvokeCommand(sample::kCommandDisabled), E_ACCESSDENIED);
    EXPECT_EQ(presenter.count(), 0u);
    ASSERT_EQ(view.InvokeMenuEntry(menu[0]), S_OK);
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().text, "Hello from the sample snap-in.");
    EXPECT_EQ(presenter.last().caption, "Sample");
    // An id the menu never offered is refused.
    EXPECT_EQ(view.InvokeCommand(4242), E_INVALIDARG);

    SelectItems(view);
    // Selecting a row replaces the scope item's menu with the row's single default entry.
    ASSERT_EQ(view.SelectRow(RowNamed(view, "alpha")), S_OK);
    menu = view.ContextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].name, "&Open");
    EXPECT_TRUE(menu[0].specialFlags & CCM_SPECIAL_DEFAULT_ITEM);
    ASSERT_EQ(view.InvokeMenuEntry(menu[0]), S_OK);
    EXPECT_EQ(view.StatusText(), "Opened alpha");
}

TEST_F(SampleConsole, ChangesReachEveryViewShowingTheList) {
    auto& first = console->View();
    SelectItems(first);
    auto& second = console->View(console->CreateView());
    // The second view is opened on the same scope item as the first.
    ASSERT_EQ(second.Select(first.Selected()), S_OK);

    ASSERT_EQ(first.InvokeCommand(sample::kCommandAddItem), S_OK);
    EXPECT_EQ(first.Rows().size(), 5u);
    // The command ran in the first view, yet the second view's list also grows from 4 rows to 5.
    EXPECT_EQ(second.Rows().size(), 5u) << "UpdateAllViews reaches the other view";

    ASSERT_EQ(second.SelectRow(RowNamed(second, "Beta")), S_OK);
    ASSERT_EQ(second.Delete(), S_OK);
    EXPECT_EQ(RowNamed(first, "Beta"), 0) << "a row deleted in one view goes from every view";
    EXPECT_EQ(console->CloseView(second.id()), S_OK);
    // Closing the only remaining view is refused.
    EXPECT_EQ(console->CloseView(first.id()), E_INVALIDARG) << "the last view stays";
}

TEST_F(SampleConsole, ToolbarsFollowTheSelectionAndRunCommands) {
    auto& view = console->View();
    ASSERT_EQ(view.Select(AddSampleOnce()), S_OK);
    auto toolbars = view.Toolbars();
    ASSERT_EQ(toolbars.size(), 1u);
    // Three buttons, with the separator at index 1; the toolbar's image list holds two images.
    ASSERT_EQ(toolbars[0].buttons.size(), 3u);
    EXPECT_EQ(toolbars[0].buttons[0].commandId, sample::kCommandHello);
    EXPECT_EQ(toolbars[0].buttons[0].tooltip, "Say hello");
    EXPECT_TRUE(toolbars[0].buttons[0].state & TBSTATE_ENABLED);
    EXPECT_EQ(toolbars[0].buttons[1].type, TBSTYLE_SEP);
    EXPECT_EQ(toolbars[0].images.size(), 2u);

    ASSERT_EQ(view.ClickToolbarButton(sample::kCommandAddItem), S_OK);
    SelectItems(view);
    // The sample root was selected when the button was clicked, and the new row shows up in Items.
    EXPECT_EQ(view.Rows().size(), 5u) << "the button ran the same command as the menu";
    EXPECT_EQ(view.Toolbars().size(), 1u) << "the toolbar is built once per view and attached again";

    ASSERT_EQ(view.Select(Child(sampleRoot, "Notes")), S_OK);
    EXPECT_TRUE(view.Toolbars().empty()) << "toolbars are detached when the selection changes";
    // With the toolbar detached, its command can no longer be clicked.
    EXPECT_EQ(view.ClickToolbarButton(sample::kCommandHello), E_INVALIDARG);
}

TEST_F(SampleConsole, VerbsRenameDeleteAndRefreshTheCurrentItem) {
    auto& view = console->View();
    SelectItems(view);
    EXPECT_TRUE(view.VerbEnabled(MMC_VERB_REFRESH));
    // On the Items scope item delete is disabled, and calling Delete anyway is refused with
    // E_ACCESSDENIED.
    EXPECT_FALSE(view.VerbEnabled(MMC_VERB_DELETE));
    EXPECT_EQ(view.Delete(), E_ACCESSDENIED);

    ASSERT_EQ(view.SelectRow(RowNamed(view, "Beta")), S_OK);
    EXPECT_TRUE(view.VerbEnabled(MMC_VERB_DELETE));
    EXPECT_TRUE(view.VerbEnabled(MMC_VERB_RENAME));
    // The refusal comes back as S_FALSE, and the row keeps its old name.
    EXPECT_EQ(view.Rename("alpha"), S_FALSE) << "the snap-in refuses a duplicate name";
    EXPECT_NE(RowNamed(view, "Beta"), 0);
    EXPECT_EQ(view.Rename("Gamma"), S_OK);
    EXPECT_EQ(RowNamed(view, "Beta"), 0);
    EXPECT_NE(RowNamed(view, "Gamma"), 0);
    // A successful rename marks the document as changed.
    EXPECT_TRUE(console->IsDirty());

    ASSERT_EQ(view.Delete(), S_OK);
    // The remaining rows keep their original order: alpha, item10, item9.
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"alpha", "item10", "item9"}));
    EXPECT_FALSE(view.Current().row) << "the deleted row is no longer the current item";

    ASSERT_EQ(view.FocusScopePane(), S_OK);
    ASSERT_EQ(view.Refresh(), S_OK);
    ASSERT_GE(view.StatusHistory().size(), 2u);
    // "Refreshing..." is shown during the refresh and cleared afterwards, so it is the
    // second-to-last status entry and the final text is empty.
    EXPECT_EQ(view.StatusHistory()[view.StatusHistory().size() - 2], "Refreshing...");
    EXPECT_EQ(view.StatusText(), "");
}

TEST_F(SampleConsole, ShowsMessageAndHtmlViews) {
    auto& view = console->View();
    const HSCOPEITEM top = AddSampleOnce();
    ASSERT_EQ(view.Select(Child(top, "Notes")), S_OK);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::Message);
    EXPECT_EQ(view.Message().title, "Notes");
    EXPECT_EQ(view.Message().body, "The sample snap-in keeps no notes.");
    EXPECT_EQ(view.Message().icon, Icon_Information);
    EXPECT_TRUE(view.Columns().empty());

    ASSERT_EQ(view.Select(Child(top, "Page")), S_OK);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::Html);
    EXPECT_EQ(view.Html().title, "loaded");
    // The status text comes from the snap-in reacting to the page's title change.
    EXPECT_EQ(view.StatusText(), "Page loaded") << "the title change reached the snap-in";
    bool cancelled = false;
    ASSERT_EQ(view.ClickLink("sample://Ping/", &cancelled), S_OK);
    // The snap-in handles its own sample: link and cancels the navigation; the handling counts
    // pings.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(view.StatusText(), "Pinged 1");
    ASSERT_EQ(view.ClickLink("https://example.invalid/help", &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    // A link the snap-in lets through is recorded as external instead of being followed, so the
    // page stays.
    EXPECT_EQ(view.ExternalLinks(), std::vector<std::string>{"https://example.invalid/help"});
    EXPECT_EQ(view.Html().title, "loaded") << "the page stays";

    SelectItems(view);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::List);
    // Clicking a link is rejected when the view is not an HTML view.
    EXPECT_EQ(view.ClickLink("sample://Ping/"), E_UNEXPECTED);
}

TEST_F(SampleConsole, SavesAndReopensConsoleDocuments) {
    auto& view = console->View();
    ASSERT_EQ(view.Select(AddSampleOnce()), S_OK);
    ASSERT_EQ(view.InvokeCommand(sample::kCommandAddItem), S_OK);
    HSCOPEITEM parent = 0;
    // A parent node is added on top of the snap-in change; both should be saved.
    ASSERT_EQ(console->AddParentNode(platform::kComputerManagementNodeType, "SRV9", &parent), S_OK);
    EXPECT_TRUE(console->IsDirty());

    const std::string path = (root.path() / "sample.tsc").string();
    std::string error;
    ASSERT_EQ(console->SaveFile(path, error), S_OK) << error;
    // A successful save clears the changed mark.
    EXPECT_FALSE(console->IsDirty());

    console->NewDocument();
    EXPECT_TRUE(console->Children(console->RootItem()).empty());
    // Emptying the document moves every view's selection back to the console root.
    EXPECT_EQ(view.Selected(), console->RootItem());

    std::vector<std::string> problems;
    ASSERT_EQ(console->OpenFile(path, problems, error), S_OK) << error;
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(console->IsDirty());
    auto children = console->Children(console->RootItem());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(console->ScopeItem(children[0])->name, "Sample Root (Local)");
    EXPECT_EQ(console->ScopeItem(children[1])->name, "Computer Management (SRV9)");
    // The old handle did not survive NewDocument, so the cached root is replaced by the reopened
    // one.
    sampleRoot = children[0];
    SelectItems(view);
    // The 5 rows include the item added before saving, so the snap-in's saved stream was reloaded.
    EXPECT_EQ(view.Rows().size(), 5u) << "the snap-in's stream came back";

    ASSERT_EQ(console->SaveFile((root.path() / "missing" / "x.tsc").string(), error), E_FAIL);
    // The save fails, but there was nothing unsaved, so the document stays clean.
    EXPECT_FALSE(console->IsDirty()) << "nothing changed since the last successful save";
    ASSERT_EQ(view.InvokeCommand(sample::kCommandAddItem), S_OK);
    ASSERT_EQ(console->SaveFile((root.path() / "missing" / "x.tsc").string(), error), E_FAIL);
    // Once a change has been made, a failed save leaves it marked as unsaved.
    EXPECT_TRUE(console->IsDirty()) << "a failed save keeps the changed mark";

    ASSERT_EQ(console->OpenFile((root.path() / "absent.tsc").string(), problems, error), E_FAIL);
    // The open fails, and the two children from the earlier open are kept.
    EXPECT_EQ(console->Children(console->RootItem()).size(), 2u) << "a failed open keeps the document";
}

TEST_F(SampleConsole, KeepsTheStreamsOfSnapinsThatCannotBeLoaded) {
    platform::ConsoleDocument document;
    platform::ConsoleDocumentItem lost;
    lost.clsid = platform::MakeGuid("11111111-2222-3333-4444-555555555555");
    lost.name = "Lost";
    lost.hasStream = true;
    lost.stream = {1, 2, 3};
    platform::ConsoleDocumentItem broken;
    broken.clsid = sample::kSnapinClsid;
    broken.name = "Sample Snap-in";
    broken.hasStream = true;
    broken.stream = {7, 0, 0, 0};
    document.items = {lost, broken};

    std::vector<std::string> problems;
    // Partial success is reported with S_FALSE and one problem per item, in document order.
    EXPECT_EQ(console->OpenDocument(document, problems), S_FALSE);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("not registered"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("could not load its settings"), std::string::npos) << problems[1];
    auto children = console->Children(console->RootItem());
    ASSERT_EQ(children.size(), 2u);
    // Each item that could not be loaded gets a placeholder: the unknown class shows its saved
    // name marked "(unavailable)", and the sample whose stream it could not load becomes an
    // Unavailable item.
    EXPECT_EQ(console->ScopeItem(children[0])->name, "Lost (unavailable)");
    EXPECT_EQ(console->ScopeItem(children[1])->kind, platform::ScopeItemKind::Unavailable);

    platform::ConsoleDocument saved;
    std::string error;
    ASSERT_EQ(console->SaveDocument(saved, true, error), S_OK);
    ASSERT_EQ(saved.items.size(), 2u);
    EXPECT_EQ(saved.items[0].stream, lost.stream);
    // The placeholders hand back their original streams byte for byte, so saving does not lose
    // settings the console could not load.
    EXPECT_EQ(saved.items[1].stream, broken.stream);
    EXPECT_EQ(saved.items[1].clsid, sample::kSnapinClsid);
}

TEST_F(SampleConsole, ExtensionsAppearUnderTheirParentNodeType) {
    HSCOPEITEM parent = 0;
    ASSERT_EQ(console->AddParentNode(platform::kComputerManagementNodeType, "SRV9", &parent), S_OK);
    // A computer name containing a line break is refused.
    EXPECT_EQ(console->AddParentNode(platform::kComputerManagementNodeType, "bad\nname"), E_INVALIDARG);
    // The extension is registered for this node type and appears as a child, named with the
    // parent's computer.
    const HSCOPEITEM extension = Child(parent, "Sample Extension (SRV9)");
    EXPECT_TRUE(console->Problems().empty());

    auto& view = console->View();
    ASSERT_EQ(view.Select(parent), S_OK);
    // The parent node's list has three columns: name, type and description of each extension.
    ASSERT_EQ(view.Columns().size(), 3u);
    auto rows = view.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].texts, (std::vector<std::string>{"Sample Extension (SRV9)", "Extension Snap-in",
                                                       "The sample snap-in as an extension."}));

    EXPECT_NE(Child(extension, "Items"), 0) << "the extension's own nodes expand as usual";
    ASSERT_EQ(view.Select(extension), S_OK);
    EXPECT_EQ(view.Toolbars().size(), 1u);
}

TEST_F(SampleConsole, TheComputerSwitchReachesTheSnapin) {
    // The switch is set only around AddSample and reset right after, so other tests see the
    // process's own arguments.
    platform::SetConsoleArguments({"tessaro-console", "/computer=SRV7"});
    const HSCOPEITEM item = AddSample();
    platform::SetConsoleArguments({});
    EXPECT_EQ(console->ScopeItem(item)->name, "Sample Root (SRV7)");
}

TEST_F(SampleConsole, RemovingASnapinReleasesEverythingItHandedOut) {
    auto& view = console->View();
    const HSCOPEITEM items = SelectItems(view);
    ASSERT_EQ(view.SelectRow(view.Rows()[0].id), S_OK);
    // A second view showing the Page node adds an HTML view and its sink to the objects the
    // snap-in handed out.
    console->View(console->CreateView()).Select(Child(sampleRoot, "Page"));

    std::string error;
    // The same module is loaded again here only to call its DllCanUnloadNow.
    auto module = platform::ComModule::Load(SAMPLE_SNAPIN_MODULE, error);
    ASSERT_TRUE(module) << error;
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(module->Symbol("DllCanUnloadNow"));
    ASSERT_TRUE(canUnload);
    // While the console holds the snap-in's objects, the module reports that it cannot be
    // unloaded.
    EXPECT_EQ(canUnload(), S_FALSE);

    ASSERT_EQ(console->RemoveItem(sampleRoot), S_OK);
    EXPECT_FALSE(console->Exists(items));
    // Removing the snap-in takes away the selected items, and the selection moves back to the
    // console root.
    EXPECT_EQ(view.Selected(), console->RootItem());
    EXPECT_TRUE(view.Rows().empty());
    EXPECT_EQ(canUnload(), S_OK) << "components, data objects, toolbars and view sinks were all released";
    // The console root itself cannot be removed.
    EXPECT_EQ(console->RemoveItem(console->RootItem()), E_INVALIDARG);
}
