#pragma once

// A management console without windows: it hosts snap-ins through the console interfaces of
// platform/mmc, keeps the scope tree, the views with their result panes, verbs, toolbars and
// status texts, and is driven by calls (expand, select, commands, verbs, rename, links). Tests
// drive snap-ins with it; the Qt console is this console with windows around it.
//
// Lifecycle of a snap-in: created through its class factory, Initialize, then InitNew or Load
// from its persisted stream, its static node inserted under the console root (MMCN_PRELOAD when
// its data object offers CCF_SNAPIN_PRELOADS with a nonzero value). One component per view is
// created when an item of the snap-in is first shown in that view. Namespace extensions
// registered for a node type are created when a node of that type is first expanded, once per
// top-level item, and receive MMCN_EXPAND with the parent's data object.
//
// All calls must come from one thread (the user-interface thread).

#include "platform/base/class_factory.h"
#include "platform/html/html_document.h"
#include "platform/mmc/headless/console_document.h"
#include "platform/mmc/headless/snapin_catalog.h"
#include "platform/mmc/mmc.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class HeadlessConsole;
class HeadlessView;
struct ConsoleLink;
class ConsoleObject;
class ControlbarObject;
class HtmlViewObject;
class ImageListObject;
class MessageViewObject;
class ToolbarObject;
class VerbObject;

/// Node types of the console's own parent nodes, under which namespace extensions of those
/// node types can be tried.
inline constexpr GUID kComputerManagementNodeType = MakeGuid("476E6449-AAFF-11D0-B944-00C04FD8D5B0");
inline constexpr GUID kServerManagerNodeType = MakeGuid("BD1C2544-CF5B-4640-B83E-A5B71AAE2E4A");
/// The class id the console reports as CCF_SNAPIN_CLASSID of its own items.
inline constexpr CLSID kConsoleClassId = MakeGuid("52513F01-070E-474F-AF26-81B83681EB85");

/// One picture of an image list: an encoded image, or one cell of an encoded strip.
struct ImageRef {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    int cell = -1;      ///< index in the strip, -1 for a whole picture
    int width = 16;     ///< cell size for strips
    int height = 16;
    bool masked = false;
    COLORREF mask = 0;
};

/// Pictures by index (an image list's contents).
using ImageTable = std::map<int, ImageRef>;

enum class ScopeItemKind {
    ConsoleRoot, ///< "Console Root", the top of the tree
    Snapin,      ///< inserted by a snap-in (its static node included)
    ParentNode,  ///< the console's own parent node for namespace extensions
    Unavailable, ///< a snap-in of the document that could not be loaded; keeps its stream
};

struct ScopeItemInfo {
    HSCOPEITEM handle = 0;
    HSCOPEITEM parent = 0;
    ScopeItemKind kind = ScopeItemKind::Snapin;
    std::string name;
    int image = 0;
    int openImage = 0;
    MMC_COOKIE cookie = 0;
    int owner = 0;              ///< snap-in instance id; 0 for the console's own items
    bool expanded = false;      ///< MMCN_EXPAND was sent
    bool expandable = true;     ///< has children, or may have them
    bool staticNode = false;    ///< a snap-in's static node (a top-level item)
    std::uint32_t state = 0;
};

enum class ResultViewKind { List, Message, Html, Unsupported };

struct ResultColumn {
    std::string title;
    int format = LVCFMT_LEFT;
    int width = 0;
};

struct ResultRow {
    HRESULTITEM id = 0;
    bool scopeItem = false;
    HSCOPEITEM scopeHandle = 0; ///< for a scope item
    LPARAM lParam = 0;
    std::vector<std::string> texts; ///< one per column
    int image = 0;
    std::uint32_t state = 0;
    int owner = 0;
};

struct MessageInfo {
    std::string title;
    std::string body;
    IconIdentifier icon = Icon_None;
};

struct HtmlInfo {
    std::string html;
    std::string baseUrl;
    std::string location;
    std::string title;
};

struct MenuEntry {
    std::string name;
    std::string statusText;
    std::int32_t commandId = 0;
    std::uint32_t insertionPoint = 0;
    std::uint32_t flags = 0;
    std::uint32_t specialFlags = 0;
    int source = 0; ///< which contributor added it (valid until the next ContextMenu call)
};

struct ToolbarButtonInfo {
    int commandId = 0;
    int image = 0;
    std::string text;
    std::string tooltip;
    std::uint8_t state = 0; ///< TBSTATE_*
    std::uint8_t type = 0;  ///< TBSTYLE_*
};

