/*
 * Implements the console mechanics shared by every node. Notify routes notifications through
 * Dispatch to a virtual hook. Context menus and toolbars are built from resources and shaped by
 * UpdateMenuState and UpdateToolbarButton. Display information, clipboard formats and the message
 * view come from the node's stored scope and result descriptions. A process-wide set of live node
 * addresses, kept by the constructor and destructor under a mutex, lets FromCookie turn a console
 * cookie back into a node only while that node exists. Helpers wrap the console's name space,
 * result data and views for the node kinds.
 */
#include "manager/snapin/base_node_item.h"

#include "manager/client/error_presentation.h"
#include "manager/resources/menu_resources.h"
#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_data_object.h"
#include "manager/snapin/node_types.h"
#include "platform/base/string_table.h"
#include "platform/base/utf.h"

#include <mutex>
#include <set>

using platform::ComPtr;

namespace {

// Status text WithRefreshStatus shows while a refresh runs.
constexpr char kRefreshingText[] = "Refreshing...";
/// The transparent colour of toolbar button strips.
constexpr COLORREF kToolbarMask = RGB(192, 192, 192);

// Entry i of both tables belongs to pop-up i of a menu resource: pop-up 0 goes to the top
// insertion point and is added only when CCM_INSERTIONALLOWED_TOP is allowed; pop-up 3 goes to the
// view point.
constexpr std::uint32_t kInsertionPoints[] = {CCM_INSERTIONPOINTID_PRIMARY_TOP, CCM_INSERTIONPOINTID_PRIMARY_NEW,
                                              CCM_INSERTIONPOINTID_PRIMARY_TASK, CCM_INSERTIONPOINTID_PRIMARY_VIEW};
constexpr std::uint32_t kInsertionAllowed[] = {CCM_INSERTIONALLOWED_TOP, CCM_INSERTIONALLOWED_NEW,
                                               CCM_INSERTIONALLOWED_TASK, CCM_INSERTIONALLOWED_VIEW};

/// At most `limit` characters of `text`.
std::string Truncate(const std::string& text, std::size_t limit) {
    // Counts characters, not bytes: each DecodeUtf8 call moves pos past one encoded character, so
    // for "Héllo" with limit 2 pos ends at 3 (one byte for H, two for é) and the result is "Hé". A
    // limit at or past the length returns the whole text.
    std::size_t pos = 0;
    for (std::size_t count = 0; count < limit && pos < text.size(); ++count) platform::DecodeUtf8(text, pos);
    return text.substr(0, pos);
}

HRESULT WriteBytes(IStream* stream, const std::vector<std::uint8_t>& bytes) {
    // The written count is not requested; only the returned HRESULT reports the outcome.
    return stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
}

// Guards LiveNodes, which the constructor, destructor and FromCookie all touch.
std::mutex liveMutex;
// A function-local static, so the set exists before the first node is constructed whatever the
// order of static initialisation.
std::set<const CBaseNodeItem*>& LiveNodes() {
    static std::set<const CBaseNodeItem*> nodes;
    return nodes;
}

} // namespace

CBaseNodeItem* CBaseNodeItem::FromCookie(MMC_COOKIE cookie) {
    // The cookie is only an address; it is checked against the live set before being returned, so
    // a deleted node's cookie or an arbitrary value yields null.
    auto* node = reinterpret_cast<CBaseNodeItem*>(cookie);
    if (!node) return nullptr;
    std::lock_guard lock(liveMutex);
    return LiveNodes().count(node) ? node : nullptr;
}

