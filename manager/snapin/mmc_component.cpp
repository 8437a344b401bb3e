/*
 * Serves one console view. Each entry point the console calls resolves a data object or cookie to
 * a node item through the shared component data, then forwards the call with a NodeContext built
 * from this view's console and header. The component tracks the node shown in the result pane,
 * which sorting, navigation and page loading use, and keeps a connection to the HTML view while a
 * node is shown. Initialize sets the console first; Destroy and SetControlbar detach every toolbar
 * before releasing them.
 */
#include "manager/snapin/mmc_component.h"

#include "manager/snapin/base_node.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_images.h"
#include "platform/ui/url_opener.h"

using platform::ComPtr;

namespace {

// Folds only ASCII letters, and is true only when both strings end at the same index: "Loaded"
// matches "loaded" but "loadedx" does not.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

CMMCComponent::CMMCComponent(CMMCComponentData* data) : data_(data) {}

// The context borrows raw pointers from this component's members, so it holds nulls before
// Initialize and after Destroy.
NodeContext CMMCComponent::Context() {
    NodeContext context;
    context.data = data_;
    context.component = this;
    context.console = console_.get();
    context.header = header_.get();
    return context;
}

// The header is optional: when the console does not provide IHeaderCtrl2, header_ stays null and
// SetHeader is skipped.
HRESULT CMMCComponent::Initialize(IConsole2* console) {
    if (!console) return E_POINTER;
    console_ = ComPtr<IConsole2>(console);
    header_ = console_.As<IHeaderCtrl2>();
    if (header_) console_->SetHeader(header_.get());
    return S_OK;
}

// Image and help events are handled before any node is resolved. For MMCN_SHOW a nonzero arg means
// the node is being shown: it becomes shown_ and the browser is connected. On hide the browser is
// released, and shown_ is cleared only if it is still that node.
HRESULT CMMCComponent::Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) {
    if (event == MMCN_ADD_IMAGES) return AddNodeImages(reinterpret_cast<IImageList*>(arg));
    if (event == MMCN_SNAPINHELP || event == MMCN_CONTEXTHELP) {
        platform::OpenUrl(kHelpUrl);
        return S_OK;
    }
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = data_->ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    if (event == MMCN_SHOW) {
        if (arg) {
            shown_ = node;
            ConnectBrowser();
        } else {
            DisconnectBrowser();
            if (shown_ == node) shown_ = nullptr;
        }
    }
    return node->Notify(event, arg, param, data_, this, type);
}

// Toolbars are detached from the controlbar before the map and the pointers are released.
HRESULT CMMCComponent::Destroy(MMC_COOKIE) {
    DisconnectBrowser();
    if (controlbar_)
        for (auto& [id, toolbar] : toolbars_) controlbar_->Detach(toolbar.get());
    toolbars_.clear();
    controlbar_.reset();
    header_.reset();
    console_.reset();
    shown_ = nullptr;
    return S_OK;
}

HRESULT CMMCComponent::QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) {
    if (!dataObject) return E_POINTER;
    *dataObject = nullptr;
    // Multi-selection is not supported.
    if (cookie == 0 || cookie == MMC_MULTI_SELECT_COOKIE) return E_UNEXPECTED;
    CBaseNodeItem* node = CBaseNodeItem::FromCookie(cookie);
    if (!node) return E_UNEXPECTED;
    return node->GetDataObject(dataObject, type);
}

// Cookie 0 stands for the root node, as in GetDisplayInfo; the options are written back only when
// the caller passed a place for them.
HRESULT CMMCComponent::GetResultViewType(MMC_COOKIE cookie, std::string& viewType, long* viewOptions) {
    CBaseNodeItem* node = cookie == 0 ? data_->GetRootNode() : CBaseNodeItem::FromCookie(cookie);
    if (!node) return E_UNEXPECTED;
    long options = MMC_VIEW_OPTIONS_NONE;
    const HRESULT hr = node->GetResultViewType(viewType, options);
    if (viewOptions) *viewOptions = options;
    return hr;
}

HRESULT CMMCComponent::GetDisplayInfo(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    CBaseNodeItem* node = item->lParam == 0 ? data_->GetRootNode() : CBaseNodeItem::FromCookie(item->lParam);
    if (!node) return E_UNEXPECTED;
    return node->GetResultPaneInfo(item);
}

HRESULT CMMCComponent::CompareObjects(IDataObject*, IDataObject*) { return E_NOTIMPL; }

HRESULT CMMCComponent::AddMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                                    std::uint32_t* insertionAllowed) {
    return data_->AddNodeMenuItems(dataObject, callback, insertionAllowed);
}

HRESULT CMMCComponent::Command(std::int32_t commandId, IDataObject* dataObject) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = data_->ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    return node->Command(commandId, Context(), type);
}

HRESULT CMMCComponent::CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle, IDataObject* dataObject) {
    CBaseNodeItem* node = data_->ResolveNode(dataObject);
    if (!node) return E_UNEXPECTED;
    return node->CreatePropertyPages(callback, handle, static_cast<IComponent*>(this));
}

