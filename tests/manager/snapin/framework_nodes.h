/*
 * Supplies a small fake node tree and model for the snap-in framework's tests. TestTree installs
 * factories so the next component data builds a TestModel and a TestRoot, and keeps pointers to
 * both; its destructor puts empty factories back, so the TestTree must outlive the snap-ins it
 * sets up. TestRoot owns three ListNode children and inserts them into the scope pane on its first
 * expansion. Each node appends the commands, model-change slots, view changes and page loads that
 * reach it to public vectors and counters for the test to read. Its failing and throwOnChange
 * switches make a list's listing, refresh or change handling fail on purpose.
 */
#pragma once

// A small tree built on the node framework for the framework's tests: a root with a menu and
// toolbars, a custom-sorted list whose listing can fail, a lexically sorted list and a third
// list, each recording what reached it.

#include "manager/client/compare.h"
#include "manager/client/model.h"
#include "manager/resources/menu_resources.h"
#include "manager/snapin/base_node.h"
#include "manager/snapin/base_node_item.h"
#include "manager/snapin/class_factories.h"
#include "manager/snapin/mmc_component.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"

#include <memory>
#include <string>
#include <vector>

namespace framework_test {

// This id must match "MENU 9001" in AddTestMenu, and each command id below must match an ITEM line
// there.
inline constexpr std::uint32_t kTestMenu = 9001;
inline constexpr std::int32_t kCmdFirst = 32786;   // has a status text
inline constexpr std::int32_t kCmdHidden = 32788;
inline constexpr std::int32_t kCmdGrayed = 32789;
inline constexpr std::int32_t kCmdNew = 40001;     // no status text
inline constexpr std::int32_t kCmdTask = 32791;
inline constexpr std::int32_t kCmdView = 40002;
inline constexpr std::int32_t kCmdFailing = 40003;

/// TOP: first, separator, hidden, grayed; NEW: one; TASK: one and a failing one; VIEW: one.
inline void AddTestMenu() {
    using namespace manager_resources;
    std::vector<MenuResource> menus;
    std::string error;
    const bool parsed = ParseMenus("MENU 9001\n"
                                   "POPUP TOP\nITEM 32786 &First\nSEPARATOR\nITEM 32788 Hidden\nITEM 32789 Grayed\n"
                                   "POPUP NEW\nITEM 40001 &New thing\n"
                                   "POPUP TASK\nITEM 32791 &Task\nITEM 40003 Failing\n"
                                   "POPUP VIEW\nITEM 40002 &View\n",
                                   menus, error);
    // The menus are registered only when the text parses; the error string is not read.
    if (parsed) AddMenus(std::move(menus));
}

/// A row of a list.
class RowNode final : public CBaseNodeItem {
public:
    RowNode(std::string name, int number) : CBaseNodeItem(false), number_(number) {
        SetDisplayName(std::move(name));
        SetImage(kImageUser, kImageUser);
    }
    GUID GetNodeType() const override { return kUserNodeType; }
    // Column 1 shows the row's number; every other column falls back to the base item's text.
    std::string GetResultPaneColumnText(int column) override {
        return column == 1 ? std::to_string(number_) : CBaseNodeItem::GetResultPaneColumnText(column);
    }
    int number() const { return number_; }

private:
    int number_;
};

/// A list node whose rows are result items; records model changes.
class ListNode : public CBaseNodeItem, public IBaseNode {
public:
    ListNode(GUID type, std::string name, bool customSort, std::vector<ColumnSpec> columns)
        : CBaseNodeItem(false), type_(type), columns_(std::move(columns)) {
        SetDisplayName(std::move(name));
        SetImage(kImageAccountList, kImageAccountList);
        SetCustomSort(customSort);
    }

    // The list owns its rows, so the RESULTDATAITEM each row hands out stays valid while the list
    // lives.
    void AddRow(const std::string& name, int number) { rows_.push_back(std::make_unique<RowNode>(name, number)); }

    GUID GetNodeType() const override { return type_; }
    std::vector<ColumnSpec> GetColumns() const override { return columns_; }