CBaseNodeItem::CBaseNodeItem(bool scopeChildren) {
    {
        std::lock_guard lock(liveMutex);
        // Registered first, so the node can be found by cookie for its whole lifetime; the
        // destructor removes it.
        LiveNodes().insert(this);
    }
    // Readies the string table before later LoadString calls for menu status texts and toolbar
    // tooltips.
    manager_resources::EnsureStringsRegistered();
    // With scopeChildren true, SDI_CHILDREN is left out of the mask; with false it is set with
    // cChildren 0, so the console shows no expand sign.
    scopeData_.mask = SDI_STR | SDI_IMAGE | SDI_OPENIMAGE | SDI_PARAM | (scopeChildren ? 0 : SDI_CHILDREN);
    // MMC_CALLBACK makes the console ask GetScopePaneInfo for the name, so it always reads the
    // current displayName_.
    scopeData_.displayname = MMC_CALLBACK;
    scopeData_.cChildren = 0;
    // The item parameter is the node's own address, which FromCookie resolves back.
    scopeData_.lParam = GetCookie();
    resultData_.mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
    // Row texts are asked through GetResultPaneInfo column by column.
    resultData_.str = MMC_TEXTCALLBACK;
    resultData_.lParam = GetCookie();
}

CBaseNodeItem::~CBaseNodeItem() {
    std::lock_guard lock(liveMutex);
    // From here on FromCookie returns null for this address, even if the console still holds it.
    LiveNodes().erase(this);
}

HRESULT CBaseNodeItem::Notify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, CMMCComponentData* data,
                              CMMCComponent* component, DATA_OBJECT_TYPES) {
    NodeContext context;
    context.data = data;
    context.component = component;
    // The view's console wins over the component data's; with neither, console and header stay
    // null and every hook must cope with that.
    context.console = component ? component->GetConsole() : data ? data->GetConsole() : nullptr;
    ComPtr<IHeaderCtrl2> header;
    // The ComPtr keeps the header alive until Notify returns; context.header only borrows it for
    // the dispatch. A failed query leaves it null.
    if (context.console) context.console->QueryInterface(IHeaderCtrl2::iid, header.put_void());
    context.header = header.get();
    // The console names a node's own scope item when it expands or preloads it; the static
    // node learns its handle this way.
    if (event == MMCN_EXPAND && arg && param && !scopeItem_) scopeItem_ = param;
    // For MMCN_PRELOAD the scope handle comes in arg rather than param. In both cases a handle
    // already known is never overwritten.
    if (event == MMCN_PRELOAD && arg && !scopeItem_) scopeItem_ = arg;
    // Only Exception is caught; it is shown over the console's main window and turned into E_FAIL.
    // Other exception types continue to the caller.
    try {
        return Dispatch(event, arg, param, context);
    } catch (const Exception& error) {
        ReportError(context.console, error);
        return E_FAIL;
    }
}

HRESULT CBaseNodeItem::Dispatch(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, const NodeContext& context) {
    switch (event) {
    case MMCN_DBLCLICK: return OnDoubleClick(context);
    case MMCN_DELETE: return OnDelete(context);
    case MMCN_EXPAND: return OnExpand(arg != 0, context, param);
    case MMCN_REFRESH: return OnRefresh(context);
    case MMCN_RENAME: {
        // The console passes the new name through param; a null pointer becomes an empty name.
        const char* name = reinterpret_cast<const char*>(param);
        return OnRename(context, name ? std::string(name) : std::string());
    }
    case MMCN_SELECT: return OnSelect(context, arg);
    case MMCN_SHOW: return OnShow(context, param, arg != 0);
    case MMCN_VIEW_CHANGE: return OnViewChange(context, arg, param);
    case MMCN_PRELOAD: return OnPreload(context, arg);
    case MMCN_COLUMNS_CHANGED: return OnColumnsChanged(context);
    default: return E_NOTIMPL;
    }
}

HRESULT CBaseNodeItem::GetScopePaneInfo(SCOPEDATAITEM* item) {
    if (!item) return E_POINTER;
    // The pointer refers into displayName_, so it stays valid only until the name is changed.
    if (item->mask & SDI_STR) item->displayname = displayName_.c_str();
    if (item->mask & SDI_IMAGE) item->nImage = scopeData_.nImage;
    if (item->mask & SDI_OPENIMAGE) item->nOpenImage = scopeData_.nOpenImage;
    if (item->mask & SDI_STATE) item->nState = scopeData_.nState;
    if (item->mask & SDI_CHILDREN) item->cChildren = scopeData_.cChildren;
    if (item->mask & SDI_PARAM) item->lParam = scopeData_.lParam;
    return S_OK;
}

