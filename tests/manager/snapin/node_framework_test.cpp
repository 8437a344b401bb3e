/*
 * Exercises the snap-in node framework through a headless console. It covers context menus and
 * toolbars built from resources, list views and their sorting, and the message view shown after a
 * failed listing. It also covers node data object formats, cookie checks on the component
 * interfaces, HTML view events and the node image lists. The fixture registers the test snap-in in
 * a memory catalog, adds it, expands its top node and finds the Items and People children. Tests
 * then act on the headless view and check what the test nodes recorded.
 */
#include "manager/snapin/node_data_object.h"
#include "manager/snapin/node_images.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/headless_console.h"
#include "tests/manager/snapin/framework_nodes.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

using namespace framework_test;
using platform::ComPtr;
using platform::HeadlessConsole;
using platform::HeadlessView;

namespace {

class NodeFramework : public ::testing::Test {
protected:
    void SetUp() override {
        // The console gets the catalog's address before the class is added to it. The catalog
        // member is declared before the console, so the console is destroyed first.
        console = std::make_unique<HeadlessConsole>(&catalog);
        catalog.Add({CLSID_MMCStandaloneData, "Tessaro Server Manager", CLSID_MMCExtensionAbout, true});
        console->RegisterClass(CLSID_MMCStandaloneData, SnapinFactory(CLSID_MMCStandaloneData));
        ASSERT_EQ(console->AddSnapin(CLSID_MMCStandaloneData, &top), S_OK);
        ASSERT_EQ(console->Expand(top), S_OK);
        // tree.root is read only after AddSnapin and Expand; the ASSERT below checks that it is
        // set by then.
        root = tree.root;
        items = console->FindChild(top, "Items");
        people = console->FindChild(top, "People");
        ASSERT_TRUE(root && items && people);
    }

    // Collects the column 0 text of each row in display order, so a sort result can be compared as
    // a list of names.
    std::vector<std::string> Names(HeadlessView& view) {
        std::vector<std::string> names;
        for (auto& row : view.Rows()) names.push_back(row.texts.at(0));
        return names;
    }

    testing_support::TempRoot tempRoot;
    platform::RecordingPresenter presenter;
    platform::MemorySnapinCatalog catalog;
    TestTree tree;
    std::unique_ptr<HeadlessConsole> console;
    HSCOPEITEM top = 0, items = 0, people = 0;
    TestRoot* root = nullptr;
};

// Context menu callback that records each added item's name (empty when strName is null), command
// id and insertion point. It accepts every item.
struct RecordingMenu final : platform::ComObject<IContextMenuCallback> {
    HRESULT AddItem(const CONTEXTMENUITEM* item) override {
        entries.push_back({item->strName ? item->strName : "", item->lCommandID, item->lInsertionPointID});
        return S_OK;
    }
    struct Entry {
        std::string name;
        std::int32_t command;
        std::uint32_t point;
    };
    std::vector<Entry> entries;
};

TEST_F(NodeFramework, ContextMenusFollowTheResourceAndTheNodesMenuState) {
    HeadlessView& view = console->View();
    ASSERT_EQ(view.Select(top), S_OK);
    // The top node's context menu, in the order the console received the items.
    const auto menu = view.ContextMenu();
    // Expected rows follow the menu resource pop-up by pop-up: TOP entries first, then NEW, TASK
    // and VIEW. Only the first item is the default, and only the grayed one carries MF_GRAYED.
    struct Expected {
        std::string name;
        std::int32_t command;
        std::uint32_t point;
        std::uint32_t flags;
        std::uint32_t special;
        std::string status;
    } expected[] = {
        {"&First", kCmdFirst, CCM_INSERTIONPOINTID_PRIMARY_TOP, 0, CCM_SPECIAL_DEFAULT_ITEM, "Starts Tessaro Server."},
        {"", 0, CCM_INSERTIONPOINTID_PRIMARY_TOP, 0, CCM_SPECIAL_SEPARATOR, ""},
        // The hidden item is left out; the separator before it stays.
        {"Grayed", kCmdGrayed, CCM_INSERTIONPOINTID_PRIMARY_TOP, MF_GRAYED, 0, "Restarts Tessaro Server."},
        {"&New thing", kCmdNew, CCM_INSERTIONPOINTID_PRIMARY_NEW, 0, 0, ""},
        {"&Task", kCmdTask, CCM_INSERTIONPOINTID_PRIMARY_TASK, 0, 0, "Start a new instance of command interpreter."},
        {"Failing", kCmdFailing, CCM_INSERTIONPOINTID_PRIMARY_TASK, 0, 0, ""},
        {"&View", kCmdView, CCM_INSERTIONPOINTID_PRIMARY_VIEW, 0, 0, ""},
    };
    ASSERT_EQ(menu.size(), std::size(expected));
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].name, expected[i].name) << i;
        EXPECT_EQ(menu[i].commandId, expected[i].command) << i;
        EXPECT_EQ(menu[i].insertionPoint, expected[i].point) << i;
        EXPECT_EQ(menu[i].flags, expected[i].flags) << i;
        EXPECT_EQ(menu[i].specialFlags, expected[i].special) << i;
        EXPECT_EQ(menu[i].statusText, expected[i].status) << i;
    }

    // Invoking a menu command reaches the node, which records the id in root->commands.
    EXPECT_EQ(view.InvokeCommand(kCmdTask), S_OK);
    EXPECT_EQ(root->commands, std::vector<std::int32_t>{kCmdTask});
    // A failing command is shown to the user and answers E_FAIL.
    EXPECT_EQ(view.InvokeCommand(kCmdFailing), E_FAIL);
    // Exactly one message was presented, carrying the generic failure text.
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().text, "The command failed.");
}

