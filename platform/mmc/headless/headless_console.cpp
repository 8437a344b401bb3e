/*
 * Runs a management console without a window, for snap-ins. HeadlessConsole keeps the scope tree
 * as nodes keyed by handle, the snap-in instances keyed by id, and the views. Each HeadlessView
 * holds one selected scope item and its result pane, and creates a snap-in's component for itself
 * the first time the view needs it. Snap-ins reach both classes only through the objects in
 * console_objects.h, which share the console's link. Calls into snap-ins can re-enter and change
 * the tree, rows or selection. So methods copy what they need first, hold COM references across
 * each call, and check again afterwards that items still exist.
 */
#include "platform/mmc/headless/headless_console.h"

#include "platform/base/text_format.h"
#include "platform/mmc/headless/class_source.h"
#include "platform/mmc/headless/console_objects.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

constexpr char kConsoleRootName[] = "Console Root";
// Caps how many chained selections RunSelections carries out in one run; a request left over after
// that many rounds is dropped.
constexpr int kMaxSelectionRounds = 16;
// 16 MiB, the largest page LoadFileUrl will read.
constexpr std::size_t kMaxHtmlSize = 16 * 1024 * 1024;

// Only `text` is lowered to ASCII lower case, so every prefix passed in must already be lower
// case; "FILE:/x" then matches "file:".
bool StartsWith(const std::string& text, const char* prefix) {
    const std::size_t length = std::char_traits<char>::length(prefix);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A snap-in's result view type picks the pane: empty means the default list, a GUID must be the
// message view, and some URL schemes mean HTML. Any other GUID or text gives Unsupported, which
// ShowItem turns into a warning message.
ResultViewKind Classify(const std::string& viewType) {
    if (viewType.empty()) return ResultViewKind::List;
    if (auto guid = ParseGuid(viewType)) return *guid == CLSID_MessageView ? ResultViewKind::Message : ResultViewKind::Unsupported;
    for (const char* scheme : {"res://", "file:", "qrc:", "http://", "https://", "about:"})
        if (StartsWith(viewType, scheme)) return ResultViewKind::Html;
    return ResultViewKind::Unsupported;
}

/// Orders texts without regard to ASCII case, then by their bytes.
int CompareText(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        const int x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // After an equal common prefix, the shorter text sorts first, whatever the case.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

bool LoadFileUrl(const std::string& url, std::string& html, std::string& baseUrl) {
    if (!StartsWith(url, "file:")) return false;
    std::string path = url.substr(5);
    if (path.rfind("//", 0) == 0) path = path.substr(2);
    if (path.empty() || path.front() != '/') return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string text;
    char buffer[65536];
    // The loop also runs for a last short read, which fails the stream but still sets gcount. The
    // size test comes after each chunk, so at most one chunk past the limit is read before giving
    // up.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxHtmlSize) return false;
    }
    // The outputs are set only on success; on any failure the caller's strings stay as they were.
    html = std::move(text);
    baseUrl = url;
    return true;
}

// Turns a snap-in's string into a name; a null pointer or the MMC_CALLBACK marker both become an
// empty string.
std::string NameFrom(const char* text) { return text && text != MMC_CALLBACK ? std::string(text) : std::string(); }

} // namespace

// =============================================================================================
// HeadlessView

HeadlessView::HeadlessView(HeadlessConsole& console, int id) : console_(console), id_(id) {
    // Each view owns one verb, message and HTML object. They keep only the console link and this
    // view's id, so a snap-in holding one past the view's life reaches nothing.
    verbObject_ = MakeObject<VerbObject>(console.link_, id);
    messageObject_ = MakeObject<MessageViewObject>(console.link_, id);
    htmlObject_ = MakeObject<HtmlViewObject>(console.link_, id);
}

void HeadlessView::Changed() { console_.ViewChanged(id_); }

// Returns a pointer into components_; it is valid only until that owner's slot is erased.
HeadlessView::Component* HeadlessView::FindComponent(int owner) {
    auto found = components_.find(owner);
    return found == components_.end() ? nullptr : &found->second;
}

// Creates the owner's component for this view on first use. It returns null for an unknown or
// destroyed instance, and when the component cannot be created or initialised; those two cases are
// also reported as console problems.
HeadlessView::Component* HeadlessView::EnsureComponent(int owner) {
    if (Component* existing = FindComponent(owner)) return existing;
    auto* instance = console_.FindInstance(owner);
    if (!instance || instance->destroyed || !instance->data) return nullptr;
    ComPtr<IComponent> component;
    HRESULT hr = instance->data->CreateComponent(component.put());
    if (FAILED(hr) || !component) {
        console_.AddProblem(Format("The snap-in \"%s\" could not create its view (0x%08X).", instance->name.c_str(),
                                   HResultBits(FAILED(hr) ? hr : E_POINTER)));
        return nullptr;
    }
    Component slot;
    slot.component = component;
    slot.console = MakeObject<ConsoleObject>(console_.link_, owner, id_);
    slot.images = MakeObject<ImageListObject>();
    // The slot exists before Initialize so the component can reach its console from it.
    components_[owner] = slot;
    hr = component->Initialize(slot.console.get());
    if (FAILED(hr)) {
        console_.AddProblem(Format("The snap-in \"%s\" could not start its view (0x%08X).", instance->name.c_str(),
                                   HResultBits(hr)));
        // The half-started component is destroyed and its slot removed, so the next
        // EnsureComponent tries again from scratch.
        component->Destroy(0);
        components_.erase(owner);
        return nullptr;
    }
    // The slot is looked up again after Initialize rather than reusing `slot`, which is only a
    // copy made before the call.
    Component& stored = components_[owner];
    stored.menus = component.As<IExtendContextMenu>();
    stored.compare = component.As<IResultDataCompareEx>();
    stored.controlbar = component.As<IExtendControlbar>();
    if (stored.controlbar) {
        stored.bar = MakeObject<ControlbarObject>(console_.link_, id_, owner);
        // Local copies keep the controlbar and bar referenced throughout SetControlbar, even if
        // the slot is erased while the snap-in runs.
        auto controlbar = stored.controlbar;
        auto bar = stored.bar;
        controlbar->SetControlbar(bar.get());
    }
    // Looked up again because the snap-in's calls may have removed the slot; the caller can then
    // get null.
    return FindComponent(owner);
}

HRESULT HeadlessView::NotifyItem(int owner, IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) {
    Component* slot = EnsureComponent(owner);
    if (!slot) return E_UNEXPECTED;
    // Holding its own reference keeps the component alive through Notify, even if the snap-in
    // destroys its slot from inside the call.
    ComPtr<IComponent> component = slot->component;
    return component->Notify(object, event, arg, param);
}

HeadlessView::Row* HeadlessView::FindRow(HRESULTITEM id) {
    for (auto& row : rows_)
        if (row.id == id) return &row;
    return nullptr;
}

// A scope row asks the console for the scope item's data object. A result row asks this view's
// component for one, using the row's lParam as the cookie.
ComPtr<IDataObject> HeadlessView::RowDataObject(const Row& row) {
    if (row.scopeItem) return console_.ScopeDataObject(row.scopeHandle);
    Component* slot = FindComponent(row.owner);
    if (!slot) return nullptr;
    ComPtr<IComponent> component = slot->component;
    ComPtr<IDataObject> object;
    if (FAILED(component->QueryDataObject(row.lParam, CCT_RESULT, object.put()))) return nullptr;
    return object;
}

// Reports which instance owns the current item, and whether that item is in the scope pane.
// Returns null, with owner 0, when nothing is current or the current row has gone.
ComPtr<IDataObject> HeadlessView::CurrentDataObject(int* owner, bool* inScopePane) {
    *owner = 0;
    *inScopePane = false;
    if (!current_.valid) return nullptr;
    if (current_.row) {
        Row* row = FindRow(current_.rowId);
        if (!row) return nullptr;
        // The row is copied because RowDataObject calls the snap-in, which may change rows_ and
        // leave `row` dangling.
        const Row copy = *row;
        *owner = copy.scopeItem ? console_.OwnerOf(copy.scopeHandle) : copy.owner;
        return RowDataObject(copy);
    }
    *owner = console_.OwnerOf(current_.scope);
    *inScopePane = true;
    return console_.ScopeDataObject(current_.scope);
}

// Moves the selection in two steps: the old item gets MMCN_SELECT with a deselect flag, then the
// new item gets it with a select flag. The same flags go to the owner's control bar, when it has
// one. No notification is sent if the item has no data object or no owner.
void HeadlessView::SetCurrent(CurrentItem item) {
    if (current_.valid) {
        int owner = 0;
        bool inScope = false;
        ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
        // Cleared before the old item is told, so calls made during the deselect notification see
        // nothing current.
        current_ = {};
        if (object && owner) {
            // The second half is 0 here and 1 for the new item below, marking deselect versus
            // select; the first half tells whether the item is in the scope pane.
            const LPARAM flags = MakeLong(inScope ? 1 : 0, 0);
            NotifyItem(owner, object.get(), MMCN_SELECT, flags, 0);
            if (Component* slot = FindComponent(owner); slot && slot->controlbar) {
                auto controlbar = slot->controlbar;
                controlbar->ControlbarNotify(MMCN_SELECT, flags, reinterpret_cast<LPARAM>(object.get()));
            }
        }
    }
    current_ = {};
    // Toolbars and verb states belong to one selection only. They start empty, and the component
    // sets them again while handling the new item's MMCN_SELECT.
    attached_.clear();
    verbs_ = {};
    current_ = item;
    if (item.valid) {
        int owner = 0;
        bool inScope = false;
        ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
        if (object && owner) {
            const LPARAM flags = MakeLong(inScope ? 1 : 0, 1);
            NotifyItem(owner, object.get(), MMCN_SELECT, flags, 0);
            if (Component* slot = FindComponent(owner); slot && slot->controlbar) {
                auto controlbar = slot->controlbar;
                controlbar->ControlbarNotify(MMCN_SELECT, flags, reinterpret_cast<LPARAM>(object.get()));
            }
        }
    }
    Changed();
}