HRESULT CBaseNodeItem::GetResultViewType(std::string& viewType, long& viewOptions) {
    // A non-empty message title switches the pane to the message view whatever the node's columns;
    // ShowMessage sets the title and ClearMessage empties it.
    if (!messageTitle_.empty()) {
        viewType = kMessageViewType;
        viewOptions = MMC_VIEW_OPTIONS_NONE;
        return S_OK;
    }
    viewType.clear();
    // S_FALSE with an empty type asks for the console's standard list view; a custom-sorting node
    // gets no lexical sorting, leaving the order to IBaseNode::CompareItems.
    viewOptions = customSort_ ? MMC_VIEW_OPTIONS_NONE : MMC_VIEW_OPTIONS_LEXICAL_SORT;
    return S_FALSE;
}

HRESULT CBaseNodeItem::GetResultPaneInfo(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    if (item->mask & RDI_STR) {
        // The text is kept in columnText_ because the console reads item->str after return; the
        // next call overwrites it, so only one column text is live at a time.
        columnText_ = GetResultPaneColumnText(item->nCol);
        item->str = columnText_.c_str();
    }
    // A scope item shown as a row uses the scope image; a plain result row asks GetImageIndex,
    // which node kinds may override per row.
    if (item->mask & RDI_IMAGE) item->nImage = item->bScopeItem ? scopeData_.nImage : GetImageIndex();
    if (item->mask & RDI_PARAM) item->lParam = resultData_.lParam;
    if (item->mask & RDI_INDENT) item->iIndent = resultData_.iIndent;
    return S_OK;
}