TEST_F(NodeFramework, OnlyTheAllowedPopupsAreAdded) {
    struct Case {
        std::uint32_t allowed;
        std::vector<std::int32_t> commands;
    } cases[] = {
        {CCM_INSERTIONALLOWED_TASK, {kCmdTask, kCmdFailing}},
        {CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_VIEW, {kCmdNew, kCmdView}},
        {0, {}},
    };
    // Each case passes its own copy of the allowed mask. Pop-ups whose insertion is not allowed
    // contribute nothing, and a zero mask yields no items while still answering S_OK.
    for (const auto& c : cases) {
        auto callback = platform::MakeObject<RecordingMenu>();
        std::uint32_t allowed = c.allowed;
        ASSERT_EQ(root->AddMenuItems(callback.get(), &allowed, CCT_SCOPE), S_OK);
        std::vector<std::int32_t> commands;
        for (auto& entry : callback->entries) commands.push_back(entry.command);
        EXPECT_EQ(commands, c.commands) << c.allowed;
    }
}

TEST_F(NodeFramework, MenuTextsAreCutAt128Characters) {
    // Registers an extra menu 9002 whose only item text is 200 characters long, for a local node
    // type that reports that menu id.
    manager_resources::MenuResource menu{9002, {{"TOP", {{false, 40010, std::string(200, 'x')}}}}};
    manager_resources::AddMenus({menu});
    struct LongMenuNode final : CBaseNodeItem {
        GUID GetNodeType() const override { return kJobNodeType; }
        std::uint32_t GetMenuId() const override { return 9002; }
    } node;
    auto callback = platform::MakeObject<RecordingMenu>();
    std::uint32_t allowed = CCM_INSERTIONALLOWED_TOP;
    ASSERT_EQ(node.AddMenuItems(callback.get(), &allowed, CCT_SCOPE), S_OK);
    ASSERT_EQ(callback->entries.size(), 1u);
    // Text longer than 128 characters is cut, not refused: 200 x's come back as 128.
    EXPECT_EQ(callback->entries[0].name, std::string(128, 'x'));
}

