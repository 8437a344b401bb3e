#pragma once

// The base of every node of the snap-in's tree. The component data and the components resolve
// a console call to a node and call one of the operations below; a node kind overrides the hooks
// it needs (display, children, menus, toolbars, columns, commands, model changes) and inherits
// the console mechanics: notification dispatch, context menus from menu resources, toolbars from
// toolbar resources, the result-pane message view, display information and data objects.
//
// A node is owned by its parent (the root by the component data). The console holds only its
// address, as cookie and as item parameter, never a reference. Everything runs on the
// user-interface thread.

#include "manager/client/exception.h"
#include "manager/client/remote_records.h"
#include "platform/mmc/mmc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CMMCComponentData;
class CMMCComponent;

/// Who asks a node: always the component data; a view's component when the call came from a
/// view (null when it came through the component data).
struct NodeContext {
    CMMCComponentData* data = nullptr;
    CMMCComponent* component = nullptr;
    /// The caller's console: the component's when there is one, else the component data's.
    IConsole2* console = nullptr;
    /// The view's header control; null without a view.
    IHeaderCtrl2* header = nullptr;
};

/// A view's toolbars by toolbar resource id.
using ToolbarMap = std::map<std::uint32_t, platform::ComPtr<IToolbar>>;

/// One result-pane column a list node shows (left-aligned).
struct ColumnSpec {
    std::string title;
    int width = 0;
};

/// The model events, by their slot in IcModelEvents.
enum class ModelEventSlot : int {
    RepositoryAdded = 0,
    RepositoryNameChanged = 1,
    RepositoryDeleted = 2,
    RepositoryConverted = 3,
    RepositoryUpgraded = 4,
    AuthorizationProfileChanged = 5,
    PermissionsChanged = 6,
    UserCreated = 7,
    UserDeleted = 8,
    GroupCreated = 9,
    GroupMembersChanged = 10,
    GroupDeleted = 11,
    ServerSettingsChanged = 12,
    ServerChanged = 13,
    UpdateInfoChanged = 14,
};

/// One model event as handed to the node that reacts to it. The pointers are valid only during
/// the call.
struct ModelChange {
    ModelEventSlot slot = ModelEventSlot::ServerChanged;
    /// Repository, user or group name; the old name for RepositoryNameChanged.
    std::string name;
    /// The new name for RepositoryNameChanged.
    std::string newName;
    /// AuthorizationProfileChanged and PermissionsChanged.
    std::uint32_t authorizationSet = 0;
    /// PermissionsChanged.
    const RemotePermissionLocation* location = nullptr;
    const std::vector<RemoteAccessRule>* rules = nullptr;
};

class CBaseNodeItem {
public:
    /// `scopeChildren`: the node can have children in the scope pane (mask 0x2E); false for
    /// scope nodes whose content lives only in the result pane and for result items (mask 0x6E,
    /// children count 0).
    explicit CBaseNodeItem(bool scopeChildren = true);
    virtual ~CBaseNodeItem();
    CBaseNodeItem(const CBaseNodeItem&) = delete;
    CBaseNodeItem& operator=(const CBaseNodeItem&) = delete;

    /// The node at a cookie or item parameter; null for 0 and for a value that is not the
    /// address of a live node (a stale cookie never reaches a deleted node).
    static CBaseNodeItem* FromCookie(MMC_COOKIE cookie);
    MMC_COOKIE GetCookie() const { return reinterpret_cast<MMC_COOKIE>(this); }

    // ----- Console operations (the component data and the components call these).