HRESULT CBaseNodeItem::AddMenuItems(IContextMenuCallback* callback, std::uint32_t* insertionAllowed,
                                    DATA_OBJECT_TYPES) {
    if (!callback || !insertionAllowed) return E_POINTER;
    const std::uint32_t menuId = GetMenuId();
    // A node with no menu id, or with an id that has no resource, adds nothing and still succeeds.
    if (menuId == 0) return S_OK;
    const manager_resources::MenuResource* menu = manager_resources::FindMenu(menuId);
    if (!menu) return S_OK;
    const std::int32_t defaultCommand = GetDefaultCommand();
    // At most four pop-ups are read, one per insertion point; further pop-ups in the resource are
    // ignored.
    for (std::size_t index = 0; index < menu->popups.size() && index < 4; ++index) {
        // A whole pop-up is skipped when its insertion point is not allowed, for example no NEW
        // items when CCM_INSERTIONALLOWED_NEW is clear.
        if (!(*insertionAllowed & kInsertionAllowed[index])) continue;
        for (const auto& entry : menu->popups[index].items) {
            CONTEXTMENUITEM item;
            item.lInsertionPointID = kInsertionPoints[index];
            if (entry.separator) {
                item.fSpecialFlags = CCM_SPECIAL_SEPARATOR;
                // A separator carries no text or command; a failed AddItem stops the whole menu
                // with that error.
                if (HRESULT hr = callback->AddItem(&item); FAILED(hr)) return hr;
                continue;
            }
            std::string text = Truncate(entry.text, kMenuTextLimit);
            std::uint32_t state = 0;
            // The node may gray the item, change its text or add kMenuHidden; a hidden item is not
            // added at all.
            UpdateMenuState(entry.commandId, text, state);
            if (state & kMenuHidden) continue;
            // The status-bar text is the string resource with the same id as the command.
            const std::string status = platform::LoadString(static_cast<std::uint32_t>(entry.commandId));
            // Both pointers refer to locals of this iteration, which live until AddItem returns.
            item.strName = text.c_str();
            item.strStatusBarText = status.c_str();
            item.lCommandID = entry.commandId;
            // kMenuHidden is the node's own mark and is removed before the flags reach the
            // console.
            item.fFlags = state & ~kMenuHidden;
            // Every item whose id equals GetDefaultCommand() gets the default flag.
            item.fSpecialFlags = entry.commandId == defaultCommand ? CCM_SPECIAL_DEFAULT_ITEM : 0;
            if (HRESULT hr = callback->AddItem(&item); FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT CBaseNodeItem::Command(std::int32_t, const NodeContext&, DATA_OBJECT_TYPES) { return S_OK; }

HRESULT CBaseNodeItem::CreatePropertyPages(IPropertySheetCallback*, LPARAM, IUnknown*) { return S_FALSE; }

HRESULT CBaseNodeItem::QueryPagesFor(DATA_OBJECT_TYPES) { return S_FALSE; }

HRESULT CBaseNodeItem::SetControlbar(IControlbar* controlbar, IExtendControlbar* extension, ToolbarMap& toolbars) {
    if (!controlbar) return E_POINTER;
    // A toolbar that cannot be built is left out; the others are still built.
    HRESULT result = S_OK;
    for (std::uint32_t id : GetToolbarIds()) {
        // A toolbar already in the map is reused, so each view builds each toolbar once.
        if (toolbars.count(id)) continue;
        const HRESULT hr = BuildToolbar(controlbar, extension, id, toolbars);
        // Only the first failure is kept; later toolbars are still attempted.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT CBaseNodeItem::BuildToolbar(IControlbar* controlbar, IExtendControlbar* extension, std::uint32_t id,
                                    ToolbarMap& toolbars) {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint16_t> commands;
    // The resource gives the button size and the command ids in order, 0 standing for a separator;
    // an unparsable resource gives E_UNEXPECTED before anything is created.
    if (!manager_resources::ParseToolbarResource(manager_resources::LoadToolbarResource(id), width, height,
                                                 commands))
        return E_UNEXPECTED;
    ComPtr<IUnknown> control;
    if (HRESULT hr = controlbar->Create(TOOLBAR, extension, control.put()); FAILED(hr)) return hr;
    // As<IToolbar> yields null when the created control lacks that interface.
    ComPtr<IToolbar> toolbar = control.As<IToolbar>();
    if (!toolbar) return E_NOINTERFACE;

    std::vector<std::string> tooltips;
    // Reserved up front so push_back never reallocates: each button keeps a c_str() pointer into
    // this vector, which a reallocation would invalidate.
    tooltips.reserve(commands.size());
    std::vector<MMCBUTTON> buttons;
    // image counts only real buttons, so separators take no bitmap slot: for commands {a, 0, b}
    // the buttons get images 0 and 1 and AddBitmap receives 2.
    int image = 0;
    for (std::uint16_t command : commands) {
        MMCBUTTON button;
        button.lpButtonText = "";
        if (command == 0) {
            button.fsType = TBSTYLE_SEP;
            button.lpTooltipText = "";
        } else {
            tooltips.push_back(platform::LoadString(command));
            button.nBitmap = image++;
            button.idCommand = command;
            button.fsState = TBSTATE_ENABLED;
            button.fsType = TBSTYLE_BUTTON;
            button.lpTooltipText = tooltips.back().c_str();
        }
        buttons.push_back(button);
    }
    const std::vector<std::uint8_t> bitmap = manager_resources::LoadBitmapResource(id);
    // The strip is added as `image` tiles of 16 by 16 pixels, with kToolbarMask as the transparent
    // colour.
    if (HRESULT hr = toolbar->AddBitmap(image, bitmap, 16, 16, kToolbarMask); FAILED(hr)) return hr;
    if (HRESULT hr = toolbar->AddButtons(static_cast<int>(buttons.size()), buttons.data()); FAILED(hr))
        return hr;
    // Stored only after both calls succeeded, so a failed build leaves no entry and the next
    // SetControlbar tries again.
    toolbars[id] = toolbar;
    return S_OK;
}

HRESULT CBaseNodeItem::ControlbarNotify(IControlbar* controlbar, IExtendControlbar* extension, ToolbarMap& toolbars,
                                        MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, const NodeContext& context,
                                        DATA_OBJECT_TYPES type) {
    // A button click carries the command id in param and runs the same Command as the menu.
    if (event == MMCN_BTN_CLICK) return Command(static_cast<std::int32_t>(param), context, type);
    if (event != MMCN_SELECT) return S_FALSE;
    if (!controlbar) return E_UNEXPECTED;
    // Called on every selection so toolbars missing from this view are built first; its result is
    // what the call returns, while attaching still goes ahead.
    const HRESULT built = SetControlbar(controlbar, extension, toolbars);
    // The high word of arg is the selected flag.
    const bool selected = platform::HiWord(arg) != 0;
    for (std::uint32_t id : GetToolbarIds()) {
        const auto found = toolbars.find(id);
        if (found == toolbars.end()) continue;
        // Toolbars are attached only on selection; on deselection their buttons are disabled
        // below.
        if (selected) controlbar->Attach(TOOLBAR, found->second.get());
        SetButtonStates(found->second.get(), id, selected);
    }
    return built;
}

void CBaseNodeItem::SetButtonStates(IToolbar* toolbar, std::uint32_t resourceId, bool selected) {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint16_t> commands;
    // The resource is parsed again for the command ids; an unparsable one leaves the buttons
    // unchanged.
    if (!manager_resources::ParseToolbarResource(manager_resources::LoadToolbarResource(resourceId), width, height,
                                                 commands))
        return;
    for (std::uint16_t command : commands) {
        if (command == 0) continue;
        // ENABLED is forced off while not selected, whatever the node answers; the other four
        // states follow the node regardless of selection.
        toolbar->SetButtonState(command, ENABLED, selected && UpdateToolbarButton(command, ENABLED));
        for (MMC_BUTTON_STATE state : {CHECKED, HIDDEN, INDETERMINATE, BUTTONPRESSED})
            toolbar->SetButtonState(command, state, UpdateToolbarButton(command, state));
    }
}

HRESULT CBaseNodeItem::FillData(CLIPFORMAT format, IStream* stream) {
    if (!stream) return E_POINTER;
    const ClipboardFormats& formats = GetClipboardFormats();
    // GUIDs are written as raw bytes and texts as UTF-16.
    if (format == formats.nodeType) return WriteBytes(stream, platform::GuidToBytes(GetNodeType()));
    if (format == formats.nodeTypeText)
        return WriteBytes(stream, platform::StringToUtf16Bytes(platform::GuidToString(GetNodeType())));
    if (format == formats.displayName) return WriteBytes(stream, platform::StringToUtf16Bytes(displayName_));
    // Every node writes CLSID_MMCStandaloneData as the snap-in class id.
    if (format == formats.snapinClassId) return WriteBytes(stream, platform::GuidToBytes(CLSID_MMCStandaloneData));
    if (format == formats.preloads) {
        const std::optional<bool> preload = GetPreloadFlag();
        // A node without a preload flag refuses the format, as for an unknown one.
        if (!preload) return DV_E_CLIPFORMAT;
        // A four-byte value with the flag in the first byte and the rest zero.
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(*preload ? 1 : 0), 0, 0, 0};
        return stream->Write(bytes, 4, nullptr);
    }
    return DV_E_CLIPFORMAT;
}

HRESULT CBaseNodeItem::GetDataObject(IDataObject** dataObject, DATA_OBJECT_TYPES type) {
    if (!dataObject) return E_POINTER;
    *dataObject = MakeNodeDataObject(this, type).Detach();
    return S_OK;
}

std::string CBaseNodeItem::GetResultPaneColumnText(int column) { return column == 0 ? displayName_ : std::string(); }

int CBaseNodeItem::GetImageIndex() { return scopeData_.nImage; }

HRESULT CBaseNodeItem::OnExpand(bool, const NodeContext&, HSCOPEITEM) { return S_FALSE; }

HRESULT CBaseNodeItem::OnShow(const NodeContext& context, HSCOPEITEM, bool showing) {
    // Hiding the node does nothing; only showing fills the pane.
    if (!showing) return S_OK;
    if (!messageTitle_.empty()) {
        if (!context.console) return S_OK;
        ComPtr<IUnknown> view;
        // No console, no result view or a failed query is not an error: the call still succeeds.
        if (FAILED(context.console->QueryResultView(view.put())) || !view) return S_OK;
        // Only an actual message view gets the texts; if the console shows another view, nothing
        // is set.
        if (auto message = view.As<IMessageView>()) {
            message->SetIcon(static_cast<IconIdentifier>(messageIcon_));
            message->SetTitleText(messageTitle_.c_str());
            message->SetBodyText(messageBody_.c_str());
        }
        return S_OK;
    }
    // In list mode the columns are inserted on each show; with no header, nothing happens.
    InsertColumns(context.header);
    return S_OK;
}

HRESULT CBaseNodeItem::OnDoubleClick(const NodeContext& context) {
    // A double-click on the node's row opens its scope item; before the node has a scope handle it
    // does nothing.
    if (context.console && scopeItem_) context.console->SelectScopeItem(scopeItem_);
    return S_OK;
}

HRESULT CBaseNodeItem::OnSelect(const NodeContext& context, LPARAM) {
    // Verbs need a console; without one the call fails with E_UNEXPECTED.
    if (!context.console) return E_UNEXPECTED;
    ComPtr<IConsoleVerb> verbs;
    if (HRESULT hr = context.console->QueryConsoleVerb(verbs.put()); FAILED(hr)) return hr;
    if (!verbs) return E_UNEXPECTED;
    return SetVerbs(verbs.get());
}

HRESULT CBaseNodeItem::OnRename(const NodeContext&, const std::string&) { return S_FALSE; }

HRESULT CBaseNodeItem::OnDelete(const NodeContext&) { return S_FALSE; }

HRESULT CBaseNodeItem::OnRefresh(const NodeContext&) { return S_FALSE; }

HRESULT CBaseNodeItem::OnViewChange(const NodeContext&, LPARAM, LPARAM) { return S_FALSE; }

HRESULT CBaseNodeItem::SetVerbs(IConsoleVerb* verbs) {
    if (!verbs) return E_POINTER;
    return verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
}

HRESULT CBaseNodeItem::OnPreload(const NodeContext&, HSCOPEITEM) { return S_FALSE; }

HRESULT CBaseNodeItem::OnColumnsChanged(const NodeContext&) { return S_FALSE; }

void CBaseNodeItem::UpdateMenuState(std::int32_t, std::string&, std::uint32_t&) {}

// Default button state: enabled, and not checked, hidden, indeterminate or pressed.
bool CBaseNodeItem::UpdateToolbarButton(std::int32_t, MMC_BUTTON_STATE state) { return state == ENABLED; }

CBaseNodeItem* CBaseNodeItem::FindChildNode(const GUID&) { return nullptr; }

void CBaseNodeItem::OnModelChange(const NodeContext&, const ModelChange&) {}

void CBaseNodeItem::ReportError(IConsole2* console, const Exception& error) { ShowError(MainWindow(console), error); }

// Only Exception is caught; other exceptions from the action propagate.
HRESULT CBaseNodeItem::Guarded(IConsole2* console, const std::function<void()>& action) {
    try {
        action();
        return S_OK;
    } catch (const Exception& error) {
        ReportError(console, error);
        return E_FAIL;
    }
}

void CBaseNodeItem::SetImage(int image, int openImage) {
    scopeData_.nImage = image;
    scopeData_.nOpenImage = openImage;
    // The result row image follows the scope image; the open image applies only to scope items.
    resultData_.nImage = image;
}

void CBaseNodeItem::ShowMessage(IConsole2* console, const std::string& title, const std::string& body,
                                std::uint32_t icon) {
    messageTitle_ = title;
    messageBody_ = body;
    messageIcon_ = icon;
    // Re-selecting the scope item makes the console ask GetResultViewType again, which now returns
    // the message view. Without a console or a scope handle only the texts are stored, used the
    // next time the view type is asked.
    if (console && scopeItem_) console->SelectScopeItem(scopeItem_);
}

void CBaseNodeItem::ClearMessage() {
    messageTitle_.clear();
    messageBody_.clear();
    // Does not re-select; the list returns the next time the console asks for the view type.
    messageIcon_ = 0;
}

void CBaseNodeItem::WithRefreshStatus(IConsole2* console, const std::function<void()>& refresh) {
    if (console) console->SetStatusText(kRefreshingText);
    try {
        refresh();
    } catch (...) {
        if (console) console->SetStatusText("");
        throw;
    }
    if (console) console->SetStatusText("");
}

ComPtr<IConsoleNameSpace2> CBaseNodeItem::NameSpaceOf(IConsole2* console) {
    // Unlike ResultDataOf this throws, so a failure inside a hook ends up reported by Notify or
    // Guarded.
    if (!console) throw ComException(E_UNEXPECTED);
    ComPtr<IConsoleNameSpace2> nameSpace;
    if (HRESULT hr = console->QueryInterface(IConsoleNameSpace2::iid, nameSpace.put_void()); FAILED(hr))
        throw ComException(hr);
    return nameSpace;
}

ComPtr<IResultData> CBaseNodeItem::ResultDataOf(IConsole2* console) {
    ComPtr<IResultData> rows;
    // A failed query leaves the pointer null; callers check it.
    if (console) console->QueryInterface(IResultData::iid, rows.put_void());
    return rows;
}

void CBaseNodeItem::UpdateScopeImage(IConsole2* console) {
    // Nothing to update before the node is inserted (handle 0).
    if (!console || scopeItem_ == 0) return;
    SCOPEDATAITEM item{};
    item.mask = SDI_IMAGE | SDI_OPENIMAGE;
    item.ID = scopeItem_;
    item.nImage = scopeData_.nImage;
    item.nOpenImage = scopeData_.nOpenImage;
    NameSpaceOf(console)->SetItem(&item);
}

void CBaseNodeItem::UpdateScopeName(IConsole2* console) {
    if (!console || scopeItem_ == 0) return;
    SCOPEDATAITEM item{};
    item.mask = SDI_STR;
    item.ID = scopeItem_;
    // Sending MMC_CALLBACK again makes the console call GetScopePaneInfo for the current
    // displayName_.
    item.displayname = MMC_CALLBACK;
    NameSpaceOf(console)->SetItem(&item);
}

void CBaseNodeItem::UpdateViews(IConsole2* console, LPARAM data) {
    if (!console) return;
    ComPtr<IDataObject> self;
    // The node's own scope data object identifies it to every view's OnViewChange; the hint is
    // always 0, and `data` carries the caller's meaning.
    if (FAILED(GetDataObject(self.put(), CCT_SCOPE))) return;
    console->UpdateAllViews(self.get(), data, 0);
}

void CBaseNodeItem::InsertScopeChild(IConsole2* console, CBaseNodeItem& child, HSCOPEITEM parent) {
    const ComPtr<IConsoleNameSpace2> nameSpace = NameSpaceOf(console);
    // Starts from the child's own scope description so its mask, images and children flag are
    // kept; name, cookie, parent and ID are overwritten.
    SCOPEDATAITEM item = child.scopeData_;
    item.displayname = MMC_CALLBACK;
    item.lParam = child.GetCookie();
    item.relativeID = parent;
    // ID is 0 on entry, and the console writes the new handle into item.ID.
    item.ID = 0;
    if (HRESULT hr = nameSpace->InsertItem(&item); FAILED(hr)) throw ComException(hr);
    // Only after a successful insert does the child learn its parent and handle; on failure the
    // child is left unchanged.
    child.scopeData_.relativeID = parent;
    child.scopeData_.ID = item.ID;
    child.scopeItem_ = item.ID;
}

void CBaseNodeItem::InsertColumns(IHeaderCtrl2* header) {
    if (!header) return;
    int index = 0;
    // Columns go in at positions 0, 1, 2 and on, in GetColumns order, all left-aligned.
    for (const ColumnSpec& column : GetColumns())
        header->InsertColumn(index++, column.title.c_str(), LVCFMT_LEFT, column.width);
}

platform::WindowHandle CBaseNodeItem::MainWindow(IConsole2* console) {
    platform::WindowHandle window = nullptr;
    // Stays null without a console.
    if (console) console->GetMainWindow(&window);
    return window;
}