TEST_F(NodeFramework, ToolbarsAreBuiltOncePerViewAndRunTheMenuCommands) {
    HeadlessView& first = console->View();
    ASSERT_EQ(first.Select(top), S_OK);
    const auto toolbars = first.Toolbars();
    // The toolbar with one button comes first, then the three-button toolbar 211 that is fetched
    // below.
    ASSERT_EQ(toolbars.size(), 2u);
    std::vector<std::vector<int>> commands;
    for (auto& toolbar : toolbars) {
        commands.emplace_back();
        for (auto& button : toolbar.buttons) commands.back().push_back(button.commandId);
    }
    EXPECT_EQ(commands, (std::vector<std::vector<int>>{{32796}, {32786, 32788, 32789}}));
    // The first button's tooltip matches the status text of the &First menu item, which has the
    // same command id, 32786.
    EXPECT_EQ(toolbars[1].buttons[0].tooltip, "Starts Tessaro Server.");
    EXPECT_TRUE(toolbars[1].buttons[0].state & TBSTATE_ENABLED);
    EXPECT_FALSE(toolbars[1].buttons[1].state & TBSTATE_ENABLED); // UpdateToolbarButton says no
    // One image per button.
    EXPECT_EQ(toolbars[1].images.size(), 3u);

    // root->lastComponent is taken as this view's component. GetToolbar on it must hand back the
    // same object after the selection moves away and back.
    CMMCComponent* firstComponent = root->lastComponent;
    ASSERT_TRUE(firstComponent);
    ComPtr<IToolbar> built;
    ASSERT_EQ(firstComponent->GetToolbar(211, built.put()), S_OK);
    ASSERT_EQ(first.Select(items), S_OK);
    ASSERT_EQ(first.Select(top), S_OK);
    ComPtr<IToolbar> again;
    ASSERT_EQ(firstComponent->GetToolbar(211, again.put()), S_OK);
    EXPECT_EQ(again.get(), built.get());
    // An unknown toolbar id answers S_FALSE and leaves the out pointer null.
    EXPECT_EQ(firstComponent->GetToolbar(999, again.put()), S_FALSE);
    EXPECT_FALSE(again);

    // A second view builds its own.
    HeadlessView& second = console->View(console->CreateView());
    ASSERT_EQ(second.Select(top), S_OK);
    // The new view has its own component, and that component's toolbar 211 is a different object.
    ASSERT_NE(root->lastComponent, firstComponent);
    ComPtr<IToolbar> other;
    ASSERT_EQ(root->lastComponent->GetToolbar(211, other.put()), S_OK);
    EXPECT_NE(other.get(), built.get());
    EXPECT_EQ(second.Toolbars().size(), 2u);

    // A button runs the command of the menu item with its id; a disabled one cannot be clicked.
    EXPECT_EQ(second.ClickToolbarButton(32786), S_OK);
    EXPECT_EQ(second.InvokeCommand(kCmdFirst), S_OK);
    // The toolbar click and the menu command reach the node with the same id, so kCmdFirst is
    // 32786 here.
    EXPECT_EQ(root->commands, (std::vector<std::int32_t>{32786, 32786}));
    // A disabled button is refused with E_INVALIDARG.
    EXPECT_EQ(second.ClickToolbarButton(32788), E_INVALIDARG);
}

TEST_F(NodeFramework, AToolbarWithoutResourceIsLeftOut) {
    // Toolbar 999 has no resource and is skipped; 283 still produces its two buttons.
    root->toolbarIds = {999, 283};
    HeadlessView& view = console->View();
    ASSERT_EQ(view.Select(top), S_OK);
    const auto toolbars = view.Toolbars();
    ASSERT_EQ(toolbars.size(), 1u);
    ASSERT_EQ(toolbars[0].buttons.size(), 2u);
    EXPECT_EQ(toolbars[0].buttons[1].commandId, 32816);
}