    /// Dispatches a notification to its hook below (each hook names its notification). The
    /// console of the call is the component's, else the component data's. MMCN_EXPAND and
    /// MMCN_PRELOAD also record this node's scope handle when it has none yet. An Exception
    /// escaping a hook is reported through the console and gives E_FAIL; notifications without
    /// a hook answer E_NOTIMPL.
    virtual HRESULT Notify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, CMMCComponentData* data,
                           CMMCComponent* component, DATA_OBJECT_TYPES type);
    /// Copies the asked fields from the scope description; the text is the display name.
    virtual HRESULT GetScopePaneInfo(SCOPEDATAITEM* item);
    /// The message view while a message title is set; otherwise the list view, with lexical
    /// sorting unless the node sorts itself.
    virtual HRESULT GetResultViewType(std::string& viewType, long& viewOptions);
    /// A text from GetResultPaneColumnText (valid until the next call), images from
    /// GetImageIndex (list rows) or the scope description (scope items), parameter and indent.
    virtual HRESULT GetResultPaneInfo(RESULTDATAITEM* item);
    /// Adds the items of the node's menu resource: pop-ups TOP, NEW, TASK, VIEW to the allowed
    /// insertion points, each text item through UpdateMenuState. May throw Exception.
    virtual HRESULT AddMenuItems(IContextMenuCallback* callback, std::uint32_t* insertionAllowed,
                                 DATA_OBJECT_TYPES type);
    /// Runs a command. A node switches on the id and runs each branch through Guarded(); an id
    /// it does not know answers S_OK (the default).
    virtual HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type);
    /// The console never hosts this system's property sheets: S_FALSE.
    virtual HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle, IUnknown* context);
    virtual HRESULT QueryPagesFor(DATA_OBJECT_TYPES type);
    /// Builds, into `toolbars`, every toolbar of GetToolbarIds() that the map does not hold yet.
    /// One that cannot be built is left out; the first such failure is returned.
    virtual HRESULT SetControlbar(IControlbar* controlbar, IExtendControlbar* extension, ToolbarMap& toolbars);
    /// MMCN_SELECT: attaches the node's toolbars and sets every button's states (or clears
    /// ENABLED when deselected); MMCN_BTN_CLICK: runs Command(param). Others: S_FALSE.
    virtual HRESULT ControlbarNotify(IControlbar* controlbar, IExtendControlbar* extension, ToolbarMap& toolbars,
                                     MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, const NodeContext& context,
                                     DATA_OBJECT_TYPES type);
    SCOPEDATAITEM* GetScopeData() { return &scopeData_; }
    RESULTDATAITEM* GetResultData() { return &resultData_; }
    /// Writes `format` into `stream`: node type, node type text, display name, snap-in class id,
    /// and the preload flag where the node has one. DV_E_CLIPFORMAT for other formats.
    virtual HRESULT FillData(CLIPFORMAT format, IStream* stream);
    virtual void InitDataClass() {}
    /// A data object carrying this node and `type`.
    virtual HRESULT GetDataObject(IDataObject** dataObject, DATA_OBJECT_TYPES type);
    /// The text of a result column of this node's row. Default: the display name in column 0.
    virtual std::string GetResultPaneColumnText(int column);
    /// The image of this node's row. Default: the scope image.
    virtual int GetImageIndex();

    // ----- Notification hooks. Each may throw Exception (reported, the call answers E_FAIL).

    /// MMCN_EXPAND: `expanding` false when collapsing; `parent` is this node's scope handle.
    /// Default S_FALSE.
    virtual HRESULT OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent);
    /// MMCN_SHOW (`item` is this node's scope handle). Default: when showing, the message view
    /// is filled while a message title is set, otherwise the columns of GetColumns are inserted.
    virtual HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing);
    /// MMCN_DBLCLICK. Default: selects this node's scope item; S_OK.
    virtual HRESULT OnDoubleClick(const NodeContext& context);
    /// MMCN_SELECT (`selection`: MakeLong(in scope pane, selected)). Default: SetVerbs on the
    /// console's verbs.
    virtual HRESULT OnSelect(const NodeContext& context, LPARAM selection);
    /// MMCN_RENAME, MMCN_DELETE, MMCN_REFRESH. Default S_FALSE (not handled).
    virtual HRESULT OnRename(const NodeContext& context, const std::string& newName);
    virtual HRESULT OnDelete(const NodeContext& context);
    virtual HRESULT OnRefresh(const NodeContext& context);
    /// MMCN_VIEW_CHANGE with the data and hint of UpdateAllViews. Default S_FALSE.
    virtual HRESULT OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint);
    /// Default: enables the Refresh verb only.
    virtual HRESULT SetVerbs(IConsoleVerb* verbs);
    /// MMCN_PRELOAD (`item`: this node's scope handle), MMCN_COLUMNS_CHANGED. Default S_FALSE.
    virtual HRESULT OnPreload(const NodeContext& context, HSCOPEITEM item);
    virtual HRESULT OnColumnsChanged(const NodeContext& context);
    /// Whether the node offers CCF_SNAPIN_PRELOADS, and its value. Default: not offered.
    virtual std::optional<bool> GetPreloadFlag() { return std::nullopt; }
    /// The command flagged as the default item of the context menu; 0 for none.
    virtual std::int32_t GetDefaultCommand() { return 0; }

    // ----- What a node kind declares.

    virtual GUID GetNodeType() const = 0;
    /// The node type's name ("Repositories", "User", ...).
    virtual std::string GetNodeTypeName() const { return {}; }
    /// The menu resource of the context menu; 0 for none.
    virtual std::uint32_t GetMenuId() const { return 0; }
    /// The toolbar resources, in order.
    virtual std::vector<std::uint32_t> GetToolbarIds() const { return {}; }
    /// The columns OnShow inserts.
    virtual std::vector<ColumnSpec> GetColumns() const { return {}; }
    /// Offered every text item of the context menu: may add MF_GRAYED or kMenuHidden to `state`
    /// (or change the text).
    virtual void UpdateMenuState(std::int32_t commandId, std::string& text, std::uint32_t& state);
    /// A button's state: ENABLED (default true), CHECKED, HIDDEN, INDETERMINATE, BUTTONPRESSED
    /// (default false).
    virtual bool UpdateToolbarButton(std::int32_t commandId, MMC_BUTTON_STATE state);

    // ----- The tree and the model events.

    /// The child node of `nodeType` when it exists (the model-event table finds the
    /// repositories, users and groups nodes through the root). Default: none.
    virtual CBaseNodeItem* FindChildNode(const GUID& nodeType);
    /// The node's reaction to a model event that the table routes to it. Default: nothing.
    virtual void OnModelChange(const NodeContext& context, const ModelChange& change);

    // ----- State.

    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string name) { displayName_ = std::move(name); }
    /// The console's handle of this node's scope item; 0 while not inserted.
    HSCOPEITEM GetScopeItemHandle() const { return scopeItem_; }
    void SetScopeItemHandle(HSCOPEITEM item) { scopeItem_ = item; }
    bool HasCustomSort() const { return customSort_ != 0; }
    const std::string& GetMessageTitle() const { return messageTitle_; }
    const std::string& GetMessageBody() const { return messageBody_; }
    std::uint32_t GetMessageIcon() const { return messageIcon_; }

    /// The hidden mark UpdateMenuState may add.
    static constexpr std::uint32_t kMenuHidden = 0x1000;
    /// Longest menu text taken from a menu resource, in characters.
    static constexpr std::size_t kMenuTextLimit = 128;

    /// Shows a failure in a message box owned by the console's main window.
    static void ReportError(IConsole2* console, const Exception& error);
    /// Runs `action`; an Exception is reported and gives E_FAIL, otherwise S_OK.
    static HRESULT Guarded(IConsole2* console, const std::function<void()>& action);