struct ToolbarInfo {
    std::vector<ToolbarButtonInfo> buttons;
    std::vector<ImageRef> images;
    int owner = 0;
};

/// Told about every change, after it happened, so a window can show it. Calls may arrive in
/// the middle of a snap-in's call into the console; an observer must not call into the console
/// from them (queue the work instead).
class ConsoleObserver {
public:
    virtual ~ConsoleObserver() = default;
    virtual void TreeChanged() {}
    /// The scope item should be shown expanded (or collapsed).
    virtual void ScopeItemExpansion(HSCOPEITEM, bool) {}
    virtual void ViewChanged(int /*view*/) {}
    virtual void DocumentChanged() {}
    /// Something went wrong that no snap-in reported (a snap-in that could not be created).
    virtual void Problem(const std::string&) {}
    /// A link the console hands to the desktop's browser.
    virtual void OpenExternally(const std::string&) {}
};

/// Loads the document of an HTML view address; returns false when it cannot. `baseUrl` gets the
/// address that relative references resolve against.
using HtmlLoader = std::function<bool(const std::string& url, std::string& html, std::string& baseUrl)>;

/// What the view's current item is: its selected scope item, or a row of its result pane.
struct CurrentItem {
    bool valid = false;
    bool row = false;
    HSCOPEITEM scope = 0;
    HRESULTITEM rowId = 0;
};

/// One view: a selected scope item, its result pane and what goes with it.
class HeadlessView {
public:
    int id() const { return id_; }

    /// Selects `item` (notifications: deselect and MMCN_SHOW off for the old item, then
    /// MMCN_ADD_IMAGES, GetResultViewType, MMCN_SHOW, MMCN_SELECT for the new one).
    HRESULT Select(HSCOPEITEM item);
    HSCOPEITEM Selected() const { return selected_; }
    /// Makes the row the current item (MMCN_SELECT for it, in the result pane).
    HRESULT SelectRow(HRESULTITEM row);
    /// Makes the selected scope item the current item again.
    HRESULT FocusScopePane();
    const CurrentItem& Current() const { return current_; }
    /// Double-click on a row; when the snap-in answers S_FALSE, a scope item row is selected.
    HRESULT DoubleClickRow(HRESULTITEM row);

    /// The context menu of the current item (the snap-in's entries, in the order added).
    std::vector<MenuEntry> ContextMenu();
    /// Runs an entry of the last ContextMenu; E_INVALIDARG when there is no such entry.
    HRESULT InvokeMenuEntry(const MenuEntry& entry);
    /// Builds the context menu and runs its first entry with `commandId`.
    HRESULT InvokeCommand(std::int32_t commandId);

    bool VerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state) const;
    bool VerbEnabled(MMC_CONSOLE_VERB verb) const { return VerbState(verb, ENABLED) && !VerbState(verb, HIDDEN); }
    MMC_CONSOLE_VERB DefaultVerb() const;
    /// The verbs on the current item: MMCN_REFRESH, MMCN_DELETE, MMCN_RENAME. E_ACCESSDENIED
    /// when the verb is not enabled. Rename answers the snap-in's result (S_FALSE: refused).
    HRESULT Refresh();
    HRESULT Delete();
    HRESULT Rename(const std::string& newName);
    /// Help on the current item: MMCN_CONTEXTHELP to its snap-in (E_UNEXPECTED for the console's
    /// own items).
    HRESULT ContextHelp();

    /// Attached toolbars, in the order attached.
    std::vector<ToolbarInfo> Toolbars() const;
    /// Clicks the first enabled, visible button with `commandId` (E_INVALIDARG when none).
    HRESULT ClickToolbarButton(int commandId);

    /// Sorts the rows by the column's order: the component's comparison, unless it has none or
    /// the view options ask for lexical sorting; scope items come before result items.
    HRESULT SortColumn(int column, bool descending);
    /// Column header click: MMCN_COLUMN_CLICK, then SortColumn.
    HRESULT ClickColumn(int column, bool descending);
    int SortedColumn() const { return sortColumn_; }
    bool SortedDescending() const { return sortDescending_; }

    ResultViewKind Kind() const { return kind_; }
    const std::string& ViewType() const { return viewType_; }
    long ViewOptions() const { return viewOptions_; }
    const std::vector<ResultColumn>& Columns() const { return columns_; }
    /// The rows with their texts (asked from the snap-ins now).
    std::vector<ResultRow> Rows();
    /// One row's text in one column.
    std::string RowText(HRESULTITEM row, int column);
    std::optional<ResultRow> RowInfo(HRESULTITEM row);
    const MessageInfo& Message() const { return message_; }
    /// The HTML view's document: `html` is its rendering (what the view shows), `title` its
    /// title as the page's scripts see it.
    const HtmlInfo& Html() const { return html_; }
    /// The document of the HTML view (empty for other views). Snap-ins reach it through
    /// IHtmlDocument on the view object.
    const HtmlDocument& Document() const { return document_; }
    /// A link activated in the HTML view: BeforeNavigate to the snap-in; when it does not cancel,
    /// the console loads the address, or hands an http, https or mailto address to the desktop;
    /// any other address is reported as a problem and the page stays. `cancelled` (may be null)
    /// tells whether the snap-in took it.
    HRESULT ClickLink(const std::string& url, bool* cancelled = nullptr);
    const std::string& DescriptionBar() const { return descriptionBar_; }
    const std::string& StatusText() const { return statusText_; }
    /// Every status text set, in order (empty entries for clearing).
    const std::vector<std::string>& StatusHistory() const { return statusHistory_; }
    /// Links handed to the desktop's browser, in order.
    const std::vector<std::string>& ExternalLinks() const { return externalLinks_; }

    /// The pictures of a snap-in's result image list in this view.
    ImageTable ResultImages(int owner) const;