    // When failing, the first show puts up a message instead of rows. Once a message title is set,
    // the rows are not inserted, and no rows are inserted without a console.
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) override {
        if (showing && failing && GetMessageTitle().empty()) {
            ShowMessage(context.console, "Unable to access repositories", "The server does not answer.");
            return S_OK;
        }
        CBaseNodeItem::OnShow(context, item, showing);
        if (!showing || !GetMessageTitle().empty() || !context.console) return S_OK;
        auto result = platform::ComPtr<IConsole2>(context.console).As<IResultData>();
        for (auto& row : rows_) {
            RESULTDATAITEM data = *row->GetResultData();
            result->InsertItem(&data);
        }
        return S_OK;
    }

    // The failing throw is raised inside WithRefreshStatus. When it is not failing, the message is
    // cleared, so re-selecting the scope item shows the rows again.
    HRESULT OnRefresh(const NodeContext& context) override {
        WithRefreshStatus(context.console, [&] {
            if (failing) throw SimpleException("The server does not answer.");
            ClearMessage();
        });
        context.console->SelectScopeItem(GetScopeItemHandle());
        return S_OK;
    }

    // Column 1 compares numbers: repo10 (3) against Repo1 (1) gives 2, so repo10 sorts after. Any
    // other column uses CompareLogical on the names. Non-row items or a null result give
    // E_INVALIDARG.
    HRESULT CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) override {
        auto* a = dynamic_cast<RowNode*>(first);
        auto* b = dynamic_cast<RowNode*>(second);
        if (!a || !b || !result) return E_INVALIDARG;
        if (column == 1) {
            *result = a->number() - b->number();
            return S_OK;
        }
        *result = CompareLogical(a->GetDisplayName(), b->GetDisplayName());
        return S_OK;
    }

    // The slot is recorded before the throw, so tests see the change even when handling it fails.
    void OnModelChange(const NodeContext&, const ModelChange& change) override {
        changes.push_back(change.slot);
        if (throwOnChange) throw SimpleException("The list cannot be read.");
    }

    bool failing = false;
    bool throwOnChange = false;
    std::vector<ModelEventSlot> changes;

private:
    GUID type_;
    std::vector<ColumnSpec> columns_;
    std::vector<std::unique_ptr<RowNode>> rows_;
};

/// The root: children Items (custom sort), People (lexical) and Teams.
class TestRoot final : public CBaseNodeItem, public IBaseNode {
public:
    // Items gets rows whose numeric order (Repo1, repo9, repo10) differs from a plain text order
    // of the names; People gets names in reverse alphabetical order; Teams has no rows.
    explicit TestRoot(CModel& model)
        : model(model),
          items(kRepositoriesNodeType, "Items", true, {{"Name", 200}, {"Revisions", 100}, {"Type", 120}}),
          people(kUsersNodeType, "People", false, {{"Name", 200}}),
          teams(kGroupsNodeType, "Teams", false, {{"Name", 200}}) {
        SetDisplayName("Test Root");
        SetImage(kImageRoot, kImageRoot);
        for (auto [name, number] : {std::pair{"repo10", 3}, {"Repo1", 1}, {"repo9", 2}}) items.AddRow(name, number);
        for (auto [name, number] : {std::pair{"zoe", 1}, {"adam", 2}}) people.AddRow(name, number);
    }

    GUID GetNodeType() const override { return kRootNodeType; }
    std::uint32_t GetMenuId() const override { return kTestMenu; }
    std::vector<std::uint32_t> GetToolbarIds() const override { return toolbarIds; }
    std::int32_t GetDefaultCommand() override { return kCmdFirst; }
    std::optional<bool> GetPreloadFlag() override { return true; }

    // Flags are ORed into state, so bits already set are kept.
    void UpdateMenuState(std::int32_t command, std::string&, std::uint32_t& state) override {
        if (command == kCmdHidden) state |= kMenuHidden;
        if (command == kCmdGrayed) state |= MF_GRAYED;
    }
    // When asked about ENABLED, every command except kCmdHidden answers true; every other state
    // answers false.
    bool UpdateToolbarButton(std::int32_t command, MMC_BUTTON_STATE state) override {
        if (state == ENABLED) return command != kCmdHidden;
        return false;
    }

