/*
 * Implements the objects the headless console hands to snap-ins: the console interface itself,
 * verbs, image lists, toolbars and controlbars, message and HTML result views, and the
 * context-menu callback. Each object holds a shared ConsoleLink plus integer view and owner ids
 * rather than direct pointers. It looks the console and view up again on every call and answers
 * E_UNEXPECTED once either is gone. Calls that change a view end in Changed, SelectRow or
 * ShowDocument on it. Owner ids confine a snap-in to its own scope nodes and result rows.
 */
#include "platform/mmc/headless/console_objects.h"

#include <algorithm>

namespace platform {

namespace {

// Null and the MMC_CALLBACK marker both become empty text, so the marker is never read as
// characters.
std::string Text(const char* text) { return text && text != MMC_CALLBACK ? std::string(text) : std::string(); }

// Maps a button-state enum to the bit stored in ToolbarButtonInfo::state; an unknown value gives
// 0.
std::uint8_t ToolbarStateBit(MMC_BUTTON_STATE state) {
    switch (state) {
    case ENABLED: return TBSTATE_ENABLED;
    case CHECKED: return TBSTATE_CHECKED;
    case HIDDEN: return TBSTATE_HIDDEN;
    case INDETERMINATE: return TBSTATE_INDETERMINATE;
    case BUTTONPRESSED: return TBSTATE_PRESSED;
    }
    return 0;
}

bool KnownButtonState(MMC_BUTTON_STATE state) {
    return state == ENABLED || state == CHECKED || state == HIDDEN || state == INDETERMINATE || state == BUTTONPRESSED;
}

// Relies on the verbs from MMC_VERB_OPEN to MMC_VERB_CUT being consecutive values.
bool KnownVerb(MMC_CONSOLE_VERB verb) { return verb >= MMC_VERB_OPEN && verb <= MMC_VERB_CUT; }

std::uint32_t ReadBigEndian32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

} // namespace

// Counts the width-wide cells in an image strip, using the image width from a PNG or BMP header. A
// strip 64 pixels wide with width 16 gives 4. Unrecognised data, a non-positive width, or a result
// outside 1 to 4096 all give 1.
int StripCellCount(const std::vector<std::uint8_t>& data, int width) {
    if (width <= 0) return 1;
    long long pixels = 0;
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The PNG width is the big-endian 32-bit value at offset 16. The BMP width is the signed
    // little-endian value at offset 18, so a negative BMP width falls through to 1.
    if (data.size() >= 24 && std::equal(std::begin(png), std::end(png), data.begin()))
        pixels = ReadBigEndian32(data, 16);
    else if (data.size() >= 26 && data[0] == 'B' && data[1] == 'M')
        pixels = static_cast<std::int32_t>(std::uint32_t(data[18]) | std::uint32_t(data[19]) << 8 |
                                           std::uint32_t(data[20]) << 16 | std::uint32_t(data[21]) << 24);
    const long long cells = pixels / width;
    return cells >= 1 && cells <= 4096 ? static_cast<int>(cells) : 1;
}

// ---------------------------------------------------------------------------------------------
// ConsoleObject

ConsoleObject::ConsoleObject(std::shared_ptr<ConsoleLink> link, int owner, int view)
    : link_(std::move(link)), owner_(owner), view_(view) {}

// A view_ of 0 means the object is not bound to a view and follows whichever view is active in the
// console.
HeadlessView* ConsoleObject::TargetView() const {
    HeadlessConsole* console = Console();
    if (!console) return nullptr;
    const int id = view_ ? view_ : console->ActiveView();
    return console->HasView(id) ? &console->View(id) : nullptr;
}

// Unlike TargetView, an object with view_ 0 gets no view here, so result-pane calls made through
// it fail with E_UNEXPECTED.
HeadlessView* ConsoleObject::OwnView() const {
    HeadlessConsole* console = Console();
    if (!console || !view_ || !console->HasView(view_)) return nullptr;
    return &console->View(view_);
}

HRESULT ConsoleObject::SetHeader(IHeaderCtrl2*) { return Console() ? S_OK : E_UNEXPECTED; }

HRESULT ConsoleObject::QueryResultView(IUnknown** view) {
    if (!view) return E_POINTER;
    *view = nullptr;
    HeadlessView* own = OwnView();
    if (!own) return E_UNEXPECTED;
    // Hands back the view's message or HTML object as IUnknown. A list view has no such object to
    // give.
    if (own->kind_ == ResultViewKind::Message) return own->messageObject_->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(view));
    if (own->kind_ == ResultViewKind::Html) return own->htmlObject_->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(view));
    return E_UNEXPECTED;
}

HRESULT ConsoleObject::QueryScopeImageList(IImageList** images) {
    if (!images) return E_POINTER;
    *images = nullptr;
    HeadlessConsole* console = Console();
    auto* instance = console ? console->FindInstance(owner_) : nullptr;
    if (!instance) return E_UNEXPECTED;
    // Scope images come from the owner's instance in the console, whereas result images come from
    // its component in this view.
    return instance->images->QueryInterface(IImageList::iid, reinterpret_cast<void**>(images));
}