TEST_F(NodeFramework, ListsShowTheirColumnsAndSortByTheirOwnOrLexically) {
    HeadlessView& view = console->View();
    ASSERT_EQ(view.Select(items), S_OK);
    // Items shows a list without view options, so the node orders its rows itself.
    ASSERT_EQ(view.Kind(), platform::ResultViewKind::List);
    EXPECT_EQ(view.ViewOptions(), MMC_VIEW_OPTIONS_NONE);
    std::vector<std::pair<std::string, int>> columns;
    for (auto& column : view.Columns()) columns.emplace_back(column.title, column.width);
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, int>>{{"Name", 200}, {"Revisions", 100}, {"Type", 120}}));
    ASSERT_EQ(view.SortColumn(0, false), S_OK);
    // This is not byte order: a plain string comparison would put "repo10" before "repo9".
    EXPECT_EQ(Names(view), (std::vector<std::string>{"Repo1", "repo9", "repo10"}));
    ASSERT_EQ(view.SortColumn(1, true), S_OK);
    // Column 1 descending gives a different order, also produced by the node's own comparison.
    EXPECT_EQ(Names(view), (std::vector<std::string>{"repo10", "repo9", "Repo1"}));

    ASSERT_EQ(view.Select(people), S_OK);
    // People asks for lexical sorting, so the console sorts its single column, putting adam before
    // zoe.
    EXPECT_EQ(view.ViewOptions(), MMC_VIEW_OPTIONS_LEXICAL_SORT);
    ASSERT_EQ(view.Columns().size(), 1u);
    ASSERT_EQ(view.SortColumn(0, false), S_OK);
    EXPECT_EQ(Names(view), (std::vector<std::string>{"adam", "zoe"}));
    // The component sorts only for a node that orders its rows itself.
    auto component = platform::MakeObject<CMMCComponent>(nullptr);
    RDITEMHDR a, b;
    RDCOMPARE compare;
    compare.prdch1 = &a;
    compare.prdch2 = &b;
    int result = 0;
    EXPECT_EQ(component->Compare(&compare, &result), E_INVALIDARG);
}

TEST_F(NodeFramework, AFailedListingShowsTheMessageViewUntilARefreshSucceeds) {
    HeadlessView& view = console->View();
    // The Items listing fails before the first selection, so the view opens on the message view
    // with the node's error title, body and icon and no columns.
    root->items.failing = true;
    ASSERT_EQ(view.Select(items), S_OK);
    ASSERT_EQ(view.Kind(), platform::ResultViewKind::Message);
    EXPECT_EQ(view.Message().title, "Unable to access repositories");
    EXPECT_EQ(view.Message().body, "The server does not answer.");
    EXPECT_EQ(view.Message().icon, Icon_Error);
    EXPECT_TRUE(view.Columns().empty());
    // Refresh stays enabled on the message view so a retry is possible.
    EXPECT_TRUE(view.VerbEnabled(MMC_VERB_REFRESH));

    // Still failing: the failure is shown and the status text is cleared again.
    EXPECT_EQ(view.Refresh(), E_FAIL);
    EXPECT_EQ(presenter.count(), 1u);
    EXPECT_EQ(view.StatusText(), "");
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::Message);

    root->items.failing = false;
    // Only the status texts set by this refresh are compared: "Refreshing..." while it runs, then
    // empty.
    const std::size_t before = view.StatusHistory().size();
    EXPECT_EQ(view.Refresh(), S_OK);
    const auto& history = view.StatusHistory();
    EXPECT_EQ(std::vector<std::string>(history.begin() + before, history.end()),
              (std::vector<std::string>{"Refreshing...", ""}));
    // On success the message view is replaced by the list, with its three columns and three rows.
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::List);
    EXPECT_EQ(view.Columns().size(), 3u);
    EXPECT_EQ(view.Rows().size(), 3u);
}