// Returns the result pane to an empty list. It clears columns, rows, sort state, message, HTML
// document and title receiver, and the description text.
void HeadlessView::ClearResultPane() {
    kind_ = ResultViewKind::List;
    viewType_.clear();
    viewOptions_ = 0;
    columns_.clear();
    rows_.clear();
    sortColumn_ = -1;
    sortDescending_ = false;
    message_ = {};
    html_ = {};
    document_ = HtmlDocument();
    htmlEvents_.reset();
    descriptionBar_.clear();
}

// With atEnd false, the row goes in front of the first result row, so scope rows stay ahead of the
// snap-in's own rows.
void HeadlessView::AddScopeRow(HSCOPEITEM item, bool atEnd) {
    Row row;
    row.id = nextRow_++;
    row.scopeItem = true;
    row.scopeHandle = item;
    row.owner = console_.OwnerOf(item);
    auto position = rows_.end();
    if (!atEnd) position = std::find_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.scopeItem; });
    rows_.insert(position, row);
}

void HeadlessView::RemoveRowsOf(const std::vector<HSCOPEITEM>& items) {
    // Removes only scope rows; result rows stay even when their owner's items are removed.
    std::erase_if(rows_, [&](const Row& row) {
        return row.scopeItem && std::find(items.begin(), items.end(), row.scopeHandle) != items.end();
    });
}

// Shows a scope item in this view. The selection is cleared, the previous item gets MMCN_SHOW with
// 0, the pane is reset, and the item is expanded. The owner's component then gets MMCN_ADD_IMAGES,
// is asked for its view type, and gets MMCN_SHOW with 1. Finally the scope children are listed and
// the item becomes current.
void HeadlessView::ShowItem(HSCOPEITEM item) {
    SetCurrent({});
    // The previous item may have been deleted meanwhile; only an existing one is told it is
    // hidden.
    if (selected_ && console_.Exists(selected_)) {
        const HSCOPEITEM old = selected_;
        if (const int owner = console_.OwnerOf(old)) {
            ComPtr<IDataObject> object = console_.ScopeDataObject(old);
            if (object) NotifyItem(owner, object.get(), MMCN_SHOW, 0, old);
        }
    }
    ClearResultPane();
    selected_ = 0;
    if (!console_.Exists(item)) return;
    // As the management console does, a scope item shown for the first time is expanded first
    // (without showing it expanded), so its children can be listed in the result pane.
    console_.Expand(item);
    // Expanding calls into snap-ins, which may delete the item being shown, so existence is
    // checked again.
    if (!console_.Exists(item)) return;
    selected_ = item;

    // Node fields are copied into locals at once, since later calls into snap-ins can change or
    // erase the node.
    const auto* node = console_.FindNode(item);
    const int owner = node->owner;
    const MMC_COOKIE cookie = node->cookie;
    if (owner && node->kind == ScopeItemKind::Snapin) {
        Component* slot = EnsureComponent(owner);
        ComPtr<IDataObject> object = console_.ScopeDataObject(item);
        if (slot && object) {
            ComPtr<IComponent> component = slot->component;
            NotifyItem(owner, object.get(), MMCN_ADD_IMAGES, reinterpret_cast<LPARAM>(static_cast<IImageList*>(slot->images.get())), item);
            std::string type;
            long options = 0;
            const HRESULT hr = component->GetResultViewType(cookie, type, &options);
            // S_FALSE or a failure means the default list view; only a failure also discards the
            // options.
            if (FAILED(hr) || hr == S_FALSE) type.clear();
            if (FAILED(hr)) options = 0;
            viewType_ = type;
            viewOptions_ = options;
            kind_ = Classify(type);
            // The document is in place before the component is told, so that it can work on it
            // in MMCN_SHOW; its title reaches the receiver the component registers there.
            if (kind_ == ResultViewKind::Html) LoadHtml(viewType_);
            titleDelivered_ = false;
            if (kind_ == ResultViewKind::Unsupported) {
                message_.title = "This view cannot be shown";
                message_.body = Format("The snap-in asked for a view of the type \"%s\", which this console does not provide.",
                                       type.c_str());
                message_.icon = Icon_Warning;
            }
            NotifyItem(owner, object.get(), MMCN_SHOW, 1, item);
            // A title already sent during MMCN_SHOW, through ShowDocument, is not sent twice. The
            // check on selected_ skips the send when the snap-in moved to another item from inside
            // MMCN_SHOW.
            if (kind_ == ResultViewKind::Html && htmlEvents_ && !titleDelivered_ && selected_ == item) {
                ComPtr<IHtmlViewEvents> events = htmlEvents_;
                titleDelivered_ = true;
                events->TitleChange(html_.title);
            }
        }
    } else {
        // Console root and parent nodes have no component, so the console supplies the columns
        // itself; parent nodes get three.
        columns_.push_back({"Name", LVCFMT_LEFT, 250});
        if (node->kind == ScopeItemKind::ParentNode) {
            columns_.push_back({"Type", LVCFMT_LEFT, 150});
            columns_.push_back({"Description", LVCFMT_LEFT, 300});
        }
    }
    // A nested selection made during the notifications above has taken over this view, so the rest
    // of this call is abandoned.
    if (selected_ != item || !console_.Exists(item)) return;
    if (kind_ == ResultViewKind::List && !(viewOptions_ & MMC_VIEW_OPTIONS_EXCLUDE_SCOPE_ITEMS_FROM_LIST)) {
        const auto children = console_.Children(item);
        // Walked from the back and inserted at the front, so the children stay in order and come
        // before any result rows added during MMCN_SHOW. Example: children A, B, C and rows R1, R2
        // give A, B, C, R1, R2.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            Row row;
            row.id = nextRow_++;
            row.scopeItem = true;
            row.scopeHandle = *it;
            row.owner = console_.OwnerOf(*it);
            rows_.insert(rows_.begin(), row);
        }
        // Scope rows need at least one column to show in; the snap-in's own columns take its place
        // when it inserted any.
        if (columns_.empty() && !rows_.empty()) columns_.push_back({"Name", LVCFMT_LEFT, 200});
    }
    if (selected_ == item && console_.Exists(item)) SetCurrent({true, false, item, 0});
}

// Carries out selections one after another instead of nesting them. A Select made while one is
// running only records the item, and the loop here picks it up. The latest request wins, because
// pendingSelect_ holds a single item.
void HeadlessView::RunSelections() {
    if (selecting_) return;
    selecting_ = true;
    for (int round = 0; pendingSelect_ && round < kMaxSelectionRounds; ++round) {
        const HSCOPEITEM next = *pendingSelect_;
        pendingSelect_.reset();
        if (console_.Exists(next)) ShowItem(next);
    }
    pendingSelect_.reset();
    selecting_ = false;
    Changed();
}

// The return value says only that the item exists; when a selection is already running, the item
// is shown later by that run's loop.
HRESULT HeadlessView::Select(HSCOPEITEM item) {
    if (!console_.Exists(item)) return E_INVALIDARG;
    pendingSelect_ = item;
    RunSelections();
    return S_OK;
}

HRESULT HeadlessView::SelectRow(HRESULTITEM row) {
    Row* found = FindRow(row);
    if (!found) return E_INVALIDARG;
    // Exactly one row carries the selected and focused flags afterwards; every other row loses
    // them.
    for (auto& other : rows_) other.state = other.id == row ? (other.state | LVIS_SELECTED | LVIS_FOCUSED) : (other.state & ~(LVIS_SELECTED | LVIS_FOCUSED));
    // While the snap-in is told of the new row, Select calls are only queued; the outermost call
    // then runs them.
    const bool nested = selecting_;
    selecting_ = true;
    SetCurrent({true, true, 0, row});
    if (!nested) {
        selecting_ = false;
        if (pendingSelect_) RunSelections();
    }
    return S_OK;
}

HRESULT HeadlessView::FocusScopePane() {
    if (!selected_) return E_UNEXPECTED;
    // Already current in the scope pane: nothing is sent again.
    if (current_.valid && !current_.row && current_.scope == selected_) return S_OK;
    for (auto& row : rows_) row.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
    const bool nested = selecting_;
    selecting_ = true;
    SetCurrent({true, false, selected_, 0});
    if (!nested) {
        selecting_ = false;
        if (pendingSelect_) RunSelections();
    }
    return S_OK;
}