HRESULT ConsoleObject::QueryResultImageList(IImageList** images) {
    if (!images) return E_POINTER;
    *images = nullptr;
    HeadlessView* own = OwnView();
    // FindComponent uses the owner id, so a snap-in only ever gets its own result image list.
    auto* component = own ? own->FindComponent(owner_) : nullptr;
    if (!component) return E_UNEXPECTED;
    return component->images->QueryInterface(IImageList::iid, reinterpret_cast<void**>(images));
}

HRESULT ConsoleObject::UpdateAllViews(IDataObject* dataObject, LPARAM data, LPARAM hint) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    return console->UpdateAllViews(owner_, dataObject, data, hint);
}

HRESULT ConsoleObject::MessageBox(const char* text, const char* title, std::uint32_t style, int* result) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    // The answer is passed back only when result is given, and the call reports S_OK whatever the
    // answer was.
    const int answer = CurrentPresenter().MessageBox(console->MainWindow(), Text(text), Text(title), style);
    if (result) *result = answer;
    return S_OK;
}

HRESULT ConsoleObject::QueryConsoleVerb(IConsoleVerb** verbs) {
    if (!verbs) return E_POINTER;
    *verbs = nullptr;
    HeadlessView* view = TargetView();
    if (!view) return E_UNEXPECTED;
    return view->verbObject_->QueryInterface(IConsoleVerb::iid, reinterpret_cast<void**>(verbs));
}

HRESULT ConsoleObject::SelectScopeItem(HSCOPEITEM item) {
    HeadlessView* view = TargetView();
    if (!view) return E_UNEXPECTED;
    return view->Select(item);
}

HRESULT ConsoleObject::GetMainWindow(WindowHandle* window) {
    if (!window) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    *window = console->MainWindow();
    return S_OK;
}

HRESULT ConsoleObject::Expand(HSCOPEITEM item, bool expand) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    if (!console->Exists(item)) return E_INVALIDARG;
    HRESULT hr = expand ? console->Expand(item) : console->Collapse(item);
    // The observer is told about the request even when the expand or collapse failed.
    if (console->observer_) console->observer_->ScopeItemExpansion(item, expand);
    // Success codes other than S_OK, such as S_FALSE, are reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ConsoleObject::SetStatusText(const char* text) {
    HeadlessView* view = TargetView();
    if (!view) return E_UNEXPECTED;
    view->statusText_ = Text(text);
    // Every text set, empty ones included, is also appended to statusHistory_.
    view->statusHistory_.push_back(view->statusText_);
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::InsertItem(SCOPEDATAITEM* item) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    return console->InsertItem(owner_, item);
}

HRESULT ConsoleObject::DeleteItem(HSCOPEITEM item, bool deleteThis) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item);
    if (!node) return E_INVALIDARG;
    // With deleteThis set, the node must belong to the caller. Without it, only the node's
    // existence is checked here.
    if (deleteThis && node->owner != owner_) return E_INVALIDARG;
    return console->DeleteItem(item, deleteThis);
}

HRESULT ConsoleObject::SetItem(SCOPEDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item->ID);
    // Only the caller's own snap-in nodes can be changed; any other kind of node, or another
    // snap-in's node, gives E_INVALIDARG.
    if (!node || node->owner != owner_ || node->kind != ScopeItemKind::Snapin) return E_INVALIDARG;
    if (item->mask & SDI_STR) {
        // With the callback marker, the flag is set and Text stores empty text, so the name is
        // fetched later.
        node->nameCallback = item->displayname == MMC_CALLBACK;
        node->name = Text(item->displayname);
    }
    if (item->mask & SDI_IMAGE) {
        node->imageCallback = item->nImage == MMC_IMAGECALLBACK;
        node->image = item->nImage;
    }
    if (item->mask & SDI_OPENIMAGE) {
        node->openImageCallback = item->nOpenImage == MMC_IMAGECALLBACK;
        node->openImage = item->nOpenImage;
    }
    if (item->mask & SDI_STATE) node->state = item->nState;
    if (item->mask & SDI_CHILDREN) {
        node->childrenKnown = true;
        node->childrenCount = item->cChildren;
    }
    if (item->mask & SDI_PARAM) node->cookie = item->lParam;
    // Runs after every masked field has been applied, so the update notice sees all the changes at
    // once.
    console->ScopeItemUpdated(item->ID);
    return S_OK;
}