private:
    friend class HeadlessConsole;
    friend class ConsoleObject;
    friend class VerbObject;
    friend class ControlbarObject;
    friend class ToolbarObject;
    friend class MessageViewObject;
    friend class HtmlViewObject;

    struct Component {
        ComPtr<IComponent> component;
        ComPtr<IExtendContextMenu> menus;
        ComPtr<IExtendControlbar> controlbar;
        ComPtr<IResultDataCompareEx> compare;
        ComPtr<ConsoleObject> console;
        ComPtr<ControlbarObject> bar;
        ComPtr<ImageListObject> images;
    };
    struct Row {
        HRESULTITEM id = 0;
        bool scopeItem = false;
        HSCOPEITEM scopeHandle = 0;
        int owner = 0;
        LPARAM lParam = 0;
        bool textCallback = true;
        std::string text;
        bool imageCallback = false;
        int image = 0;
        std::uint32_t state = 0;
        int indent = 0;
    };
    struct VerbStates {
        std::map<MMC_CONSOLE_VERB, std::uint32_t> states;
        MMC_CONSOLE_VERB defaultVerb = MMC_VERB_NONE;
    };
    struct MenuSource {
        int owner = 0;
        bool fromComponent = false;
        ComPtr<IExtendContextMenu> menus;
        ComPtr<IDataObject> dataObject;
    };

    HeadlessView(HeadlessConsole& console, int id);
    Component* EnsureComponent(int owner);
    Component* FindComponent(int owner);
    Row* FindRow(HRESULTITEM id);
    ComPtr<IDataObject> RowDataObject(const Row& row);
    ComPtr<IDataObject> CurrentDataObject(int* owner, bool* inScopePane);
    void SetCurrent(CurrentItem item);
    void ClearResultPane();
    void AddScopeRow(HSCOPEITEM item, bool atEnd);
    void RemoveRowsOf(const std::vector<HSCOPEITEM>& items);
    std::string FetchRowText(const Row& row, int column);
    int FetchRowImage(const Row& row);
    bool LoadHtml(const std::string& url);
    void ShowItem(HSCOPEITEM item);
    void RunSelections();
    HRESULT SortRows(int column, bool descending, LPARAM userParam);
    void DestroyComponent(int owner);
    void SetCurrentSilently();
    void SetHtmlDocument(std::string html, std::string baseUrl, std::string location);
    /// Shows the document as it stands now and reports a changed title.
    void ShowDocument();
    void Changed();
    HRESULT NotifyItem(int owner, IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param);
    void Shutdown();

    HeadlessConsole& console_;
    int id_;
    HSCOPEITEM selected_ = 0;
    CurrentItem current_;
    std::map<int, Component> components_;
    bool selecting_ = false;
    std::optional<HSCOPEITEM> pendingSelect_;

    ResultViewKind kind_ = ResultViewKind::List;
    std::string viewType_;
    long viewOptions_ = 0;
    std::vector<ResultColumn> columns_;
    std::vector<Row> rows_;
    HRESULTITEM nextRow_ = 0x100;
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    MessageInfo message_;
    HtmlInfo html_;
    HtmlDocument document_;
    ComPtr<IHtmlViewEvents> htmlEvents_;
    bool titleDelivered_ = false;
    std::string descriptionBar_;
    std::string statusText_;
    std::vector<std::string> statusHistory_;
    VerbStates verbs_;
    std::vector<ComPtr<ToolbarObject>> attached_;
    std::vector<MenuSource> menuSources_;
    std::vector<MenuEntry> menuEntries_;
    std::vector<std::string> externalLinks_;

    ComPtr<VerbObject> verbObject_;
    ComPtr<MessageViewObject> messageObject_;
    ComPtr<HtmlViewObject> htmlObject_;
};