protected:
    /// Sets the scope and result image (the scope open image too).
    void SetImage(int image, int openImage);
    /// The node sorts its rows itself (IBaseNode::CompareItems) instead of the console.
    void SetCustomSort(bool custom) { customSort_ = custom ? 1 : 0; }
    /// Switches the result pane to the message view: stores the texts and selects this node's
    /// scope item, so the console asks for the view type again.
    void ShowMessage(IConsole2* console, const std::string& title, const std::string& body,
                     std::uint32_t icon = Icon_Error);
    /// Forgets the message (a successful refresh does this); the next selection shows the list.
    void ClearMessage();
    /// Runs `refresh` with the status text "Refreshing..." set, clearing it afterwards, also
    /// when `refresh` throws (the exception then continues).
    static void WithRefreshStatus(IConsole2* console, const std::function<void()>& refresh);
    /// Inserts `child` as a scope item under `parent` (SDI_PARENT, display name by callback) and
    /// stores the returned handle in it. Throws ComException on failure.
    static void InsertScopeChild(IConsole2* console, CBaseNodeItem& child, HSCOPEITEM parent);
    /// Inserts the columns of GetColumns through `header`.
    void InsertColumns(IHeaderCtrl2* header);
    /// The console's main window (owner of modal windows); null when unknown.
    static platform::WindowHandle MainWindow(IConsole2* console);
    /// The console's name space; throws ComException when the console has none.
    static platform::ComPtr<IConsoleNameSpace2> NameSpaceOf(IConsole2* console);
    /// The view's result data; null for the component data's console or none.
    static platform::ComPtr<IResultData> ResultDataOf(IConsole2* console);
    /// Has the console show the node's scope images again (after SetImage); nothing while the
    /// node is not inserted.
    void UpdateScopeImage(IConsole2* console);
    /// Has the console re-read the node's display name; nothing while it is not inserted.
    void UpdateScopeName(IConsole2* console);
    /// Sends MMCN_VIEW_CHANGE with `data` for this node to every view.
    void UpdateViews(IConsole2* console, LPARAM data);

private:
    HRESULT Dispatch(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, const NodeContext& context);
    HRESULT BuildToolbar(IControlbar* controlbar, IExtendControlbar* extension, std::uint32_t id,
                         ToolbarMap& toolbars);
    void SetButtonStates(IToolbar* toolbar, std::uint32_t resourceId, bool selected);

    std::string displayName_;
    SCOPEDATAITEM scopeData_;
    RESULTDATAITEM resultData_;
    HSCOPEITEM scopeItem_ = 0;
    std::string messageTitle_;
    std::string messageBody_;
    std::uint32_t messageIcon_ = 0;
    std::uint32_t customSort_ = 0;
    std::string columnText_;
};