HRESULT ConsoleObject::GetItem(SCOPEDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item->ID);
    if (!node) return E_INVALIDARG;
    // Works on a copy, so the node pointer is not used again after FetchName and FetchImages have
    // run.
    const HeadlessConsole::Node copy = *node;
    if (item->mask & SDI_STR) {
        // The name is kept in text_, so displayname points into this object and stays valid only
        // until the next call that sets text_.
        text_ = console->FetchName(copy);
        item->displayname = text_.c_str();
    }
    if (item->mask & (SDI_IMAGE | SDI_OPENIMAGE)) {
        int image = 0, open = 0;
        console->FetchImages(copy, image, open);
        if (item->mask & SDI_IMAGE) item->nImage = image;
        if (item->mask & SDI_OPENIMAGE) item->nOpenImage = open;
    }
    if (item->mask & SDI_STATE) item->nState = copy.state;
    if (item->mask & SDI_CHILDREN)
        item->cChildren = copy.children.empty() && copy.childrenKnown ? copy.childrenCount : static_cast<int>(copy.children.size());
    if (item->mask & SDI_PARAM) item->lParam = copy.cookie;
    return S_OK;
}

HRESULT ConsoleObject::GetChildItem(HSCOPEITEM item, HSCOPEITEM* child, MMC_COOKIE* cookie) {
    if (!child) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item);
    if (!node) return E_INVALIDARG;
    *child = node->children.empty() ? 0 : node->children.front();
    if (cookie) *cookie = *child ? console->FindNode(*child)->cookie : 0;
    return S_OK;
}

HRESULT ConsoleObject::GetNextItem(HSCOPEITEM item, HSCOPEITEM* next, MMC_COOKIE* cookie) {
    if (!next) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item);
    if (!node) return E_INVALIDARG;
    *next = 0;
    // The sibling is found in the parent's ordered children list. A root node or a last child
    // gives 0.
    if (auto* parent = console->FindNode(node->parent)) {
        auto at = std::find(parent->children.begin(), parent->children.end(), item);
        if (at != parent->children.end() && at + 1 != parent->children.end()) *next = *(at + 1);
    }
    if (cookie) *cookie = *next ? console->FindNode(*next)->cookie : 0;
    return S_OK;
}

HRESULT ConsoleObject::GetParentItem(HSCOPEITEM item, HSCOPEITEM* parent, MMC_COOKIE* cookie) {
    if (!parent) return E_POINTER;
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    auto* node = console->FindNode(item);
    if (!node) return E_INVALIDARG;
    *parent = node->parent;
    // A root node has parent 0, which gives a cookie of 0.
    if (cookie) *cookie = node->parent ? console->FindNode(node->parent)->cookie : 0;
    return S_OK;
}

// This form only expands, and unlike Expand(item, expand) it does not tell the observer.
HRESULT ConsoleObject::Expand(HSCOPEITEM item) {
    HeadlessConsole* console = Console();
    if (!console) return E_UNEXPECTED;
    if (!console->Exists(item)) return E_INVALIDARG;
    const HRESULT hr = console->Expand(item);
    return FAILED(hr) ? hr : S_OK;
}

// With RDI_INDEX the row is picked by its position in rows_, otherwise by itemID. ownOnly limits
// the result to the caller's own list rows, excluding rows that stand for scope items.
HeadlessView::Row* ConsoleObject::RowFor(HeadlessView& view, const RESULTDATAITEM& item, bool ownOnly) {
    HeadlessView::Row* row = nullptr;
    if (item.mask & RDI_INDEX) {
        if (item.nIndex >= 0 && static_cast<std::size_t>(item.nIndex) < view.rows_.size()) row = &view.rows_[item.nIndex];
    } else {
        row = view.FindRow(item.itemID);
    }
    if (row && ownOnly && (row->scopeItem || row->owner != owner_)) return nullptr;
    return row;
}

// 0 when the console or the node is gone.
MMC_COOKIE ConsoleObject::ScopeCookie(HSCOPEITEM item) const {
    HeadlessConsole* console = Console();
    auto* node = console ? console->FindNode(item) : nullptr;
    return node ? node->cookie : 0;
}