class HeadlessConsole {
public:
    /// `catalog` (not owned, may be null) names the registered snap-ins and their modules. The
    /// console starts with an empty document and one view (id 1).
    explicit HeadlessConsole(const SnapinCatalog* catalog = nullptr);
    /// Destroys every snap-in (components, then component data) before unloading modules.
    ~HeadlessConsole();
    HeadlessConsole(const HeadlessConsole&) = delete;
    HeadlessConsole& operator=(const HeadlessConsole&) = delete;

    void SetObserver(ConsoleObserver* observer) { observer_ = observer; }
    void SetMainWindow(WindowHandle window) { mainWindow_ = window; }
    WindowHandle MainWindow() const { return mainWindow_; }
    /// Loads HTML view addresses; the default reads "file:" URLs.
    void SetHtmlLoader(HtmlLoader loader) { htmlLoader_ = std::move(loader); }
    /// Serves `clsid` from a factory in this process instead of the catalog's module.
    void RegisterClass(const CLSID& clsid, ComPtr<IClassFactory> factory);
    /// The computer the console's parent nodes manage when added without one (the command
    /// line's "/computer").
    void SetDefaultComputer(std::string computer) { defaultComputer_ = std::move(computer); }
    const std::string& DefaultComputer() const { return defaultComputer_; }
    const SnapinCatalog* Catalog() const { return catalog_; }
    /// Creates an object of a class the console can serve (a snap-in's about object, say).
    HRESULT CreateObject(const CLSID& clsid, const IID& id, void** out, std::string& error);

    // ----- The document.
    HSCOPEITEM RootItem() const { return root_; }
    /// Adds a standalone snap-in under the console root (InitNew); `item` gets its static node.
    HRESULT AddSnapin(const CLSID& clsid, HSCOPEITEM* item = nullptr, std::string* error = nullptr);
    /// Adds a parent node of `nodeType` managing `computer` under the console root.
    HRESULT AddParentNode(const GUID& nodeType, const std::string& computer, HSCOPEITEM* item = nullptr);
    /// Removes a top-level item and destroys the snap-ins that live in it.
    HRESULT RemoveItem(HSCOPEITEM item);
    /// The document as it would be saved (each snap-in's Save, clearing its changed mark when
    /// `clearDirty`); E_FAIL with `error` when a snap-in fails to save.
    HRESULT SaveDocument(ConsoleDocument& document, bool clearDirty, std::string& error);
    /// Replaces the document. It is checked whole first; a snap-in that cannot be created or
    /// cannot load its stream becomes an unavailable item that keeps its stream, and `problems`
    /// gets one text each.
    HRESULT OpenDocument(const ConsoleDocument& document, std::vector<std::string>& problems);
    HRESULT SaveFile(const std::string& path, std::string& error);
    HRESULT OpenFile(const std::string& path, std::vector<std::string>& problems, std::string& error);
    /// Empties the document.
    void NewDocument();
    /// True when the document's items changed or a snap-in reports changes since the last
    /// save or open.
    bool IsDirty();

    // ----- The scope tree.
    std::vector<HSCOPEITEM> Children(HSCOPEITEM item) const;
    /// The item with its display name (asked from its snap-in now); empty for an unknown handle.
    std::optional<ScopeItemInfo> ScopeItem(HSCOPEITEM item);
    bool Exists(HSCOPEITEM item) const { return nodes_.count(item) != 0; }
    /// The first child whose display name is `name`; 0 when none.
    HSCOPEITEM FindChild(HSCOPEITEM parent, const std::string& name);
    /// Follows display names from the root, expanding each item on the way; 0 when a step is
    /// missing.
    HSCOPEITEM FindPath(const std::vector<std::string>& names);
    /// Sends MMCN_EXPAND (once), then expands the namespace extensions of the item's node type.
    HRESULT Expand(HSCOPEITEM item);
    /// MMCN_EXPAND with arg 0 (the item stays expanded in the console's records).
    HRESULT Collapse(HSCOPEITEM item);
    /// A snap-in's scope image list.
    ImageTable ScopeImages(int owner) const;
    /// The snap-in instance that owns `item` (0 for the console's own).
    int OwnerOf(HSCOPEITEM item) const;
    /// The name of a snap-in instance.
    std::string SnapinName(int owner) const;
    /// Problems met so far (snap-ins or extensions that could not be created).
    const std::vector<std::string>& Problems() const { return problems_; }