HRESULT HeadlessView::DoubleClickRow(HRESULTITEM rowId) {
    Row* found = FindRow(rowId);
    if (!found) return E_INVALIDARG;
    const Row row = *found;
    const int owner = row.scopeItem ? console_.OwnerOf(row.scopeHandle) : row.owner;
    HRESULT hr = S_FALSE;
    if (owner) {
        ComPtr<IDataObject> object = RowDataObject(row);
        if (!object) return E_UNEXPECTED;
        hr = NotifyItem(owner, object.get(), MMCN_DBLCLICK, 0, 0);
    }
    // S_FALSE from the component, or a row without an owner, means the default action. For a scope
    // row that is opening the item: its parent is expanded, and the item is then selected.
    if (hr == S_FALSE && row.scopeItem && console_.Exists(row.scopeHandle)) {
        console_.Expand(console_.FindNode(row.scopeHandle)->parent);
        return Select(row.scopeHandle);
    }
    return hr;
}

// Builds the context menu for the current item, and remembers who contributed each entry in
// menuSources_ for InvokeMenuEntry. The entry's source field indexes that list. Each entry is
// valid only until the next ContextMenu call.
std::vector<MenuEntry> HeadlessView::ContextMenu() {
    menuSources_.clear();
    menuEntries_.clear();
    if (!current_.valid) return {};
    auto collect = [&](int owner, bool fromComponent, ComPtr<IExtendContextMenu> menus, ComPtr<IDataObject> object,
                       std::uint32_t allowed) {
        if (!menus || !object) return;
        const int source = static_cast<int>(menuSources_.size());
        menuSources_.push_back({owner, fromComponent, menus, object});
        // The callback receives the allowed flags before AddMenuItems, so any change the snap-in
        // makes through `&allowed` does not change what the callback accepts.
        auto callback = MakeObject<MenuCallback>(&menuEntries_, source, allowed);
        menus->AddMenuItems(object.get(), callback.get(), &allowed);
        // Closed at once, so a callback the snap-in keeps cannot add entries to a later menu.
        callback->Close();
    };
    HSCOPEITEM scope = 0;
    if (!current_.row) {
        scope = current_.scope;
    } else if (Row* row = FindRow(current_.rowId); row && row->scopeItem) {
        scope = row->scopeHandle;
    }
    if (scope) {
        const int owner = console_.OwnerOf(scope);
        auto* instance = owner ? console_.FindInstance(owner) : nullptr;
        // A scope item without a living owning instance (console root, parent node, unavailable
        // item) gives no menu.
        if (!instance) return {};
        ComPtr<IDataObject> object = console_.ScopeDataObject(scope);
        collect(owner, false, instance->menus, object,
                CCM_INSERTIONALLOWED_TOP | CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_TASK);
        // View entries come from the view's component, and only when the scope item itself is
        // current and is the one being shown.
        if (!current_.row && scope == selected_)
            if (Component* slot = EnsureComponent(owner))
                collect(owner, true, slot->menus, object, CCM_INSERTIONALLOWED_VIEW);
    } else if (Row* row = FindRow(current_.rowId)) {
        const Row copy = *row;
        if (Component* slot = FindComponent(copy.owner)) {
            ComPtr<IExtendContextMenu> menus = slot->menus;
            collect(copy.owner, true, menus, RowDataObject(copy),
                    CCM_INSERTIONALLOWED_TOP | CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_TASK |
                        CCM_INSERTIONALLOWED_VIEW);
        }
    }
    return menuEntries_;
}

// Accepts only an entry that ContextMenu just produced, matched on source and command id, and
// never a separator or submenu. A grayed or disabled entry is refused with E_ACCESSDENIED.
HRESULT HeadlessView::InvokeMenuEntry(const MenuEntry& entry) {
    if (entry.source < 0 || static_cast<std::size_t>(entry.source) >= menuSources_.size()) return E_INVALIDARG;
    auto known = std::find_if(menuEntries_.begin(), menuEntries_.end(), [&](const MenuEntry& e) {
        return e.source == entry.source && e.commandId == entry.commandId &&
               !(e.specialFlags & (CCM_SPECIAL_SEPARATOR | CCM_SPECIAL_SUBMENU));
    });
    if (known == menuEntries_.end()) return E_INVALIDARG;
    if (known->flags & (MF_GRAYED | MF_DISABLED)) return E_ACCESSDENIED;
    // Copied so the data object and menu interface stay referenced during Command, even if the
    // snap-in clears the menu lists.
    MenuSource source = menuSources_[entry.source];
    return source.menus->Command(entry.commandId, source.dataObject.get());
}

// Rebuilds the menu and runs the first command entry with that id. When two contributors use the
// same id, the one listed first wins.
HRESULT HeadlessView::InvokeCommand(std::int32_t commandId) {
    for (const auto& entry : ContextMenu())
        if (entry.commandId == commandId && !(entry.specialFlags & (CCM_SPECIAL_SEPARATOR | CCM_SPECIAL_SUBMENU)))
            return InvokeMenuEntry(entry);
    return E_INVALIDARG;
}

bool HeadlessView::VerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state) const {
    auto found = verbs_.states.find(verb);
    // `state` is tested as a bit mask against the flags the component set for this selection. A
    // verb it never set reads as false.
    return found != verbs_.states.end() && (found->second & state);
}

MMC_CONSOLE_VERB HeadlessView::DefaultVerb() const { return verbs_.defaultVerb; }

HRESULT HeadlessView::Refresh() {
    if (!VerbEnabled(MMC_VERB_REFRESH)) return E_ACCESSDENIED;
    int owner = 0;
    bool inScope = false;
    ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
    if (!object || !owner) return E_UNEXPECTED;
    return NotifyItem(owner, object.get(), MMCN_REFRESH, 0, 0);
}

HRESULT HeadlessView::Delete() {
    if (!VerbEnabled(MMC_VERB_DELETE)) return E_ACCESSDENIED;
    int owner = 0;
    bool inScope = false;
    ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
    if (!object || !owner) return E_UNEXPECTED;
    return NotifyItem(owner, object.get(), MMCN_DELETE, 0, 0);
}

// Tells the owner of the current item about the new name. Only an S_OK answer accepts it; the
// console then stores the name itself, unless the name comes from a display callback.
HRESULT HeadlessView::Rename(const std::string& newName) {
    if (!VerbEnabled(MMC_VERB_RENAME)) return E_ACCESSDENIED;
    // The current item is taken before the notification, which may change the selection; the
    // stored name goes to the item that was renamed.
    const CurrentItem target = current_;
    int owner = 0;
    bool inScope = false;
    ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
    if (!object || !owner) return E_UNEXPECTED;
    const HRESULT hr = NotifyItem(owner, object.get(), MMCN_RENAME, 1, reinterpret_cast<LPARAM>(newName.c_str()));
    if (hr != S_OK) return hr;
    HSCOPEITEM scope = target.row ? 0 : target.scope;
    if (target.row) {
        if (Row* row = FindRow(target.rowId)) {
            if (row->scopeItem) scope = row->scopeHandle;
            else if (!row->textCallback) row->text = newName;
        }
    }
    if (scope) {
        if (auto* node = console_.FindNode(scope); node && !node->nameCallback) node->name = newName;
        // The tree is announced as changed even when a callback-named node keeps no stored name,
        // since the snap-in's display name may have changed too.
        console_.TreeChanged();
    }
    Changed();
    return hr;
}

HRESULT HeadlessView::ContextHelp() {
    int owner = 0;
    bool inScope = false;
    ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
    if (!object || !owner) return E_UNEXPECTED;
    return NotifyItem(owner, object.get(), MMCN_CONTEXTHELP, 0, 0);
}

std::vector<ToolbarInfo> HeadlessView::Toolbars() const {
    std::vector<ToolbarInfo> result;
    for (auto& toolbar : attached_) result.push_back(toolbar->Info());
    return result;
}

HRESULT HeadlessView::ClickToolbarButton(int commandId) {
    // Works on a copy, since the click notification may attach or detach toolbars and change
    // attached_.
    const auto attached = attached_;
    for (auto& toolbar : attached) {
        for (auto& button : toolbar->Info().buttons) {
            // The first button that matches the id, is not a separator, and is enabled and visible
            // answers the click. Disabled or hidden buttons are passed over, and E_INVALIDARG
            // means none matched.
            if (button.commandId != commandId || button.type == TBSTYLE_SEP) continue;
            if (!(button.state & TBSTATE_ENABLED) || (button.state & TBSTATE_HIDDEN)) continue;
            if (!FindComponent(toolbar->owner()) || !toolbar->extension()) return E_UNEXPECTED;
            int owner = 0;
            bool inScope = false;
            ComPtr<IDataObject> object = CurrentDataObject(&owner, &inScope);
            ComPtr<IExtendControlbar> extension(toolbar->extension());
            // The click carries the current item's data object, which is null when nothing is
            // current.
            return extension->ControlbarNotify(MMCN_BTN_CLICK, reinterpret_cast<LPARAM>(object.get()), commandId);
        }
    }
    return E_INVALIDARG;
}