HRESULT ConsoleObject::InsertItem(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (item->bScopeItem) return E_INVALIDARG;
    // Rows may only be added while the caller owns the view's selected scope node and the view is
    // showing a list.
    if (view->console_.OwnerOf(view->selected_) != owner_ || view->kind_ != ResultViewKind::List) return E_UNEXPECTED;
    HeadlessView::Row row;
    // Ids come from a per-view counter, so they are unrelated to a row's position in rows_.
    row.id = view->nextRow_++;
    row.owner = owner_;
    // Text that comes without RDI_STR, or as the callback marker, is fetched later from the
    // snap-in.
    row.textCallback = !(item->mask & RDI_STR) || item->str == MMC_CALLBACK;
    row.text = Text(item->str);
    row.imageCallback = (item->mask & RDI_IMAGE) && item->nImage == MMC_IMAGECALLBACK;
    row.image = (item->mask & RDI_IMAGE) ? item->nImage : 0;
    row.lParam = (item->mask & RDI_PARAM) ? item->lParam : 0;
    row.state = (item->mask & RDI_STATE) ? item->nState : 0;
    row.indent = (item->mask & RDI_INDENT) ? item->iIndent : 0;
    view->rows_.push_back(row);
    item->itemID = row.id;
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::DeleteItem(HRESULTITEM item, int column) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    // Only column 0 is accepted, and it removes the whole row.
    if (column != 0) return E_INVALIDARG;
    auto at = std::find_if(view->rows_.begin(), view->rows_.end(), [&](const HeadlessView::Row& r) {
        return r.id == item && !r.scopeItem && r.owner == owner_;
    });
    if (at == view->rows_.end()) return E_INVALIDARG;
    view->rows_.erase(at);
    // If the deleted row was the current item, the current item falls back to the selected scope
    // node.
    if (view->current_.valid && view->current_.row && view->current_.rowId == item) view->SetCurrent({true, false, view->selected_, 0});
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::FindItemByLParam(LPARAM lParam, HRESULTITEM* item) {
    if (!item) return E_POINTER;
    *item = 0;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    for (auto& row : view->rows_) {
        if (!row.scopeItem && row.owner == owner_ && row.lParam == lParam) {
            *item = row.id;
            return S_OK;
        }
    }
    // Returns E_FAIL, not E_INVALIDARG, when none of the caller's rows carries lParam. The first
    // match in row order wins.
    return E_FAIL;
}

HRESULT ConsoleObject::DeleteAllRsltItems() {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    // Decided before erasing, because afterwards the current row can no longer be found to check
    // its owner.
    const bool currentGoes = view->current_.valid && view->current_.row && [&] {
        auto* row = view->FindRow(view->current_.rowId);
        return row && !row->scopeItem && row->owner == owner_;
    }();
    // Rows that stand for scope items, and rows belonging to other snap-ins, stay.
    std::erase_if(view->rows_, [&](const HeadlessView::Row& r) { return !r.scopeItem && r.owner == owner_; });
    if (currentGoes) view->SetCurrent({true, false, view->selected_, 0});
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::SetItem(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    HeadlessView::Row* row = RowFor(*view, *item, true);
    if (!row) return E_INVALIDARG;
    if (item->mask & RDI_STR) {
        row->textCallback = item->str == MMC_CALLBACK;
        row->text = Text(item->str);
    }
    if (item->mask & RDI_IMAGE) {
        row->imageCallback = item->nImage == MMC_IMAGECALLBACK;
        row->image = item->nImage;
    }
    if (item->mask & RDI_PARAM) row->lParam = item->lParam;
    if (item->mask & RDI_STATE) row->state = item->nState;
    if (item->mask & RDI_INDENT) row->indent = item->iIndent;
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::GetItem(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    HeadlessView::Row* found = RowFor(*view, *item, false);
    if (!found) return E_INVALIDARG;
    // Copied so the answers come from a single snapshot. Text is then kept in text_, whose pointer
    // lasts until text_ is next set.
    const HeadlessView::Row row = *found;
    item->itemID = row.id;
    item->bScopeItem = row.scopeItem;
    if (item->mask & RDI_STR) {
        // Scope-item rows always answer with the callback marker, so their names are never handed
        // out as text here.
        if (row.textCallback || row.scopeItem) {
            item->str = MMC_CALLBACK;
        } else {
            text_ = row.text;
            item->str = text_.c_str();
        }
    }
    if (item->mask & RDI_IMAGE) item->nImage = row.imageCallback ? MMC_IMAGECALLBACK : row.image;
    // For a scope-item row, lParam is the scope node's cookie rather than the row's own value.
    if (item->mask & RDI_PARAM) item->lParam = row.scopeItem ? ScopeCookie(row.scopeHandle) : row.lParam;
    if (item->mask & RDI_STATE) item->nState = row.state;
    if (item->mask & RDI_INDENT) item->iIndent = row.indent;
    if (item->mask & RDI_INDEX) {
        // Scans for the row's position, because a row found by id does not carry its index.
        for (std::size_t i = 0; i < view->rows_.size(); ++i)
            if (view->rows_[i].id == row.id) item->nIndex = static_cast<int>(i);
    }
    return S_OK;
}

HRESULT ConsoleObject::GetNextItem(RESULTDATAITEM* item) {
    if (!item) return E_POINTER;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    // An nIndex of -1 starts at the first row; any other value starts just after that index. A row
    // matches when it has every bit in nState, so nState 0 matches any row. For example, with
    // states [0, selected, selected] and a search for selected rows: -1 gives 1, then 2, then -1
    // with S_FALSE.
    const int start = item->nIndex < 0 ? 0 : item->nIndex + 1;
    for (std::size_t i = static_cast<std::size_t>(start); i < view->rows_.size(); ++i) {
        const auto& row = view->rows_[i];
        if ((row.state & item->nState) != item->nState) continue;
        item->nIndex = static_cast<int>(i);
        item->itemID = row.id;
        item->bScopeItem = row.scopeItem;
        item->lParam = row.scopeItem ? ScopeCookie(row.scopeHandle) : row.lParam;
        return S_OK;
    }
    item->nIndex = -1;
    return S_FALSE;
}

HRESULT ConsoleObject::ModifyItemState(int index, HRESULTITEM item, std::uint32_t add, std::uint32_t remove) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    RESULTDATAITEM key;
    key.itemID = item;
    key.nIndex = index;
    // A nonzero item id looks the row up by id; id 0 looks it up by index.
    key.mask = item ? 0 : RDI_INDEX;
    HeadlessView::Row* row = RowFor(*view, key, false);
    if (!row) return E_INVALIDARG;
    const HRESULTITEM id = row->id;
    row->state = (row->state & ~remove) | add;
    // Adding LVIS_SELECTED clears that bit on every other row and passes the row to SelectRow. Any
    // other state change just marks the view changed.
    if (add & LVIS_SELECTED) {
        for (auto& other : view->rows_)
            if (other.id != id) other.state &= ~LVIS_SELECTED;
        view->SelectRow(id);
    } else {
        view->Changed();
    }
    return S_OK;
}

HRESULT ConsoleObject::UpdateItem(HRESULTITEM item) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (!view->FindRow(item)) return E_INVALIDARG;
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::Sort(int column, std::uint32_t options, LPARAM userParam) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    // Only the descending flag is taken from options.
    return view->SortRows(column, (options & RSI_DESCENDING) != 0, userParam);
}

HRESULT ConsoleObject::SetDescBarText(const char* text) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    view->descriptionBar_ = Text(text);
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::InsertColumn(int column, const char* title, int format, int width) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    // column may equal the column count, which appends. With 3 columns, 3 appends and 4 gives
    // E_INVALIDARG.
    if (column < 0 || static_cast<std::size_t>(column) > view->columns_.size()) return E_INVALIDARG;
    view->columns_.insert(view->columns_.begin() + column, ResultColumn{Text(title), format, width});
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::DeleteColumn(int column) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (column < 0 || static_cast<std::size_t>(column) >= view->columns_.size()) return E_INVALIDARG;
    view->columns_.erase(view->columns_.begin() + column);
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::SetColumnText(int column, const char* title) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (column < 0 || static_cast<std::size_t>(column) >= view->columns_.size()) return E_INVALIDARG;
    view->columns_[column].title = Text(title);
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::GetColumnText(int column, std::string& title) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (column < 0 || static_cast<std::size_t>(column) >= view->columns_.size()) return E_INVALIDARG;
    title = view->columns_[column].title;
    return S_OK;
}