    // ----- Views.
    HeadlessView& View(int id = 1);
    bool HasView(int id) const { return views_.count(id) != 0; }
    int CreateView();
    /// Closes a view (its components are destroyed); the last view cannot be closed.
    HRESULT CloseView(int id);
    int ActiveView() const { return activeView_; }
    void SetActiveView(int id);

private:
    friend class HeadlessView;
    friend class ConsoleObject;
    friend class VerbObject;
    friend class ControlbarObject;
    friend class ToolbarObject;
    friend class MessageViewObject;
    friend class HtmlViewObject;

    struct Node {
        HSCOPEITEM handle = 0;
        HSCOPEITEM parent = 0;
        std::vector<HSCOPEITEM> children;
        ScopeItemKind kind = ScopeItemKind::Snapin;
        int owner = 0;
        MMC_COOKIE cookie = 0;
        bool staticNode = false;
        bool nameCallback = false;
        std::string name;
        bool imageCallback = false;
        bool openImageCallback = false;
        int image = 0;
        int openImage = 0;
        std::uint32_t state = 0;
        bool childrenKnown = false;
        int childrenCount = 0;
        bool expanded = false;
        GUID nodeType;           // ParentNode
        std::string computer;    // ParentNode
        CLSID clsid;             // Unavailable
        ConsoleDocumentItem saved; // Unavailable
    };
    struct Instance {
        int id = 0;
        CLSID clsid;
        std::string name;
        bool extension = false;
        HSCOPEITEM top = 0; // the top-level item it lives in
        ComPtr<IComponentData> data;
        ComPtr<IExtendContextMenu> menus;
        ComPtr<IPersistStreamInit> persist;
        ComPtr<ConsoleObject> console;
        ComPtr<ImageListObject> images;
        bool destroyed = false;
    };

    Node* FindNode(HSCOPEITEM item);
    const Node* FindNode(HSCOPEITEM item) const;
    Instance* FindInstance(int id);
    HSCOPEITEM NewHandle() { return nextHandle_++; }
    HSCOPEITEM TopOf(HSCOPEITEM item) const;
    bool IsWithin(HSCOPEITEM item, HSCOPEITEM ancestor) const;
    std::string FetchName(const Node& node);
    void FetchImages(const Node& node, int& image, int& openImage);
    ComPtr<IDataObject> ScopeDataObject(HSCOPEITEM item);
    HRESULT CreateInstance(const CLSID& clsid, bool extension, HSCOPEITEM top, int& id, std::string& error);
    void DestroyInstance(int id);
    HRESULT InsertStaticNode(int instance, HSCOPEITEM* item);
    void Preload(int instance, HSCOPEITEM item);
    HRESULT InsertItem(int owner, SCOPEDATAITEM* item);
    HRESULT DeleteItem(HSCOPEITEM item, bool deleteThis);
    void RemoveSubtree(HSCOPEITEM item, bool includeSelf, std::vector<HSCOPEITEM>& removed);
    void AfterRemoval(const std::vector<HSCOPEITEM>& removed, HSCOPEITEM survivor);
    void ScopeItemInserted(HSCOPEITEM item);
    void ScopeItemUpdated(HSCOPEITEM item);
    HRESULT UpdateAllViews(int owner, IDataObject* object, LPARAM data, LPARAM hint);
    void ExpandExtensions(HSCOPEITEM item, IDataObject* object, const GUID& nodeType);
    void AddProblem(std::string text);
    void TreeChanged();
    void ViewChanged(int view);
    void DocumentChanged();
    std::string ParentNodeName(const GUID& nodeType, const std::string& computer) const;
    void Clear();

    const SnapinCatalog* catalog_;
    std::unique_ptr<class ClassSource> classes_;
    std::shared_ptr<ConsoleLink> link_;
    ConsoleObserver* observer_ = nullptr;
    WindowHandle mainWindow_ = nullptr;
    HtmlLoader htmlLoader_;
    std::string defaultComputer_;
    std::map<HSCOPEITEM, Node> nodes_;
    HSCOPEITEM root_ = 0;
    HSCOPEITEM nextHandle_ = 0x1000;
    std::map<int, Instance> instances_;
    int nextInstance_ = 1;
    std::map<std::pair<CLSID, HSCOPEITEM>, int> extensionInstances_;
    std::map<int, std::unique_ptr<HeadlessView>> views_;
    int nextView_ = 1;
    int activeView_ = 1;
    bool structureDirty_ = false;
    std::vector<std::string> problems_;
};

} // namespace platform