// Gets a row's text for one column. Scope rows of dynamic snap-in items first ask this view's
// component for the text, with the scope item flag set. Static nodes and other kinds fall back to
// the scope item's name in column 0 and empty text elsewhere. Result rows use the stored name in
// column 0 unless it is a callback, and otherwise ask the component.
std::string HeadlessView::FetchRowText(const Row& row, int column) {
    if (row.scopeItem) {
        const auto* node = console_.FindNode(row.scopeHandle);
        if (!node) return {};
        // A copy of the node, since EnsureComponent and GetDisplayInfo call snap-ins that may
        // erase it.
        const HeadlessConsole::Node copy = *node;
        if (copy.kind == ScopeItemKind::Snapin && !copy.staticNode) {
            if (Component* slot = EnsureComponent(copy.owner)) {
                ComPtr<IComponent> component = slot->component;
                RESULTDATAITEM item;
                item.mask = RDI_STR;
                item.bScopeItem = true;
                item.itemID = row.id;
                item.nCol = column;
                item.lParam = copy.cookie;
                // An answer of MMC_CALLBACK or null is treated as no answer, and the name route
                // below is used.
                if (SUCCEEDED(component->GetDisplayInfo(&item)) && item.str && item.str != MMC_CALLBACK)
                    return item.str;
            }
        }
        return column == 0 ? console_.FetchName(copy) : std::string();
    }
    if (column == 0 && !row.textCallback) return row.text;
    Component* slot = FindComponent(row.owner);
    if (!slot) return {};
    ComPtr<IComponent> component = slot->component;
    RESULTDATAITEM item;
    item.mask = RDI_STR;
    item.itemID = row.id;
    item.nCol = column;
    item.lParam = row.lParam;
    if (FAILED(component->GetDisplayInfo(&item))) return {};
    return NameFrom(item.str);
}

int HeadlessView::FetchRowImage(const Row& row) {
    if (row.scopeItem) {
        const auto* node = console_.FindNode(row.scopeHandle);
        if (!node) return 0;
        int image = 0, open = 0;
        console_.FetchImages(*node, image, open);
        return image;
    }
    // A stored image is returned directly. A callback image asks the component, and an unanswered
    // callback gives image 0.
    if (!row.imageCallback) return row.image;
    Component* slot = FindComponent(row.owner);
    if (!slot) return 0;
    ComPtr<IComponent> component = slot->component;
    RESULTDATAITEM item;
    item.mask = RDI_IMAGE;
    item.itemID = row.id;
    item.lParam = row.lParam;
    item.nImage = MMC_IMAGECALLBACK;
    if (FAILED(component->GetDisplayInfo(&item)) || item.nImage == MMC_IMAGECALLBACK) return 0;
    return item.nImage;
}

// The ids are collected first, since RowInfo calls snap-ins that may insert or remove rows; rows
// gone by the time they come up are skipped.
std::vector<ResultRow> HeadlessView::Rows() {
    std::vector<HRESULTITEM> ids;
    for (auto& row : rows_) ids.push_back(row.id);
    std::vector<ResultRow> result;
    for (HRESULTITEM id : ids)
        if (auto row = RowInfo(id)) result.push_back(std::move(*row));
    return result;
}

std::optional<ResultRow> HeadlessView::RowInfo(HRESULTITEM id) {
    Row* found = FindRow(id);
    if (!found) return std::nullopt;
    const HeadlessView::Row row = *found;
    ResultRow result;
    result.id = row.id;
    result.scopeItem = row.scopeItem;
    result.scopeHandle = row.scopeHandle;
    result.owner = row.owner;
    result.state = row.state;
    if (row.scopeItem) {
        const auto* node = console_.FindNode(row.scopeHandle);
        result.lParam = node ? node->cookie : 0;
    } else {
        result.lParam = row.lParam;
    }
    // At least one text is always fetched, so a pane without columns still shows a name.
    const std::size_t columns = std::max<std::size_t>(columns_.size(), 1);
    for (std::size_t column = 0; column < columns; ++column)
        result.texts.push_back(FetchRowText(row, static_cast<int>(column)));
    result.image = FetchRowImage(row);
    return result;
}

std::string HeadlessView::RowText(HRESULTITEM id, int column) {
    Row* found = FindRow(id);
    if (!found) return {};
    const HeadlessView::Row row = *found;
    return FetchRowText(row, column);
}

// Sorts the result pane on one column. The shown snap-in's compare interface decides pairs from
// that snap-in, unless lexical sorting was asked for. Other pairs, and comparisons that fail, use
// CompareText on the column texts, fetched once per row. Scope rows always stay ahead of result
// rows, in either direction.
HRESULT HeadlessView::SortRows(int column, bool descending, LPARAM userParam) {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return E_INVALIDARG;
    sortColumn_ = column;
    sortDescending_ = descending;
    const int shownOwner = console_.OwnerOf(selected_);
    ComPtr<IResultDataCompareEx> compare;
    if (Component* slot = FindComponent(shownOwner); slot && !(viewOptions_ & MMC_VIEW_OPTIONS_LEXICAL_SORT))
        compare = slot->compare;
    // Sorting works on a copy, since every comparison may call the snap-in, which may change
    // rows_.
    std::vector<HeadlessView::Row> rows = rows_;
    std::map<HRESULTITEM, std::string> texts;
    auto textOf = [&](const HeadlessView::Row& row) -> const std::string& {
        auto found = texts.find(row.id);
        if (found == texts.end()) found = texts.emplace(row.id, FetchRowText(row, column)).first;
        return found->second;
    };
    auto cookieOf = [&](const HeadlessView::Row& row) {
        if (!row.scopeItem) return row.lParam;
        const auto* node = console_.FindNode(row.scopeHandle);
        return node ? node->cookie : 0;
    };
    auto order = [&](const HeadlessView::Row& a, const HeadlessView::Row& b) {
        // Scope rows come first whatever the direction: a scope row is "less" than any result row.
        if (a.scopeItem != b.scopeItem) return a.scopeItem;
        int result = 0;
        bool compared = false;
        if (compare && a.owner == shownOwner && b.owner == shownOwner) {
            RDITEMHDR first{a.scopeItem ? RDCI_ScopeItem : 0u, cookieOf(a), 0};
            RDITEMHDR second{b.scopeItem ? RDCI_ScopeItem : 0u, cookieOf(b), 0};
            RDCOMPARE request;
            request.nColumn = column;
            request.lUserParam = userParam;
            request.prdch1 = &first;
            request.prdch2 = &second;
            compared = SUCCEEDED(compare->Compare(&request, &result));
        }
        if (!compared) result = CompareText(textOf(a), textOf(b));
        // Descending reverses only the result of each comparison, so a stable sort keeps equal
        // rows in their old order either way. Example: texts b, a, b descending give b, b, a, with
        // the two b rows in their old order.
        return descending ? result > 0 : result < 0;
    };
    const std::size_t before = rows_.size();
    std::stable_sort(rows.begin(), rows.end(), order);
    if (rows_.size() != before) return E_UNEXPECTED; // the rows changed while being compared
    // Keep rows inserted or changed meanwhile: reorder by id only.
    std::vector<HeadlessView::Row> reordered;
    for (auto& row : rows)
        if (HeadlessView::Row* current = FindRow(row.id)) reordered.push_back(*current);
    if (reordered.size() != rows_.size()) return E_UNEXPECTED;
    rows_ = std::move(reordered);
    Changed();
    return S_OK;
}

HRESULT HeadlessView::SortColumn(int column, bool descending) { return SortRows(column, descending, 0); }

// The snap-in hears about the click first; the console then sorts the rows itself, with a user
// value of 0.
HRESULT HeadlessView::ClickColumn(int column, bool descending) {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return E_INVALIDARG;
    if (const int owner = console_.OwnerOf(selected_); owner && FindComponent(owner)) {
        ComPtr<IDataObject> object = console_.ScopeDataObject(selected_);
        NotifyItem(owner, object.get(), MMCN_COLUMN_CLICK, column, descending ? RSI_DESCENDING : 0);
    }
    return SortColumn(column, descending);
}

// A page that fails to parse is reported, but the view still takes whatever Parse left in the
// document, together with the new location and base URL.
void HeadlessView::SetHtmlDocument(std::string html, std::string baseUrl, std::string location) {
    HtmlDocument document;
    std::string error;
    if (FAILED(HtmlDocument::Parse(html, document, &error)))
        console_.AddProblem(Format("The page \"%s\" cannot be shown: %s", location.c_str(), error.c_str()));
    document_ = std::move(document);
    html_.baseUrl = std::move(baseUrl);
    html_.location = std::move(location);
    ShowDocument();
}

// The title receiver is told only when the title text really changes; titleDelivered_ lets
// ShowItem see that a title was already sent during MMCN_SHOW.
void HeadlessView::ShowDocument() {
    html_.html = document_.Rendering();
    const std::string title = document_.Title();
    const bool titleChanged = title != html_.title;
    html_.title = title;
    Changed();
    if (titleChanged && htmlEvents_) {
        ComPtr<IHtmlViewEvents> events = htmlEvents_;
        titleDelivered_ = true;
        events->TitleChange(title);
    }
}