HRESULT ConsoleObject::SetColumnWidth(int column, int width) {
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (column < 0 || static_cast<std::size_t>(column) >= view->columns_.size()) return E_INVALIDARG;
    view->columns_[column].width = width;
    view->Changed();
    return S_OK;
}

HRESULT ConsoleObject::GetColumnWidth(int column, int* width) {
    if (!width) return E_POINTER;
    HeadlessView* view = OwnView();
    if (!view) return E_UNEXPECTED;
    if (column < 0 || static_cast<std::size_t>(column) >= view->columns_.size()) return E_INVALIDARG;
    *width = view->columns_[column].width;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// VerbObject

VerbObject::VerbObject(std::shared_ptr<ConsoleLink> link, int view) : link_(std::move(link)), view_(view) {}

HeadlessView* VerbObject::View() const {
    HeadlessConsole* console = link_->console;
    return console && console->HasView(view_) ? &console->View(view_) : nullptr;
}

HRESULT VerbObject::GetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool* value) {
    if (!value) return E_POINTER;
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    if (!KnownVerb(verb) || !KnownButtonState(state)) return E_INVALIDARG;
    // A verb that was never set reads as false for every state.
    auto found = view->verbs_.states.find(verb);
    *value = found != view->verbs_.states.end() && (found->second & state);
    return S_OK;
}

HRESULT VerbObject::SetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool value) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    if (!KnownVerb(verb) || !KnownButtonState(state)) return E_INVALIDARG;
    auto& bits = view->verbs_.states[verb];
    // States are kept as bit flags per verb, with the enum value itself used as the mask. The map
    // entry is created on the first set.
    bits = value ? (bits | state) : (bits & ~static_cast<std::uint32_t>(state));
    view->Changed();
    return S_OK;
}

HRESULT VerbObject::SetDefaultVerb(MMC_CONSOLE_VERB verb) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    // MMC_VERB_NONE is accepted here so the default verb can be cleared.
    if (verb != MMC_VERB_NONE && !KnownVerb(verb)) return E_INVALIDARG;
    // Setting the default verb sends no change notice.
    view->verbs_.defaultVerb = verb;
    return S_OK;
}