    // Children are inserted only on the first expansion; the flag stops a second expansion from
    // adding duplicate scope items, and collapsing is ignored.
    HRESULT OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) override {
        if (!expanding || expanded) return S_OK;
        expanded = true;
        for (CBaseNodeItem* child : {static_cast<CBaseNodeItem*>(&items), static_cast<CBaseNodeItem*>(&people),
                                     static_cast<CBaseNodeItem*>(&teams)})
            InsertScopeChild(context.console, *child, parent);
        return S_OK;
    }

    HRESULT OnSelect(const NodeContext& context, LPARAM selection) override {
        lastComponent = context.component;
        return CBaseNodeItem::OnSelect(context, selection);
    }

    // The command is recorded before kCmdFailing throws, so a failed command still appears in
    // commands.
    HRESULT Command(std::int32_t command, const NodeContext& context, DATA_OBJECT_TYPES) override {
        return Guarded(context.console, [&] {
            commands.push_back(command);
            if (command == kCmdFailing) throw SimpleException("The command failed.");
        });
    }

    HRESULT OnViewChange(const NodeContext&, LPARAM, LPARAM) override {
        ++viewChanges;
        return S_OK;
    }

    // Answers nullptr until the first expansion, since the children are not in the scope pane
    // before then.
    CBaseNodeItem* FindChildNode(const GUID& type) override {
        if (!expanded) return nullptr;
        if (type == kRepositoriesNodeType) return &items;
        if (type == kUsersNodeType) return &people;
        if (type == kGroupsNodeType) return &teams;
        return nullptr;
    }

    void OnModelChange(const NodeContext&, const ModelChange& change) override { changes.push_back(change.slot); }

    void OnPageLoaded(IHtmlView*) override { ++pagesLoaded; }
    bool OnBeforeNavigate(const std::string& url, IConsole2*) override {
        if (url == "tessaro://Fail/") throw SimpleException("The link failed.");
        return url == "tessaro://Take/";
    }

    CModel& model;
    std::vector<std::uint32_t> toolbarIds{216, 211};
    ListNode items;
    ListNode people;
    ListNode teams;
    bool expanded = false;
    std::vector<std::int32_t> commands;
    std::vector<ModelEventSlot> changes;
    int viewChanges = 0;
    int pagesLoaded = 0;
    CMMCComponent* lastComponent = nullptr;
};

/// A model whose events tests can raise.
class TestModel final : public CModel {
public:
    template <class Event>
    void Raise(Event&& event) {
        // Forwards the event to CModel's Notify, so tests can raise model changes without a
        // server.
        Notify(std::forward<Event>(event));
    }
};

/// Makes the component data of the next snap-ins use TestRoot and TestModel; remembers the
/// last component data and root made. Restores the defaults when it dies.
class TestTree {
public:
    TestTree() {
        AddTestMenu();
        CMMCComponentData::SetModelFactory([] { return std::make_unique<TestModel>(); });
        // The cast relies on the model passed in being the one made by the model factory above.
        CMMCComponentData::SetRootFactory([this](CModel& model, bool) {
            auto made = std::make_unique<TestRoot>(model);
            root = made.get();
            this->model = static_cast<TestModel*>(&model);
            return made;
        });
    }
    // Empty factories put the defaults back for later tests.
    ~TestTree() {
        CMMCComponentData::SetRootFactory({});
        CMMCComponentData::SetModelFactory({});
    }
    // Not copyable, because the root factory captures this; a copy would leave the factory writing
    // into the original.
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    TestRoot* root = nullptr;
    TestModel* model = nullptr;
};

/// The snap-in's own class factory for `clsid`.
inline platform::ComPtr<IClassFactory> SnapinFactory(const CLSID& clsid) {
    platform::ComPtr<IClassFactory> factory;
    GetSnapinClassObject(clsid, IClassFactory::iid, factory.put_void());
    return factory;
}

} // namespace framework_test