TEST_F(NodeFramework, DataObjectsCarryTheNodesIdentity) {
    const ClipboardFormats& formats = GetClipboardFormats();
    ComPtr<IDataObject> object;
    // The scope data object carries the node type as a GUID and as braced text, the display name,
    // the snap-in class id and the preloads bytes. Any other format is refused with
    // DV_E_CLIPFORMAT.
    ASSERT_EQ(root->GetDataObject(object.put(), CCT_SCOPE), S_OK);
    GUID guid;
    EXPECT_EQ(platform::ReadDataGuid(object.get(), formats.nodeType, guid), S_OK);
    EXPECT_EQ(guid, kRootNodeType);
    std::string text;
    EXPECT_EQ(platform::ReadDataString(object.get(), formats.nodeTypeText, text), S_OK);
    EXPECT_EQ(text, "{131B7A14-B8F8-43B3-BC0F-D405DFF046E3}");
    EXPECT_EQ(platform::ReadDataString(object.get(), formats.displayName, text), S_OK);
    EXPECT_EQ(text, "Test Root");
    EXPECT_EQ(platform::ReadDataGuid(object.get(), formats.snapinClassId, guid), S_OK);
    EXPECT_EQ(guid, CLSID_MMCStandaloneData);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::ReadData(object.get(), formats.preloads, bytes), S_OK);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(platform::ReadData(object.get(), platform::RegisterClipboardFormat("SOMETHING_ELSE"), bytes),
              DV_E_CLIPFORMAT);
    CBaseNodeItem* node = nullptr;
    DATA_OBJECT_TYPES type = CCT_UNINITIALIZED;
    // ReadNodeDataObject recovers the node pointer and the data object type the object was made
    // with.
    ASSERT_TRUE(ReadNodeDataObject(object.get(), node, type));
    EXPECT_EQ(node, root);
    EXPECT_EQ(type, CCT_SCOPE);

    ComPtr<IDataObject> list;
    ASSERT_EQ(root->items.GetDataObject(list.put(), CCT_RESULT), S_OK);
    // A result-side data object does not offer the preloads format.
    EXPECT_EQ(platform::ReadData(list.get(), formats.preloads, bytes), DV_E_CLIPFORMAT);

    // Scope descriptions: nodes with scope children, and those whose content is a list only.
    EXPECT_EQ(root->GetScopeData()->mask, 0x2Eu);
    EXPECT_EQ(root->items.GetScopeData()->mask, 0x6Eu);
    EXPECT_EQ(root->items.GetScopeData()->cChildren, 0);
    EXPECT_EQ(root->GetResultData()->mask, 0x16u);

    // Cookies that name no node.
    ComPtr<IComponentData> data;
    ASSERT_EQ(SnapinFactory(CLSID_MMCStandaloneData)->CreateInstance(nullptr, IComponentData::iid, data.put_void()),
              S_OK);
    ComPtr<IComponent> component;
    ASSERT_EQ(data->CreateComponent(component.put()), S_OK);
    ComPtr<IDataObject> none;
    // A multi-select cookie and cookie 0 on the result side name no node and are refused with
    // E_UNEXPECTED.
    EXPECT_EQ(component->QueryDataObject(MMC_MULTI_SELECT_COOKIE, CCT_RESULT, none.put()), E_UNEXPECTED);
    EXPECT_EQ(component->QueryDataObject(0, CCT_RESULT, none.put()), E_UNEXPECTED);
    MMC_COOKIE stale = 0;
    {
        // The cookie of a node destroyed at the end of this block must no longer resolve, on the
        // result side or the scope side.
        RowNode gone("gone", 0);
        stale = gone.GetCookie();
    }
    EXPECT_EQ(component->QueryDataObject(stale, CCT_RESULT, none.put()), E_UNEXPECTED);
    EXPECT_EQ(data->QueryDataObject(stale, CCT_SCOPE, none.put()), E_UNEXPECTED);
    // On the scope side, cookie 0 stands for the root and is accepted.
    EXPECT_EQ(data->QueryDataObject(0, CCT_SCOPE, none.put()), S_OK);
    SCOPEDATAITEM item;
    item.mask = SDI_STR;
    item.lParam = stale;
    EXPECT_EQ(data->GetDisplayInfo(&item), E_UNEXPECTED);
    EXPECT_EQ(data->GetDisplayInfo(nullptr), E_POINTER);
    auto foreign = platform::MakeObject<platform::SimpleDataObject>();
    // A data object not made by this snap-in is refused by Notify.
    EXPECT_EQ(data->Notify(foreign.get(), MMCN_SHOW, 1, 0), E_UNEXPECTED);
    EXPECT_EQ(data->CompareObjects(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(data.As<IExtendPropertySheet>()->QueryPagesFor(nullptr), S_FALSE);
    // The component and the component data are destroyed explicitly before their pointers are
    // released.
    component->Destroy(0);
    data->Destroy();
}

TEST_F(NodeFramework, APageCountsAsLoadedByItsTitle) {
    ComPtr<IComponentData> data;
    ASSERT_EQ(SnapinFactory(CLSID_MMCStandaloneData)->CreateInstance(nullptr, IComponentData::iid, data.put_void()),
              S_OK);
    ComPtr<IComponent> component;
    ASSERT_EQ(data->CreateComponent(component.put()), S_OK);
    auto events = component.As<IHtmlViewEvents>();
    // ITessaroComponent reports which node the component shows. No node is shown until MMCN_SHOW
    // arrives with a nonzero argument.
    auto own = component.As<ITessaroComponent>();
    ASSERT_TRUE(events && own);
    CBaseNodeItem* shown = nullptr;
    EXPECT_EQ(own->GetShownNode(&shown), S_FALSE);

    ComPtr<IDataObject> rootObject;
    ASSERT_EQ(data->QueryDataObject(0, CCT_SCOPE, rootObject.put()), S_OK);
    ASSERT_EQ(component->Notify(rootObject.get(), MMCN_SHOW, 1, 0), S_OK);
    EXPECT_EQ(own->GetShownNode(&shown), S_OK);
    EXPECT_EQ(shown, tree.root);
    struct Case {
        const char* title;
        int loaded;
    } cases[] = {{"LOADED", 1}, {"unloaded", 1}, {"loading", 1}, {"", 1}, {"Loaded", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(events->TitleChange(c.title), S_OK);
        EXPECT_EQ(tree.root->pagesLoaded, c.loaded) << c.title;
    }
    struct Link {
        const char* url;
        bool cancelled;
        std::size_t shown; // failures shown so far
    } links[] = {{"https://example.invalid/", false, 0}, {"tessaro://Take/", true, 0}, {"tessaro://Fail/", true, 1}};
    for (const auto& link : links) {
        bool cancel = false;
        EXPECT_EQ(events->BeforeNavigate(link.url, &cancel), S_OK) << link.url;
        EXPECT_EQ(cancel, link.cancelled) << link.url;
        EXPECT_EQ(presenter.count(), link.shown) << link.url;
    }

    // MMCN_SHOW with 0 hides the node again, so GetShownNode reports none.
    ASSERT_EQ(component->Notify(rootObject.get(), MMCN_SHOW, 0, 0), S_OK);
    EXPECT_EQ(own->GetShownNode(&shown), S_FALSE);
    component->Destroy(0);
    data->Destroy();
}

TEST_F(NodeFramework, TheImageListsHoldTheNineteenPictures) {
    // Image indices map to icon ids: 0 and 1 share 202, 9 gives 210 but 10 jumps to 212, and 19,
    // past the last index, gives 0.
    EXPECT_EQ(NodeImageIcon(0), 202u);
    EXPECT_EQ(NodeImageIcon(1), 202u);
    EXPECT_EQ(NodeImageIcon(2), 203u);
    EXPECT_EQ(NodeImageIcon(9), 210u);
    EXPECT_EQ(NodeImageIcon(10), 212u);
    EXPECT_EQ(NodeImageIcon(18), 220u);
    EXPECT_EQ(NodeImageIcon(19), 0u);
    // Both the scope and the result image lists of the snap-in hold all 19 pictures, each with
    // non-empty image data.
    const int owner = console->OwnerOf(top);
    EXPECT_EQ(console->ScopeImages(owner).size(), 19u);
    ASSERT_EQ(console->View().Select(items), S_OK);
    const auto images = console->View().ResultImages(owner);
    ASSERT_EQ(images.size(), 19u);
    for (const auto& [index, image] : images) EXPECT_TRUE(image.data && !image.data->empty()) << index;
}

} // namespace