HRESULT VerbObject::GetDefaultVerb(MMC_CONSOLE_VERB* verb) {
    if (!verb) return E_POINTER;
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    *verb = view->verbs_.defaultVerb;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// ImageListObject

HRESULT ImageListObject::ImageListSetIcon(std::span<const std::uint8_t> icon, long index) {
    // Keeps a private copy of the bytes at index, replacing any image already there.
    if (index < 0) return E_INVALIDARG;
    if (icon.empty()) return E_POINTER;
    ImageRef ref;
    ref.data = std::make_shared<const std::vector<std::uint8_t>>(icon.begin(), icon.end());
    images_[static_cast<int>(index)] = ref;
    return S_OK;
}

HRESULT ImageListObject::ImageListSetStrip(std::span<const std::uint8_t> smallStrip, std::span<const std::uint8_t>,
                                           long start, COLORREF mask) {
    if (start < 0) return E_INVALIDARG;
    if (smallStrip.empty()) return E_POINTER;
    auto data = std::make_shared<const std::vector<std::uint8_t>>(smallStrip.begin(), smallStrip.end());
    // The strip is cut into 16-pixel cells using its header width, and each cell goes to start,
    // start+1 and so on, all sharing one copy of the bytes. A 48-pixel strip at start 5 fills 5, 6
    // and 7. The large strip is ignored.
    const int cells = StripCellCount(*data, 16);
    for (int cell = 0; cell < cells; ++cell) {
        ImageRef ref;
        ref.data = data;
        ref.cell = cell;
        ref.masked = true;
        ref.mask = mask;
        images_[static_cast<int>(start) + cell] = ref;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Toolbars

ToolbarObject::ToolbarObject(std::shared_ptr<ConsoleLink> link, int view, int owner, IExtendControlbar* extension)
    : link_(std::move(link)), view_(view), owner_(owner), extension_(extension) {}

// Only a toolbar currently attached to its view triggers a redraw. Changes to a detached toolbar
// are just stored.
void ToolbarObject::Changed() {
    HeadlessConsole* console = link_->console;
    if (!console || !console->HasView(view_)) return;
    HeadlessView& view = console->View(view_);
    for (auto& attached : view.attached_)
        if (attached.get() == this) {
            view.Changed();
            return;
        }
}

HRESULT ToolbarObject::AddBitmap(int count, std::span<const std::uint8_t> bitmap, int width, int height, COLORREF mask) {
    // count is capped at 4096, the same bound StripCellCount uses.
    if (count <= 0 || width <= 0 || height <= 0 || count > 4096) return E_INVALIDARG;
    if (bitmap.empty()) return E_POINTER;
    auto data = std::make_shared<const std::vector<std::uint8_t>>(bitmap.begin(), bitmap.end());
    for (int cell = 0; cell < count; ++cell) {
        ImageRef ref;
        ref.data = data;
        ref.cell = cell;
        ref.width = width;
        ref.height = height;
        ref.masked = true;
        ref.mask = mask;
        images_.push_back(ref);
    }
    Changed();
    return S_OK;
}

HRESULT ToolbarObject::AddButtons(int count, const MMCBUTTON* buttons) {
    if (count < 0) return E_INVALIDARG;
    if (count && !buttons) return E_POINTER;
    for (int i = 0; i < count; ++i) {
        // Each button is inserted at the current end. If one fails, the buttons added before it
        // stay.
        const HRESULT hr = InsertButton(static_cast<int>(buttons_.size()), &buttons[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ToolbarObject::InsertButton(int index, const MMCBUTTON* button) {
    if (!button) return E_POINTER;
    if (index < 0 || static_cast<std::size_t>(index) > buttons_.size()) return E_INVALIDARG;
    ToolbarButtonInfo info;
    info.commandId = button->idCommand;
    info.image = button->nBitmap;
    info.text = Text(button->lpButtonText);
    info.tooltip = Text(button->lpTooltipText);
    info.state = button->fsState;
    info.type = button->fsType;
    buttons_.insert(buttons_.begin() + index, info);
    Changed();
    return S_OK;
}

HRESULT ToolbarObject::DeleteButton(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) return E_INVALIDARG;
    buttons_.erase(buttons_.begin() + index);
    Changed();
    return S_OK;
}

HRESULT ToolbarObject::GetButtonState(int commandId, MMC_BUTTON_STATE state, bool* value) {
    if (!value) return E_POINTER;
    if (!KnownButtonState(state)) return E_INVALIDARG;
    for (auto& button : buttons_) {
        // Separators carry no state. The first matching button answers.
        if (button.commandId == commandId && button.type != TBSTYLE_SEP) {
            *value = (button.state & ToolbarStateBit(state)) != 0;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT ToolbarObject::SetButtonState(int commandId, MMC_BUTTON_STATE state, bool value) {
    if (!KnownButtonState(state)) return E_INVALIDARG;
    bool found = false;
    const std::uint8_t bit = ToolbarStateBit(state);
    // Every non-separator button with this command id is changed, not only the first.
    for (auto& button : buttons_) {
        if (button.commandId == commandId && button.type != TBSTYLE_SEP) {
            button.state = value ? (button.state | bit) : (button.state & ~bit);
            found = true;
        }
    }
    if (!found) return E_INVALIDARG;
    Changed();
    return S_OK;
}

ToolbarInfo ToolbarObject::Info() const { return ToolbarInfo{buttons_, images_, owner_}; }

ControlbarObject::ControlbarObject(std::shared_ptr<ConsoleLink> link, int view, int owner)
    : link_(std::move(link)), view_(view), owner_(owner) {}

// Compares IUnknown identities, so any interface pointer of a toolbar finds it. Only toolbars this
// controlbar created can be found.
ComPtr<ToolbarObject> ControlbarObject::Find(IUnknown* control) const {
    if (!control) return nullptr;
    ComPtr<IUnknown> identity;
    control->QueryInterface(IUnknown::iid, identity.put_void());
    for (auto& toolbar : created_)
        if (toolbar->GetUnknown() == identity.get()) return toolbar;
    return nullptr;
}

HRESULT ControlbarObject::Create(MMC_CONTROL_TYPE type, IExtendControlbar* extension, IUnknown** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    if (!link_->console) return E_UNEXPECTED;
    if (type != TOOLBAR) return E_NOTIMPL;
    if (!extension) return E_POINTER;
    auto toolbar = MakeObject<ToolbarObject>(link_, view_, owner_, extension);
    created_.push_back(toolbar);
    // The toolbar goes into created_ before it is handed out, so Attach and Detach can find it
    // later.
    return toolbar->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(control));
}

HRESULT ControlbarObject::Attach(MMC_CONTROL_TYPE type, IUnknown* control) {
    HeadlessConsole* console = link_->console;
    if (!console || !console->HasView(view_)) return E_UNEXPECTED;
    if (type != TOOLBAR) return E_NOTIMPL;
    auto toolbar = Find(control);
    if (!toolbar) return E_INVALIDARG;
    HeadlessView& view = console->View(view_);
    // Attaching an already attached toolbar succeeds without change.
    if (std::find(view.attached_.begin(), view.attached_.end(), toolbar) == view.attached_.end()) {
        view.attached_.push_back(toolbar);
        view.Changed();
    }
    return S_OK;
}

HRESULT ControlbarObject::Detach(IUnknown* control) {
    HeadlessConsole* console = link_->console;
    if (!console || !console->HasView(view_)) return E_UNEXPECTED;
    auto toolbar = Find(control);
    if (!toolbar) return E_INVALIDARG;
    HeadlessView& view = console->View(view_);
    auto at = std::find(view.attached_.begin(), view.attached_.end(), toolbar);
    // Detaching a toolbar that is not attached succeeds without change.
    if (at != view.attached_.end()) {
        view.attached_.erase(at);
        view.Changed();
    }
    return S_OK;
}

void ControlbarObject::Shutdown() {
    // Disconnect is called on each created toolbar before the list is dropped.
    for (auto& toolbar : created_) toolbar->Disconnect();
    created_.clear();
}

// ---------------------------------------------------------------------------------------------
// Result views

MessageViewObject::MessageViewObject(std::shared_ptr<ConsoleLink> link, int view)
    : link_(std::move(link)), view_(view) {}

HeadlessView* MessageViewObject::View() const {
    HeadlessConsole* console = link_->console;
    return console && console->HasView(view_) ? &console->View(view_) : nullptr;
}

HRESULT MessageViewObject::SetTitleText(const char* title) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    view->message_.title = Text(title);
    view->Changed();
    return S_OK;
}

HRESULT MessageViewObject::SetBodyText(const char* body) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    view->message_.body = Text(body);
    view->Changed();
    return S_OK;
}

HRESULT MessageViewObject::SetIcon(IconIdentifier icon) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    if (icon != Icon_None && (icon < Icon_Error || icon > Icon_Information)) return E_INVALIDARG;
    view->message_.icon = icon;
    view->Changed();
    return S_OK;
}

HRESULT MessageViewObject::Clear() {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    // Resets title, body and icon together.
    view->message_ = {};
    view->Changed();
    return S_OK;
}

HtmlViewObject::HtmlViewObject(std::shared_ptr<ConsoleLink> link, int view) : link_(std::move(link)), view_(view) {}

HeadlessView* HtmlViewObject::View() const {
    HeadlessConsole* console = link_->console;
    return console && console->HasView(view_) ? &console->View(view_) : nullptr;
}

HRESULT HtmlViewObject::SetHtml(const std::string& html, const std::string& baseUrl) {
    HeadlessView* view = View();
    if (!view || view->kind_ != ResultViewKind::Html) return E_UNEXPECTED;
    // The base URL is passed both as the base and as the location.
    view->SetHtmlDocument(html, baseUrl, baseUrl);
    return S_OK;
}

HRESULT HtmlViewObject::GetHtml(std::string& html) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    // The getters answer for any kind of view, with whatever HTML state the view currently holds.
    html = view->html_.html;
    return S_OK;
}

HRESULT HtmlViewObject::GetTitle(std::string& title) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    title = view->html_.title;
    return S_OK;
}

HRESULT HtmlViewObject::GetLocation(std::string& url) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    url = view->html_.location;
    return S_OK;
}

HRESULT HtmlViewObject::Navigate(const std::string& url) {
    HeadlessView* view = View();
    if (!view || view->kind_ != ResultViewKind::Html) return E_UNEXPECTED;
    return view->LoadHtml(url) ? S_OK : E_INVALIDARG;
}

HRESULT HtmlViewObject::Advise(IHtmlViewEvents* events) {
    HeadlessView* view = View();
    if (!view) return E_UNEXPECTED;
    // A second Advise replaces the earlier sink.
    view->htmlEvents_ = ComPtr<IHtmlViewEvents>(events);
    return S_OK;
}

HeadlessView* HtmlViewObject::HtmlView() const {
    HeadlessView* view = View();
    return view && view->kind_ == ResultViewKind::Html ? view : nullptr;
}

// Runs edit on the view's document and redisplays it only on S_OK. S_FALSE, for no such element,
// leaves the display as it was.
template <class Edit>
HRESULT HtmlViewObject::EditDocument(Edit edit) {
    HeadlessView* view = HtmlView();
    if (!view) return E_UNEXPECTED;
    const HRESULT hr = edit(view->document_);
    if (hr == S_OK) view->ShowDocument();
    return hr;
}

HRESULT HtmlViewObject::HasElement(const std::string& id) {
    HeadlessView* view = HtmlView();
    if (!view) return E_UNEXPECTED;
    return view->document_.HasElement(id) ? S_OK : S_FALSE;
}

HRESULT HtmlViewObject::GetClassName(const std::string& id, std::string& className) {
    className.clear();
    HeadlessView* view = HtmlView();
    if (!view) return E_UNEXPECTED;
    auto value = view->document_.ClassName(id);
    if (!value) return S_FALSE;
    className = std::move(*value);
    return S_OK;
}

HRESULT HtmlViewObject::SetClassName(const std::string& id, const std::string& className) {
    return EditDocument([&](HtmlDocument& document) { return document.SetClassName(id, className) ? S_OK : S_FALSE; });
}

HRESULT HtmlViewObject::GetInnerText(const std::string& id, std::string& text) {
    text.clear();
    HeadlessView* view = HtmlView();
    if (!view) return E_UNEXPECTED;
    auto value = view->document_.InnerText(id);
    if (!value) return S_FALSE;
    text = std::move(*value);
    return S_OK;
}

HRESULT HtmlViewObject::SetInnerText(const std::string& id, const std::string& text) {
    return EditDocument([&](HtmlDocument& document) { return document.SetInnerText(id, text) ? S_OK : S_FALSE; });
}

HRESULT HtmlViewObject::CallFunction(const std::string& name, const std::vector<std::string>& arguments) {
    HeadlessView* view = HtmlView();
    if (!view) return E_UNEXPECTED;
    const HRESULT hr = view->document_.CallFunction(name, arguments);
    // Unlike the edits, any success code, S_FALSE included, redisplays the document.
    if (SUCCEEDED(hr)) view->ShowDocument();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// MenuCallback

MenuCallback::MenuCallback(std::vector<MenuEntry>* entries, int source, std::uint32_t allowed)
    : entries_(entries), source_(source), allowed_(allowed) {}

HRESULT MenuCallback::AddItem(const CONTEXTMENUITEM* item) {
    if (!entries_) return E_UNEXPECTED;
    if (!item) return E_POINTER;
    const std::uint32_t point = item->lInsertionPointID;
    // Primary insertion points map to bits of allowed_, counted from
    // CCM_INSERTIONPOINTID_PRIMARY_TOP; for example, TOP+2 needs bit value 4. Any other point must
    // be a submenu command id added earlier through this callback.
    const bool primary = point >= CCM_INSERTIONPOINTID_PRIMARY_TOP && point <= CCM_INSERTIONPOINTID_PRIMARY_VIEW;
    const bool allowed = primary ? (allowed_ & (1u << (point - CCM_INSERTIONPOINTID_PRIMARY_TOP))) != 0
                                 : std::find(submenus_.begin(), submenus_.end(), point) != submenus_.end();
    if (!allowed) return E_INVALIDARG;
    const bool separator = (item->fSpecialFlags & CCM_SPECIAL_SEPARATOR) != 0;
    if (!separator) {
        // Separators need no name. Other items need a real name and a command id with no reserved
        // bits set.
        if (!item->strName || item->strName == MMC_CALLBACK) return E_INVALIDARG;
        if (static_cast<std::uint32_t>(item->lCommandID) & CCM_COMMANDID_MASK_RESERVED) return E_INVALIDARG;
    }
    // Test-only items go through every check but are not added.
    if (item->fSpecialFlags & CCM_SPECIAL_TESTONLY) return S_OK;
    // A submenu's command id becomes a valid insertion point for later items added through this
    // callback.
    if (item->fSpecialFlags & CCM_SPECIAL_SUBMENU) submenus_.push_back(static_cast<std::uint32_t>(item->lCommandID));
    MenuEntry entry;
    entry.name = separator ? std::string() : Text(item->strName);
    entry.statusText = separator ? std::string() : Text(item->strStatusBarText);
    entry.commandId = item->lCommandID;
    entry.insertionPoint = point;
    entry.flags = item->fFlags;
    entry.specialFlags = item->fSpecialFlags;
    entry.source = source_;
    entries_->push_back(std::move(entry));
    return S_OK;
}

} // namespace platform