// The host's loader, when one is set, goes first; file: URLs come next. When nothing loads, only
// the location is kept, and the document stays as it was before.
bool HeadlessView::LoadHtml(const std::string& url) {
    std::string html, baseUrl;
    const bool loaded = (console_.htmlLoader_ && console_.htmlLoader_(url, html, baseUrl)) || LoadFileUrl(url, html, baseUrl);
    if (!loaded) {
        html_.location = url;
        Changed();
        return false;
    }
    SetHtmlDocument(std::move(html), std::move(baseUrl), url);
    return true;
}

// Handles a click on a link in the HTML view. The receiver registered by the snap-in may cancel it
// first. A page that loads replaces the document. Web and mail links are recorded and passed to
// the observer to open outside, and any other link is reported as a problem.
HRESULT HeadlessView::ClickLink(const std::string& url, bool* cancelled) {
    if (cancelled) *cancelled = false;
    if (kind_ != ResultViewKind::Html) return E_UNEXPECTED;
    bool cancel = false;
    if (htmlEvents_) {
        ComPtr<IHtmlViewEvents> events = htmlEvents_;
        events->BeforeNavigate(url, &cancel);
    }
    if (cancelled) *cancelled = cancel;
    // The kind is tested again because the BeforeNavigate handler may have moved the view to a
    // non-HTML item.
    if (cancel || kind_ != ResultViewKind::Html) return S_OK;
    std::string html, baseUrl;
    const bool loaded = (console_.htmlLoader_ && console_.htmlLoader_(url, html, baseUrl)) || LoadFileUrl(url, html, baseUrl);
    if (loaded) {
        SetHtmlDocument(std::move(html), std::move(baseUrl), url);
    } else if (StartsWith(url, "http://") || StartsWith(url, "https://") || StartsWith(url, "mailto:")) {
        externalLinks_.push_back(url);
        if (console_.observer_) console_.observer_->OpenExternally(url);
    } else {
        // Other schemes (a command link no one took, script addresses) go nowhere.
        console_.AddProblem(Format("The link \"%s\" cannot be opened.", url.c_str()));
    }
    return S_OK;
}

ImageTable HeadlessView::ResultImages(int owner) const {
    auto found = components_.find(owner);
    return found == components_.end() ? ImageTable{} : found->second.images->Images();
}

// The slot is taken out before the snap-in is called, so no call made during the teardown finds
// it. Then its toolbars are dropped, the control bar is detached, and the component is destroyed
// last.
void HeadlessView::DestroyComponent(int owner) {
    auto found = components_.find(owner);
    if (found == components_.end()) return;
    Component slot = found->second;
    components_.erase(found);
    std::erase_if(attached_, [&](const ComPtr<ToolbarObject>& toolbar) { return toolbar->owner() == owner; });
    if (slot.controlbar) slot.controlbar->SetControlbar(nullptr);
    if (slot.bar) slot.bar->Shutdown();
    slot.component->Destroy(0);
}

// Leaves the selection without MMCN_SELECT, then destroys every component; the owner ids are
// gathered first because DestroyComponent erases from components_.
void HeadlessView::Shutdown() {
    SetCurrentSilently();
    std::vector<int> owners;
    for (auto& [owner, slot] : components_) owners.push_back(owner);
    for (int owner : owners) DestroyComponent(owner);
    htmlEvents_.reset();
}

void HeadlessView::SetCurrentSilently() {
    current_ = {};
    attached_.clear();
    verbs_ = {};
}

// =============================================================================================
// HeadlessConsole

HeadlessConsole::HeadlessConsole(const SnapinCatalog* catalog)
    : catalog_(catalog), classes_(std::make_unique<ClassSource>(catalog)), link_(std::make_shared<ConsoleLink>()) {
    link_->console = this;
    Node root;
    root.handle = root_ = NewHandle();
    root.kind = ScopeItemKind::ConsoleRoot;
    root.name = kConsoleRootName;
    root.expanded = true;
    nodes_[root_] = root;
    views_[nextView_] = std::unique_ptr<HeadlessView>(new HeadlessView(*this, nextView_));
    activeView_ = nextView_++;
    views_[activeView_]->Select(root_);
}

// The observer is cleared first, so teardown sends no notifications. Views shut down before
// instances are destroyed, so components go before their component data. The link is then cut, and
// any object a snap-in still holds answers E_UNEXPECTED.
HeadlessConsole::~HeadlessConsole() {
    observer_ = nullptr;
    for (auto& [id, view] : views_) view->Shutdown();
    std::vector<int> ids;
    for (auto& [id, instance] : instances_) ids.push_back(id);
    for (int id : ids) DestroyInstance(id);
    views_.clear();
    link_->console = nullptr;
    classes_.reset();
}

void HeadlessConsole::RegisterClass(const CLSID& clsid, ComPtr<IClassFactory> factory) {
    classes_->Register(clsid, std::move(factory));
}

HRESULT HeadlessConsole::CreateObject(const CLSID& clsid, const IID& id, void** out, std::string& error) {
    return classes_->Create(clsid, id, out, error);
}

HeadlessConsole::Node* HeadlessConsole::FindNode(HSCOPEITEM item) {
    auto found = nodes_.find(item);
    return found == nodes_.end() ? nullptr : &found->second;
}

const HeadlessConsole::Node* HeadlessConsole::FindNode(HSCOPEITEM item) const {
    auto found = nodes_.find(item);
    return found == nodes_.end() ? nullptr : &found->second;
}

// An instance already marked destroyed counts as gone, which also covers the window inside
// DestroyInstance.
HeadlessConsole::Instance* HeadlessConsole::FindInstance(int id) {
    auto found = instances_.find(id);
    return found == instances_.end() || found->second.destroyed ? nullptr : &found->second;
}

int HeadlessConsole::OwnerOf(HSCOPEITEM item) const {
    const Node* node = FindNode(item);
    return node ? node->owner : 0;
}

std::string HeadlessConsole::SnapinName(int owner) const {
    auto found = instances_.find(owner);
    return found == instances_.end() ? std::string() : found->second.name;
}

// Walks up to the child of the console root that holds the item; the root gives itself, and an
// unknown handle gives 0.
HSCOPEITEM HeadlessConsole::TopOf(HSCOPEITEM item) const {
    const Node* node = FindNode(item);
    while (node && node->parent && node->parent != root_) node = FindNode(node->parent);
    return node ? node->handle : 0;
}

// An item counts as within itself.
bool HeadlessConsole::IsWithin(HSCOPEITEM item, HSCOPEITEM ancestor) const {
    for (const Node* node = FindNode(item); node; node = FindNode(node->parent))
        if (node->handle == ancestor) return true;
    return false;
}

std::vector<HSCOPEITEM> HeadlessConsole::Children(HSCOPEITEM item) const {
    const Node* node = FindNode(item);
    return node ? node->children : std::vector<HSCOPEITEM>{};
}

std::string HeadlessConsole::ParentNodeName(const GUID& nodeType, const std::string& computer) const {
    const char* base = nodeType == kServerManagerNodeType ? "Server Manager" : "Computer Management";
    return computer.empty() ? Format("%s (Local)", base) : Format("%s (%s)", base, computer.c_str());
}

// Only snap-in nodes with a name callback ask their component data. A failed answer gives the
// snap-in's name for its static node and an empty name otherwise.
std::string HeadlessConsole::FetchName(const Node& node) {
    if (node.kind != ScopeItemKind::Snapin || !node.nameCallback) return node.name;
    Instance* instance = FindInstance(node.owner);
    if (!instance) return node.name;
    ComPtr<IComponentData> data = instance->data;
    SCOPEDATAITEM item;
    item.mask = SDI_STR;
    item.lParam = node.cookie;
    item.ID = node.handle;
    if (FAILED(data->GetDisplayInfo(&item))) return node.staticNode ? SnapinName(node.owner) : std::string();
    return NameFrom(item.displayname);
}

// Starts from the stored images and asks the component data only for the ones marked as callbacks.
// An image still unresolved becomes 0, and an unresolved open image falls back to the closed one.
void HeadlessConsole::FetchImages(const Node& node, int& image, int& openImage) {
    image = node.image;
    openImage = node.openImage;
    if (node.kind != ScopeItemKind::Snapin || !(node.imageCallback || node.openImageCallback)) return;
    Instance* instance = FindInstance(node.owner);
    if (!instance) return;
    ComPtr<IComponentData> data = instance->data;
    SCOPEDATAITEM item;
    item.mask = SDI_IMAGE | SDI_OPENIMAGE;
    item.lParam = node.cookie;
    item.ID = node.handle;
    item.nImage = item.nOpenImage = MMC_IMAGECALLBACK;
    if (SUCCEEDED(data->GetDisplayInfo(&item))) {
        if (node.imageCallback) image = item.nImage == MMC_IMAGECALLBACK ? 0 : item.nImage;
        if (node.openImageCallback) openImage = item.nOpenImage == MMC_IMAGECALLBACK ? image : item.nOpenImage;
    } else {
        if (node.imageCallback) image = 0;
        if (node.openImageCallback) openImage = image;
    }
}