HRESULT CMMCComponent::QueryPagesFor(IDataObject* dataObject) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = data_->ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    return node->QueryPagesFor(type);
}

HRESULT CMMCComponent::SetControlbar(IControlbar* controlbar) {
    if (controlbar_)
        for (auto& [id, toolbar] : toolbars_) controlbar_->Detach(toolbar.get());
    toolbars_.clear();
    controlbar_ = ComPtr<IControlbar>(controlbar);
    return S_OK;
}

// Only a selection, with the data object in param, and a button click, with it in arg, are
// handled; other events return S_FALSE. An error raised by the node is reported and becomes
// E_FAIL.
HRESULT CMMCComponent::ControlbarNotify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) {
    IDataObject* dataObject = nullptr;
    if (event == MMCN_SELECT) dataObject = reinterpret_cast<IDataObject*>(param);
    else if (event == MMCN_BTN_CLICK) dataObject = reinterpret_cast<IDataObject*>(arg);
    else return S_FALSE;
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = data_->ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    try {
        return node->ControlbarNotify(controlbar_.get(), this, toolbars_, event, arg, param, Context(), type);
    } catch (const Exception& error) {
        CBaseNodeItem::ReportError(console_.get(), error);
        return E_FAIL;
    }
}

// Sorting is handed to the shown node only if it implements IBaseNode, and CompareItems receives
// both cookies already resolved to node items.
HRESULT CMMCComponent::Compare(RDCOMPARE* compare, int* result) {
    if (!compare || !result || !compare->prdch1 || !compare->prdch2) return E_POINTER;
    auto* sorter = dynamic_cast<IBaseNode*>(shown_);
    if (!sorter) return E_INVALIDARG;
    return sorter->CompareItems(compare->nColumn, CBaseNodeItem::FromCookie(compare->prdch1->cookie),
                                CBaseNodeItem::FromCookie(compare->prdch2->cookie), result);
}

// The out-parameter gets a detached copy, so the map keeps its own entry; S_FALSE when no toolbar
// exists for that resource.
HRESULT CMMCComponent::GetToolbar(std::uint32_t resourceId, IToolbar** toolbar) {
    if (!toolbar) return E_POINTER;
    *toolbar = nullptr;
    const auto found = toolbars_.find(resourceId);
    if (found == toolbars_.end() || !found->second) return S_FALSE;
    *toolbar = ComPtr<IToolbar>(found->second).Detach();
    return S_OK;
}

// Reads the current title and applies the same loaded check as TitleChange; S_FALSE when no HTML
// view is connected.
HRESULT CMMCComponent::RefreshPage() {
    if (!browser_) return S_FALSE;
    std::string title;
    if (HRESULT hr = browser_->GetTitle(title); FAILED(hr)) return hr;
    PageTitle(title);
    return S_OK;
}

HRESULT CMMCComponent::GetShownNode(CBaseNodeItem** node) {
    if (!node) return E_POINTER;
    *node = shown_;
    return shown_ ? S_OK : S_FALSE;
}

// A shown node without IBaseNode lets every navigation through; an error raised by the node is
// reported and cancels the navigation.
HRESULT CMMCComponent::BeforeNavigate(const std::string& url, bool* cancel) {
    if (!cancel) return E_POINTER;
    auto* page = dynamic_cast<IBaseNode*>(shown_);
    if (!page) return S_OK;
    try {
        if (page->OnBeforeNavigate(url, console_.get())) *cancel = true;
    } catch (const Exception& error) {
        CBaseNodeItem::ReportError(console_.get(), error);
        *cancel = true;
    }
    return S_OK;
}

HRESULT CMMCComponent::TitleChange(const std::string& title) {
    PageTitle(title);
    return S_OK;
}

void CMMCComponent::PageTitle(const std::string& title) {
    // The page sets this title in a script at the end of its body, which tells a complete page
    // from one still loading.
    if (!EqualsIgnoringCase(title, "loaded")) return;
    auto* page = dynamic_cast<IBaseNode*>(shown_);
    if (!page) return;
    // Errors from the node's page handling are reported and not passed on to the browser callback.
    try {
        page->OnPageLoaded(browser_.get());
    } catch (const Exception& error) {
        CBaseNodeItem::ReportError(console_.get(), error);
    }
}

// Drops any earlier connection first, so at most one view calls back into this component; a result
// view that is not an HTML view leaves browser_ null.
void CMMCComponent::ConnectBrowser() {
    DisconnectBrowser();
    if (!console_) return;
    ComPtr<IUnknown> view;
    if (FAILED(console_->QueryResultView(view.put())) || !view) return;
    browser_ = view.As<IHtmlView>();
    if (browser_) browser_->Advise(this);
}

void CMMCComponent::DisconnectBrowser() {
    // Unregisters before releasing, so the view stops calling back into this component.
    if (browser_) browser_->Advise(nullptr);
    browser_.reset();
}