std::optional<ScopeItemInfo> HeadlessConsole::ScopeItem(HSCOPEITEM item) {
    const Node* found = FindNode(item);
    if (!found) return std::nullopt;
    const Node node = *found;
    ScopeItemInfo info;
    info.handle = node.handle;
    info.parent = node.parent;
    info.kind = node.kind;
    info.name = FetchName(node);
    FetchImages(node, info.image, info.openImage);
    info.cookie = node.cookie;
    info.owner = node.owner;
    info.expanded = node.expanded;
    // Expandable when the item has children. Before its first expansion it is also expandable if
    // it is a snap-in or parent node that did not declare zero children. Example: a snap-in item
    // inserted with SDI_CHILDREN and 0 children shows no expander; without SDI_CHILDREN it does
    // until expanded.
    info.expandable = !node.children.empty() ||
                      (!node.expanded && !(node.childrenKnown && node.childrenCount == 0) &&
                       (node.kind == ScopeItemKind::Snapin || node.kind == ScopeItemKind::ParentNode));
    info.staticNode = node.staticNode;
    info.state = node.state;
    return info;
}

HSCOPEITEM HeadlessConsole::FindChild(HSCOPEITEM parent, const std::string& name) {
    for (HSCOPEITEM child : Children(parent)) {
        const Node* node = FindNode(child);
        if (node && FetchName(*node) == name) return child;
    }
    return 0;
}

// Follows names down from the console root, expanding each level first so snap-ins insert their
// children. Returns 0 when any name is not found, and the root for an empty path.
HSCOPEITEM HeadlessConsole::FindPath(const std::vector<std::string>& names) {
    HSCOPEITEM item = root_;
    for (auto& name : names) {
        Expand(item);
        item = FindChild(item, name);
        if (!item) return 0;
    }
    return item;
}

ComPtr<IDataObject> HeadlessConsole::ScopeDataObject(HSCOPEITEM item) {
    const Node* found = FindNode(item);
    if (!found) return nullptr;
    // Copied because QueryDataObject calls the snap-in, which may erase the node.
    const Node node = *found;
    if (node.kind == ScopeItemKind::Snapin) {
        Instance* instance = FindInstance(node.owner);
        if (!instance) return nullptr;
        ComPtr<IComponentData> data = instance->data;
        ComPtr<IDataObject> object;
        if (FAILED(data->QueryDataObject(node.cookie, CCT_SCOPE, object.put()))) return nullptr;
        return object;
    }
    // Items with no snap-in get a data object built by the console. It holds the display name and
    // the console's class id, and for parent nodes also the node type and computer name.
    auto object = MakeObject<SimpleDataObject>();
    object->Set(CCF_DISPLAY_NAME, StringToUtf16Bytes(node.name));
    object->Set(CCF_SNAPIN_CLASSID, GuidToBytes(kConsoleClassId));
    if (node.kind == ScopeItemKind::ParentNode) {
        object->Set(CCF_NODETYPE, GuidToBytes(node.nodeType));
        object->Set(CCF_SZNODETYPE, StringToUtf16Bytes(GuidToString(node.nodeType)));
        object->Set(MMC_SNAPIN_MACHINE_NAME, StringToUtf16Bytes(node.computer));
    }
    return object;
}

void HeadlessConsole::AddProblem(std::string text) {
    problems_.push_back(text);
    if (observer_) observer_->Problem(text);
}

void HeadlessConsole::TreeChanged() {
    if (observer_) observer_->TreeChanged();
}

void HeadlessConsole::ViewChanged(int view) {
    if (observer_) observer_->ViewChanged(view);
}

void HeadlessConsole::DocumentChanged() {
    if (observer_) observer_->DocumentChanged();
}

// Creates and starts a snap-in's component data. The instance is stored before Initialize so the
// snap-in can call its console during it. On failure it is destroyed again and `error` describes
// the failure; `id` still holds the number assigned.
HRESULT HeadlessConsole::CreateInstance(const CLSID& clsid, bool extension, HSCOPEITEM top, int& id, std::string& error) {
    ComPtr<IComponentData> data;
    HRESULT hr = classes_->Create(clsid, IComponentData::iid, data.put_void(), error);
    if (FAILED(hr)) return hr;
    Instance instance;
    instance.id = id = nextInstance_++;
    instance.clsid = clsid;
    auto registration = catalog_ ? catalog_->Find(clsid) : std::nullopt;
    instance.name = registration && !registration->name.empty() ? registration->name : GuidToString(clsid);
    instance.extension = extension;
    instance.top = top;
    instance.data = data;
    instance.menus = data.As<IExtendContextMenu>();
    instance.persist = data.As<IPersistStreamInit>();
    // View 0 marks the component data's console, which has no result pane of its own.
    instance.console = MakeObject<ConsoleObject>(link_, id, 0);
    instance.images = MakeObject<ImageListObject>();
    instances_[id] = instance;
    hr = data->Initialize(instance.console->GetUnknown());
    if (FAILED(hr)) {
        error = Format("The snap-in \"%s\" could not start (0x%08X).", instance.name.c_str(), HResultBits(hr));
        DestroyInstance(id);
        return hr;
    }
    return S_OK;
}

// Tears down an instance in a fixed order: each view's component first, then the component data.
// The instance is marked destroyed before Destroy, so lookups during the call find nothing. It is
// also dropped from the extension map, so a later expansion creates a new one.
void HeadlessConsole::DestroyInstance(int id) {
    auto found = instances_.find(id);
    if (found == instances_.end() || found->second.destroyed) return;
    for (auto& [viewId, view] : views_) {
        view->DestroyComponent(id);
        // The last context menu may hold data objects of the snap-in.
        view->menuSources_.clear();
        view->menuEntries_.clear();
    }
    ComPtr<IComponentData> data = found->second.data;
    found->second.destroyed = true;
    data->Destroy();
    std::erase_if(extensionInstances_, [&](const auto& entry) { return entry.second == id; });
    instances_.erase(id);
}

// Puts a snap-in's root item under the console root. Its name and images always come from the
// component data through callbacks.
HRESULT HeadlessConsole::InsertStaticNode(int instance, HSCOPEITEM* item) {
    Node node;
    node.handle = NewHandle();
    node.parent = root_;
    node.kind = ScopeItemKind::Snapin;
    node.owner = instance;
    node.staticNode = true;
    node.nameCallback = node.imageCallback = node.openImageCallback = true;
    nodes_[node.handle] = node;
    nodes_[root_].children.push_back(node.handle);
    instances_[instance].top = node.handle;
    if (item) *item = node.handle;
    ScopeItemInserted(node.handle);
    return S_OK;
}

void HeadlessConsole::Preload(int instance, HSCOPEITEM item) {
    Instance* found = FindInstance(instance);
    if (!found) return;
    ComPtr<IComponentData> data = found->data;
    ComPtr<IDataObject> object;
    if (FAILED(data->QueryDataObject(0, CCT_SCOPE, object.put())) || !object) return;
    std::vector<std::uint8_t> flag;
    // Only the first four bytes are read; any non-zero byte among them asks for MMCN_PRELOAD.
    if (FAILED(ReadData(object.get(), RegisterClipboardFormat(CCF_SNAPIN_PRELOADS), flag, 64)) || flag.size() < 4) return;
    if (flag[0] | flag[1] | flag[2] | flag[3]) data->Notify(object.get(), MMCN_PRELOAD, item, 0);
}

// Adds a snap-in to the console. Persistent snap-ins are given InitNew before their static node is
// inserted; a failure at either step destroys the instance and reports the text through `error`.
HRESULT HeadlessConsole::AddSnapin(const CLSID& clsid, HSCOPEITEM* item, std::string* error) {
    if (item) *item = 0;
    std::string text;
    int id = 0;
    HRESULT hr = CreateInstance(clsid, false, 0, id, text);
    if (SUCCEEDED(hr)) {
        if (ComPtr<IPersistStreamInit> persist = instances_[id].persist) {
            hr = persist->InitNew();
            if (FAILED(hr)) {
                text = Format("The snap-in \"%s\" could not start (0x%08X).", SnapinName(id).c_str(), HResultBits(hr));
                DestroyInstance(id);
            }
        }
    }
    if (FAILED(hr)) {
        if (error) *error = text;
        return hr;
    }
    HSCOPEITEM handle = 0;
    InsertStaticNode(id, &handle);
    Preload(id, handle);
    structureDirty_ = true;
    if (item) *item = handle;
    TreeChanged();
    DocumentChanged();
    return S_OK;
}

HRESULT HeadlessConsole::AddParentNode(const GUID& nodeType, const std::string& computer, HSCOPEITEM* item) {
    if (!IsAcceptableComputerName(computer)) return E_INVALIDARG;
    Node node;
    node.handle = NewHandle();
    node.parent = root_;
    node.kind = ScopeItemKind::ParentNode;
    node.nodeType = nodeType;
    node.computer = computer;
    node.name = ParentNodeName(nodeType, computer);
    nodes_[node.handle] = node;
    nodes_[root_].children.push_back(node.handle);
    ScopeItemInserted(node.handle);
    structureDirty_ = true;
    if (item) *item = node.handle;
    TreeChanged();
    DocumentChanged();
    return S_OK;
}

// Removes one child of the console root. Views showing anything inside it go back to the root
// first. Every instance whose top is this item, its extensions included, is destroyed before the
// nodes are erased.
HRESULT HeadlessConsole::RemoveItem(HSCOPEITEM item) {
    const Node* node = FindNode(item);
    if (!node || node->parent != root_) return E_INVALIDARG;
    for (auto& [id, view] : views_)
        if (IsWithin(view->selected_, item)) view->Select(root_);
    std::vector<int> living;
    for (auto& [id, instance] : instances_)
        if (instance.top == item) living.push_back(id);
    for (int id : living) DestroyInstance(id);
    std::vector<HSCOPEITEM> removed;
    RemoveSubtree(item, true, removed);
    AfterRemoval(removed, root_);
    structureDirty_ = true;
    TreeChanged();
    DocumentChanged();
    return S_OK;
}

// Erases depth first, recording every erased handle in `removed`. With includeSelf false, only the
// item's descendants go, and the item itself stays.
void HeadlessConsole::RemoveSubtree(HSCOPEITEM item, bool includeSelf, std::vector<HSCOPEITEM>& removed) {
    Node* node = FindNode(item);
    if (!node) return;
    const auto children = node->children;
    for (HSCOPEITEM child : children) RemoveSubtree(child, true, removed);
    // Looked up again after the recursion instead of reusing the pointer taken before it.
    node = FindNode(item);
    node->children.clear();
    if (includeSelf) {
        if (Node* parent = FindNode(node->parent)) std::erase(parent->children, item);
        removed.push_back(item);
        nodes_.erase(item);
    }
}

// Brings every view in line after scope items were erased. Rows of erased items are removed, and a
// current item that was erased is dropped without notifications. A view that was showing an erased
// item moves to the survivor, or to the root when the survivor is gone too. Otherwise the view's
// own shown item becomes current again.
void HeadlessConsole::AfterRemoval(const std::vector<HSCOPEITEM>& removed, HSCOPEITEM survivor) {
    if (removed.empty()) return;
    auto gone = [&](HSCOPEITEM h) { return std::find(removed.begin(), removed.end(), h) != removed.end(); };
    for (auto& [id, view] : views_) {
        bool currentGone = false;
        // Worked out before RemoveRowsOf, because a current row that is about to be removed can no
        // longer be found afterwards.
        if (view->current_.valid) {
            if (!view->current_.row) {
                currentGone = gone(view->current_.scope);
            } else if (auto* row = view->FindRow(view->current_.rowId)) {
                currentGone = row->scopeItem && gone(row->scopeHandle);
            }
        }
        view->RemoveRowsOf(removed);
        if (currentGone) view->SetCurrentSilently();
        if (gone(view->selected_)) {
            view->selected_ = 0;
            view->ClearResultPane();
            view->Select(Exists(survivor) ? survivor : root_);
        } else if (currentGone && view->selected_ && !view->selecting_) {
            // Set so that any Select a snap-in makes during the notification is queued instead of
            // nested.
            view->selecting_ = true;
            view->SetCurrent({true, false, view->selected_, 0});
            view->selecting_ = false;
        }
        view->Changed();
    }
}

// Adds the new item as a scope row in each view that is showing its parent as a list, unless that
// view excludes scope items.
void HeadlessConsole::ScopeItemInserted(HSCOPEITEM item) {
    const Node* node = FindNode(item);
    if (!node) return;
    const HSCOPEITEM parent = node->parent;
    for (auto& [id, view] : views_) {
        if (view->selected_ != parent || view->kind_ != ResultViewKind::List) continue;
        if (view->viewOptions_ & MMC_VIEW_OPTIONS_EXCLUDE_SCOPE_ITEMS_FROM_LIST) continue;
        view->AddScopeRow(item, false);
        if (view->columns_.empty()) view->columns_.push_back({"Name", LVCFMT_LEFT, 200});
        view->Changed();
    }
    TreeChanged();
}

void HeadlessConsole::ScopeItemUpdated(HSCOPEITEM item) {
    TreeChanged();
    for (auto& [id, view] : views_)
        for (auto& row : view->rows_)
            if (row.scopeItem && row.scopeHandle == item) {
                view->Changed();
                break;
            }
}

// Inserts a snap-in's scope item. With SDI_PREVIOUS the new item goes right after relativeID, and
// with SDI_NEXT right before it; either way its parent is that sibling's parent. Otherwise
// relativeID is the parent, and SDI_FIRST puts the item first. Example: siblings A, B and
// SDI_PREVIOUS relative to A give A, new, B.
HRESULT HeadlessConsole::InsertItem(int owner, SCOPEDATAITEM* item) {
    if (!item) return E_POINTER;
    const bool after = item->mask & SDI_PREVIOUS, before = item->mask & SDI_NEXT;
    HSCOPEITEM parent = item->relativeID;
    if (after || before) {
        const Node* sibling = FindNode(item->relativeID);
        if (!sibling) return E_INVALIDARG;
        parent = sibling->parent;
    }
    Node* parentNode = FindNode(parent);
    // Snap-ins cannot add items directly under the console root or under an unavailable item.
    if (!parentNode || parentNode->kind == ScopeItemKind::ConsoleRoot || parentNode->kind == ScopeItemKind::Unavailable)
        return E_INVALIDARG;
    Node node;
    node.handle = NewHandle();
    node.parent = parent;
    node.kind = ScopeItemKind::Snapin;
    node.owner = owner;
    node.cookie = (item->mask & SDI_PARAM) ? item->lParam : 0;
    // No SDI_STR, or MMC_CALLBACK as the text, makes the name a callback.
    node.nameCallback = !(item->mask & SDI_STR) || item->displayname == MMC_CALLBACK;
    node.name = (item->mask & SDI_STR) ? NameFrom(item->displayname) : std::string();
    if (item->mask & SDI_IMAGE) {
        node.imageCallback = item->nImage == MMC_IMAGECALLBACK;
        node.image = item->nImage;
    }
    if (item->mask & SDI_OPENIMAGE) {
        node.openImageCallback = item->nOpenImage == MMC_IMAGECALLBACK;
        node.openImage = item->nOpenImage;
    } else {
        // Without SDI_OPENIMAGE, the open image follows the closed one, callback included.
        node.openImageCallback = node.imageCallback;
        node.openImage = node.image;
    }
    node.state = (item->mask & SDI_STATE) ? item->nState : 0;
    if (item->mask & SDI_CHILDREN) {
        node.childrenKnown = true;
        node.childrenCount = item->cChildren;
    }
    auto& siblings = parentNode->children;
    auto position = siblings.end();
    if (after || before) {
        position = std::find(siblings.begin(), siblings.end(), item->relativeID);
        if (after) ++position;
    } else if (item->mask & SDI_FIRST) {
        position = siblings.begin();
    }
    siblings.insert(position, node.handle);
    nodes_[node.handle] = node;
    item->ID = node.handle;
    ScopeItemInserted(node.handle);
    return S_OK;
}

HRESULT HeadlessConsole::DeleteItem(HSCOPEITEM item, bool deleteThis) {
    const Node* node = FindNode(item);
    if (!node) return E_INVALIDARG;
    // Only dynamic snap-in items can be deleted themselves; for static nodes and console items,
    // only the children may be removed.
    if (deleteThis && (node->staticNode || node->kind != ScopeItemKind::Snapin)) return E_INVALIDARG;
    const HSCOPEITEM survivor = deleteThis ? node->parent : item;
    std::vector<HSCOPEITEM> removed;
    RemoveSubtree(item, deleteThis, removed);
    AfterRemoval(removed, survivor);
    TreeChanged();
    return S_OK;
}

// Expands an item once: later calls see it already expanded and return at once. Snap-in items get
// MMCN_EXPAND from their owner, and namespace extensions for the item's node type are then
// expanded too. Parent nodes use their stored node type.
HRESULT HeadlessConsole::Expand(HSCOPEITEM item) {
    Node* node = FindNode(item);
    if (!node) return E_INVALIDARG;
    if (node->expanded) return S_OK;
    // Marked before the snap-in is told, so an Expand of the same item from inside MMCN_EXPAND
    // returns at once.
    node->expanded = true;
    const Node copy = *node;
    HRESULT hr = S_OK;
    ComPtr<IDataObject> object = ScopeDataObject(item);
    GUID nodeType;
    bool typed = false;
    if (copy.kind == ScopeItemKind::Snapin) {
        if (Instance* instance = FindInstance(copy.owner); instance && object) {
            ComPtr<IComponentData> data = instance->data;
            hr = data->Notify(object.get(), MMCN_EXPAND, 1, item);
        }
        // A snap-in item's node type is read from its data object; without one, no extensions are
        // expanded.
        typed = object && SUCCEEDED(ReadDataGuid(object.get(), RegisterClipboardFormat(CCF_NODETYPE), nodeType));
    } else if (copy.kind == ScopeItemKind::ParentNode) {
        nodeType = copy.nodeType;
        typed = true;
    }
    if (typed && Exists(item)) ExpandExtensions(item, object.get(), nodeType);
    TreeChanged();
    return hr;
}

// Tells the snap-in the item is collapsed, but leaves the expanded mark set; a later Expand
// therefore sends nothing.
HRESULT HeadlessConsole::Collapse(HSCOPEITEM item) {
    const Node* node = FindNode(item);
    if (!node) return E_INVALIDARG;
    if (!node->expanded || node->kind != ScopeItemKind::Snapin) return S_OK;
    Instance* instance = FindInstance(node->owner);
    ComPtr<IDataObject> object = ScopeDataObject(item);
    if (!instance || !object) return S_OK;
    ComPtr<IComponentData> data = instance->data;
    return data->Notify(object.get(), MMCN_EXPAND, 0, item);
}

// Each extension class gets one instance per top-level console item, created on first need and
// reused for every later expansion beneath that item. An extension that fails to start is
// reported, and the next class is tried.
void HeadlessConsole::ExpandExtensions(HSCOPEITEM item, IDataObject* object, const GUID& nodeType) {
    if (!catalog_ || !object) return;
    const HSCOPEITEM top = TopOf(item);
    for (const CLSID& clsid : catalog_->NamespaceExtensions(nodeType)) {
        int id = 0;
        auto key = std::make_pair(clsid, top);
        if (auto found = extensionInstances_.find(key); found != extensionInstances_.end()) {
            id = found->second;
        } else {
            std::string error;
            if (FAILED(CreateInstance(clsid, true, top, id, error))) {
                AddProblem(error);
                continue;
            }
            extensionInstances_[key] = id;
        }
        Instance* instance = FindInstance(id);
        // The extension's start-up may have deleted the item, so it is checked before each
        // notification.
        if (!instance || !Exists(item)) continue;
        ComPtr<IComponentData> data = instance->data;
        data->Notify(object, MMCN_EXPAND, 1, item);
    }
}

HRESULT HeadlessConsole::UpdateAllViews(int owner, IDataObject* object, LPARAM data, LPARAM hint) {
    // The ids are collected first, and each view is checked again, since a notified component may
    // close views.
    std::vector<int> ids;
    for (auto& [id, view] : views_) ids.push_back(id);
    for (int id : ids) {
        if (!HasView(id)) continue;
        HeadlessView& view = *views_[id];
        auto* slot = view.FindComponent(owner);
        if (!slot) continue;
        ComPtr<IComponent> component = slot->component;
        component->Notify(object, MMCN_VIEW_CHANGE, data, hint);
    }
    return S_OK;
}

ImageTable HeadlessConsole::ScopeImages(int owner) const {
    auto found = instances_.find(owner);
    return found == instances_.end() ? ImageTable{} : found->second.images->Images();
}

// ----- The document.

HRESULT HeadlessConsole::SaveDocument(ConsoleDocument& document, bool clearDirty, std::string& error) {
    ConsoleDocument result;
    for (HSCOPEITEM child : Children(root_)) {
        const Node node = *FindNode(child);
        if (node.kind == ScopeItemKind::ParentNode) {
            ConsoleDocumentItem item;
            item.kind = ConsoleDocumentItem::Kind::ParentNode;
            item.nodeType = node.nodeType;
            item.computer = node.computer;
            result.items.push_back(std::move(item));
        } else if (node.kind == ScopeItemKind::Unavailable) {
            result.items.push_back(node.saved);
        } else if (Instance* instance = FindInstance(node.owner)) {
            ConsoleDocumentItem item;
            item.kind = ConsoleDocumentItem::Kind::Snapin;
            item.clsid = instance->clsid;
            item.name = instance->name;
            if (ComPtr<IPersistStreamInit> persist = instance->persist) {
                auto stream = MakeMemoryStream();
                const HRESULT hr = persist->Save(stream.get(), clearDirty);
                if (FAILED(hr)) {
                    error = Format("The snap-in \"%s\" could not save its settings (0x%08X).", instance->name.c_str(),
                                   HResultBits(hr));
                    return E_FAIL;
                }
                item.hasStream = true;
                item.stream = stream->bytes();
            }
            result.items.push_back(std::move(item));
        }
    }
    document = std::move(result);
    if (clearDirty) {
        structureDirty_ = false;
        DocumentChanged();
    }
    return S_OK;
}

// Empties the console down to its root: every view goes back to the root first. Instances under
// each top item are destroyed, then any that remain. The extension map is emptied last, after
// DestroyInstance has already removed its entries one by one.
void HeadlessConsole::Clear() {
    for (auto& [id, view] : views_) view->Select(root_);
    for (HSCOPEITEM child : Children(root_)) {
        std::vector<int> living;
        for (auto& [id, instance] : instances_)
            if (instance.top == child) living.push_back(id);
        for (int id : living) DestroyInstance(id);
    }
    std::vector<int> rest;
    for (auto& [id, instance] : instances_) rest.push_back(id);
    for (int id : rest) DestroyInstance(id);
    std::vector<HSCOPEITEM> removed;
    RemoveSubtree(root_, false, removed);
    AfterRemoval(removed, root_);
    extensionInstances_.clear();
}

void HeadlessConsole::NewDocument() {
    Clear();
    structureDirty_ = false;
    TreeChanged();
    DocumentChanged();
}

// Rebuilds the console from a document. An entry whose snap-in cannot be created, loaded or
// started becomes an unavailable item that keeps the saved entry, so saving again writes it back
// unchanged. Returns S_FALSE when `problems` holds any entry.
HRESULT HeadlessConsole::OpenDocument(const ConsoleDocument& document, std::vector<std::string>& problems) {
    Clear();
    for (const auto& item : document.items) {
        if (item.kind == ConsoleDocumentItem::Kind::ParentNode) {
            AddParentNode(item.nodeType, item.computer);
            continue;
        }
        std::string error;
        int id = 0;
        HRESULT hr = CreateInstance(item.clsid, false, 0, id, error);
        if (SUCCEEDED(hr)) {
            if (ComPtr<IPersistStreamInit> persist = instances_[id].persist) {
                // A saved stream is loaded; a persistent snap-in saved without one is started
                // fresh with InitNew.
                if (item.hasStream) {
                    auto stream = MakeMemoryStream(item.stream);
                    hr = persist->Load(stream.get());
                } else {
                    hr = persist->InitNew();
                }
                if (FAILED(hr)) {
                    error = Format("The snap-in \"%s\" could not load its settings (0x%08X).",
                                   SnapinName(id).c_str(), HResultBits(hr));
                    DestroyInstance(id);
                }
            }
        }
        if (FAILED(hr)) {
            problems.push_back(error);
            AddProblem(error);
            Node node;
            node.handle = NewHandle();
            node.parent = root_;
            node.kind = ScopeItemKind::Unavailable;
            node.clsid = item.clsid;
            node.saved = item;
            node.name = (item.name.empty() ? GuidToString(item.clsid) : item.name) + " (unavailable)";
            nodes_[node.handle] = node;
            nodes_[root_].children.push_back(node.handle);
            ScopeItemInserted(node.handle);
            continue;
        }
        HSCOPEITEM handle = 0;
        InsertStaticNode(id, &handle);
        Preload(id, handle);
    }
    structureDirty_ = false;
    TreeChanged();
    DocumentChanged();
    return problems.empty() ? S_OK : S_FALSE;
}

// Gathers the document without touching the changed marks, and writes the file. Only after a
// successful write does it save again with clearDirty set, which clears the marks. So a failed
// write leaves the console marked as changed.
HRESULT HeadlessConsole::SaveFile(const std::string& path, std::string& error) {
    ConsoleDocument document;
    // The changed marks are cleared only once the file is safely written.
    if (FAILED(SaveDocument(document, false, error))) return E_FAIL;
    if (!SaveConsoleDocumentFile(path, document, error)) return E_FAIL;
    std::string ignored;
    SaveDocument(document, true, ignored);
    return S_OK;
}

HRESULT HeadlessConsole::OpenFile(const std::string& path, std::vector<std::string>& problems, std::string& error) {
    ConsoleDocument document;
    if (!LoadConsoleDocumentFile(path, document, error)) return E_FAIL;
    return OpenDocument(document, problems);
}

// Changed when the tree's structure changed, or when any persistent top-level instance says S_OK
// to IsDirty; extension instances are not asked.
bool HeadlessConsole::IsDirty() {
    if (structureDirty_) return true;
    std::vector<ComPtr<IPersistStreamInit>> persisted;
    // The interfaces are gathered first, since IsDirty calls into snap-ins that may change
    // instances_.
    for (auto& [id, instance] : instances_)
        if (!instance.extension && !instance.destroyed && instance.persist) persisted.push_back(instance.persist);
    for (auto& persist : persisted)
        if (persist->IsDirty() == S_OK) return true;
    return false;
}

// ----- Views.

HeadlessView& HeadlessConsole::View(int id) { return *views_.at(id); }

int HeadlessConsole::CreateView() {
    const int id = nextView_++;
    views_[id] = std::unique_ptr<HeadlessView>(new HeadlessView(*this, id));
    views_[id]->Select(root_);
    return id;
}

HRESULT HeadlessConsole::CloseView(int id) {
    // The last remaining view can never be closed.
    if (!HasView(id) || views_.size() == 1) return E_INVALIDARG;
    views_[id]->Shutdown();
    views_.erase(id);
    // Closing the active view makes whichever view views_ lists first the active one.
    if (activeView_ == id) activeView_ = views_.begin()->first;
    return S_OK;
}

void HeadlessConsole::SetActiveView(int id) {
    // An unknown id leaves the active view unchanged.
    if (HasView(id)) activeView_ = id;
}

} // namespace platform
