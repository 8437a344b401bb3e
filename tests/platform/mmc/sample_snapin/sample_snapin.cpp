/*
 * Implements an in-process snap-in whose three creatable classes (a standalone and an extension
 * variant of one scope-data class, and an about object) are handed out by DllGetClassObject.
 * SampleData owns the item list, the computer name and the dirty flag. It answers namespace
 * expansion and persists itself in a small little-endian stream format. It creates one
 * SampleComponent per CreateComponent call and one SampleDataObject per QueryDataObject call.
 * Every node is identified by a cookie carried in the private cfCookie format and read back by
 * CookieOf. Components draw their result panes from the shared SampleData and refill when
 * ItemsChanged broadcasts a view change.
 */
#include "tests/platform/mmc/sample_snapin/sample_snapin.h"

#include "platform/base/class_factory.h"
#include "platform/base/text_format.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/mmc.h"
#include "tests/platform/mmc/sample_snapin/sample_images.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

using platform::ComObject;
using platform::ComPtr;
using platform::MakeObject;

namespace sample {

namespace {

// Each Counted base increments this on construction and decrements it on destruction, and
// DllCanUnloadNow allows unloading only at zero. It is atomic so that objects created and released
// on different threads keep an exact count.
std::atomic<int> liveObjects{0};
// Mixed into every COM class below, so each of their instances counts from construction to
// destruction.
struct Counted {
    Counted() { ++liveObjects; }
    ~Counted() { --liveObjects; }
};

// A private format is registered first, so that this module's format ids differ from the
// console's unless both share one registration table.
const CLIPFORMAT cfCookie = platform::RegisterClipboardFormat("SAMPLE_SNAPIN_COOKIE");
// Ids of the standard console formats that GetDataHere writes and CookieOf reads.
const CLIPFORMAT cfNodeType = platform::RegisterClipboardFormat(CCF_NODETYPE);
const CLIPFORMAT cfNodeTypeText = platform::RegisterClipboardFormat(CCF_SZNODETYPE);
const CLIPFORMAT cfDisplayName = platform::RegisterClipboardFormat(CCF_DISPLAY_NAME);
const CLIPFORMAT cfSnapinClass = platform::RegisterClipboardFormat(CCF_SNAPIN_CLASSID);
const CLIPFORMAT cfPreloads = platform::RegisterClipboardFormat(CCF_SNAPIN_PRELOADS);

constexpr GUID kComputerManagement = platform::MakeGuid("476E6449-AAFF-11D0-B944-00C04FD8D5B0");

// Cookies name every node. The values 0 to 4 are fixed scope nodes, and an item with id n has
// cookie kFirstItem + n, so id 3 gives 1003. kRoot is also what CookieOf returns for special data
// objects.
constexpr MMC_COOKIE kRoot = 0;
constexpr MMC_COOKIE kExtensionRoot = 1;
constexpr MMC_COOKIE kItems = 2;
constexpr MMC_COOKIE kNotes = 3;
constexpr MMC_COOKIE kPage = 4;
constexpr MMC_COOKIE kFirstItem = 1000;

// The title "loaded" is what TitleChange waits for. The Ping link is the one navigation that
// BeforeNavigate cancels and turns into a status-bar update.
constexpr char kPageHtml[] =
    "<html><head><title>loaded</title></head><body><h2>Sample page</h2>"
    "<p><a href=\"sample://Ping/\">Ping</a> | <a href=\"https://example.invalid/help\">Help</a></p></body></html>";

// Views a static icon or bitmap table as a byte span for the image-list and toolbar calls.
std::span<const std::uint8_t> Bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

/// Natural order: digit runs by value, letters without regard to case.
int NaturalCompare(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            // A longer digit run counts as larger, with no numeric conversion, so runs of any
            // length work. "9" against "10" returns -1, which puts item9 before item10. Leading
            // zeros count toward the length, so "7" sorts before "007".
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            // Runs of equal length compare character by character, which matches numeric order.
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Other characters compare in lower case, so "alpha" sorts before "Beta" because 'a' <
        // 'b'.
        const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When either string runs out, the one with fewer characters left sorts first, so "item" comes
    // before "item1". The result is 0 only when both end together.
    return (a.size() - i) == (b.size() - j) ? 0 : (a.size() - i) < (b.size() - j) ? -1 : 1;
}

// Writes value as four little-endian bytes. The call does nothing once hr holds a failure, so a
// chain of writes can share one hr and only the first error is kept.
void WriteU32(IStream* stream, std::uint32_t value, HRESULT& hr) {
    if (FAILED(hr)) return;
    std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    hr = stream->Write(bytes, 4, nullptr);
}

// Length-prefixed text: a u32 byte count, then the raw bytes. "Beta" becomes 4,0,0,0 followed by
// four bytes, and an empty string writes only the zero count.
void WriteText(IStream* stream, const std::string& text, HRESULT& hr) {
    WriteU32(stream, static_cast<std::uint32_t>(text.size()), hr);
    if (SUCCEEDED(hr) && !text.empty()) hr = stream->Write(text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
}

bool ReadU32(IStream* stream, std::uint32_t& value) {
    std::uint8_t bytes[4];
    std::uint32_t read = 0;
    // A short read counts as failure, so a truncated stream fails instead of yielding a partial
    // value.
    if (FAILED(stream->Read(bytes, 4, &read)) || read != 4) return false;
    // The top byte is widened to uint32 before its 24-bit shift, so setting the high bit stays in
    // unsigned arithmetic.
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    return true;
}

bool ReadText(IStream* stream, std::string& text) {
    std::uint32_t size = 0;
    // Lengths above 4096 are refused before any allocation, so a corrupt prefix cannot demand a
    // huge buffer.
    if (!ReadU32(stream, size) || size > 4096) return false;
    text.assign(size, '\0');
    std::uint32_t read = 0;
    // A zero length succeeds without reading. Otherwise exactly size bytes must arrive.
    return size == 0 || (SUCCEEDED(stream->Read(text.data(), size, &read)) && read == size);
}

class SampleComponent;

// Holds the scope-pane state that all of its components share. extension_ decides whether it acts
// as a standalone root or as a namespace extension, and only the two subclass constructors set it.
class SampleData : public ComObject<IComponentData, IExtendContextMenu, IPersistStreamInit>, Counted {
public:
    // id gives the item its cookie, kFirstItem + id, and does not change while the item exists.
    // Only Rename changes name.
    struct Item {
        int id;
        std::string name;
    };

    // IComponentData
    HRESULT Initialize(IUnknown* console) override {
        if (!console) return E_POINTER;
        // Both interfaces are required; if either query fails, initialization returns
        // E_UNEXPECTED.
        console->QueryInterface(IConsole2::iid, console_.put_void());
        console->QueryInterface(IConsoleNameSpace2::iid, names_.put_void());
        if (!console_ || !names_) return E_UNEXPECTED;
        ComPtr<IImageList> images;
        if (FAILED(console_->QueryScopeImageList(images.put()))) return E_UNEXPECTED;
        AddImages(images.get());
        // A computer named on the console's command line takes precedence: fromCommandLine_ makes
        // Load keep it over the saved one.
        computer_ = platform::ComputerFromArguments(platform::ConsoleArguments());
        fromCommandLine_ = !computer_.empty();
        return S_OK;
    }
    HRESULT CreateComponent(IComponent** component) override;
    HRESULT Notify(IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override {
        GUID type{};
        // Extension path, taken only by the extension variant, for another snap-in's node whose
        // node type is kComputerManagement. Special data objects skip the format read.
        if (extension_ && !IS_SPECIAL_DATAOBJECT(object) &&
            SUCCEEDED(platform::ReadDataGuid(object, cfNodeType, type)) && type == kComputerManagement) {
            // On that node only expansion matters. Every other event returns S_FALSE.
            if (event != MMCN_EXPAND) return S_FALSE;
            std::string computer;
            // The parent's machine name, read up to 512 characters, replaces computer_ whenever it
            // is supplied, so the extension root's label follows the parent node.
            if (SUCCEEDED(platform::ReadDataString(object, platform::RegisterClipboardFormat(MMC_SNAPIN_MACHINE_NAME),
                                                   computer, 512)))
                computer_ = computer;
            // A zero arg means the node is collapsing, so nothing is inserted.
            if (!arg) return S_OK;
            SCOPEDATAITEM item;
            // One extension root is inserted under the parent scope item passed in param.
            // MMC_CALLBACK makes the console fetch its name from GetDisplayInfo.
            item.mask = SDI_STR | SDI_IMAGE | SDI_OPENIMAGE | SDI_PARAM;
            item.displayname = MMC_CALLBACK;
            item.lParam = kExtensionRoot;
            item.relativeID = param;
            return names_->InsertItem(&item);
        }
        const MMC_COOKIE cookie = CookieOf(object);
        // The own root and the extension root get the same three fixed folders.
        if (event == MMCN_EXPAND && arg && (cookie == kRoot || cookie == kExtensionRoot)) {
            for (MMC_COOKIE child : {kItems, kNotes, kPage}) {
                SCOPEDATAITEM item;
                // SDI_CHILDREN with cChildren 0 tells the console these folders have no scope
                // children, so they show no expand button.
                item.mask = SDI_STR | SDI_IMAGE | SDI_OPENIMAGE | SDI_PARAM | SDI_CHILDREN;
                item.displayname = MMC_CALLBACK;
                item.nImage = item.nOpenImage = 1;
                item.lParam = child;
                item.relativeID = param;
                item.cChildren = 0;
                if (FAILED(names_->InsertItem(&item))) return E_FAIL;
            }
            return S_OK;
        }
        // The root's data object answers cfPreloads with 1, so the console sends this event with
        // the root's scope item id in arg. Setting the name back to MMC_CALLBACK makes the console
        // ask GetDisplayInfo again and show the current computer_.
        if (event == MMCN_PRELOAD) {
            preloaded_ = true;
            SCOPEDATAITEM item;
            item.mask = SDI_STR;
            item.displayname = MMC_CALLBACK;
            item.ID = arg;
            names_->SetItem(&item);
            return S_OK;
        }
        return S_FALSE;
    }
    HRESULT Destroy() override {
        // ItemsChanged checks console_, so after this, item changes skip the view broadcast.
        console_.reset();
        names_.reset();
        return S_OK;
    }
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** object) override;
    HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
        if (!item) return E_POINTER;
        if (item->mask & SDI_STR) {
            // displayname points into name_, which has to outlive this call. The one member string
            // is reused, so each call replaces the text of the previous one.
            name_ = NodeName(item->lParam);
            item->displayname = name_.c_str();
        }
        // Both roots use image 0 and the folders image 1.
        const int image = item->lParam == kRoot || item->lParam == kExtensionRoot ? 0 : 1;
        if (item->mask & SDI_IMAGE) item->nImage = image;
        if (item->mask & SDI_OPENIMAGE) item->nOpenImage = image;
        return S_OK;
    }
    HRESULT CompareObjects(IDataObject* first, IDataObject* second) override {
        // Two data objects are equal when CookieOf reads the same cookie from both.
        return CookieOf(first) == CookieOf(second) ? S_OK : S_FALSE;
    }

    // IExtendContextMenu
    HRESULT AddMenuItems(IDataObject* object, IContextMenuCallback* callback, std::uint32_t* allowed) override {
        // The root and the extension root get Hello, New Item and the task entries. The Items
        // folder gets only New Item, and other nodes get nothing. Each entry is added only if its
        // bit is set in *allowed.
        const MMC_COOKIE cookie = CookieOf(object);
        auto add = [&](const char* name, const char* status, int id, std::uint32_t point, std::uint32_t flags = 0) {
            CONTEXTMENUITEM item;
            item.strName = name;
            item.strStatusBarText = status;
            item.lCommandID = id;
            item.lInsertionPointID = point;
            item.fFlags = flags;
            callback->AddItem(&item);
        };
        if (cookie == kRoot || cookie == kExtensionRoot) {
            if (*allowed & CCM_INSERTIONALLOWED_TOP)
                add("Say &Hello", "Says hello.", kCommandHello, CCM_INSERTIONPOINTID_PRIMARY_TOP);
            if (*allowed & CCM_INSERTIONALLOWED_NEW)
                add("&Item", "Adds an item.", kCommandAddItem, CCM_INSERTIONPOINTID_PRIMARY_NEW);
            if (*allowed & CCM_INSERTIONALLOWED_TASK) {
                add("&Reset Items", "Restores the first items.", kCommandReset, CCM_INSERTIONPOINTID_PRIMARY_TASK);
                // A separator between Reset Items and the grayed Disabled Task entry.
                CONTEXTMENUITEM separator;
                separator.lInsertionPointID = CCM_INSERTIONPOINTID_PRIMARY_TASK;
                separator.fSpecialFlags = CCM_SPECIAL_SEPARATOR;
                callback->AddItem(&separator);
                // MF_GRAYED shows the entry disabled. Command has no case for its id and returns
                // S_OK.
                add("&Disabled Task", "", kCommandDisabled, CCM_INSERTIONPOINTID_PRIMARY_TASK, MF_GRAYED);
            }
        } else if (cookie == kItems && (*allowed & CCM_INSERTIONALLOWED_NEW)) {
            add("&Item", "Adds an item.", kCommandAddItem, CCM_INSERTIONPOINTID_PRIMARY_NEW);
        }
        return S_OK;
    }
    // Serves the scope menu, the toolbar buttons and every component command except kCommandOpen.
    // Unknown ids succeed without effect.
    HRESULT Command(std::int32_t id, IDataObject*) override {
        switch (id) {
        case kCommandHello: {
            int answer = 0;
            console_->MessageBox("Hello from the sample snap-in.", "Sample", platform::MB_OK, &answer);
            ++hellos_;
            return S_OK;
        }
        case kCommandAddItem:
            // Braced-init elements are evaluated left to right, so the id takes nextId_ before the
            // increment and the name uses the value after it. With nextId_ at 4, the new item gets
            // id 4 and the name "item5".
            items_.push_back({nextId_++, platform::Format("item%d", nextId_)});
            ItemsChanged();
            return S_OK;
        case kCommandReset:
            // Ids keep rising across resets: after the constructor's ids 0 to 3, a reset gives 4
            // to 7, so new cookies do not reuse earlier ones.
            ResetItems();
            ItemsChanged();
            return S_OK;
        }
        return S_OK;
    }

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = extension_ ? kExtensionClsid : kSnapinClsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Layout: u32 version 1, the computer text, a u32 count, then count item names. Everything is
    // parsed into locals first, so a stream that fails partway leaves the current items, computer
    // and dirty flag unchanged.
    HRESULT Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        std::uint32_t version = 0, count = 0;
        std::string computer;
        // Any version other than 1, and any count above 1000, is refused.
        if (!ReadU32(stream, version) || version != 1 || !ReadText(stream, computer) || !ReadU32(stream, count) ||
            count > 1000)
            return E_FAIL;
        std::vector<Item> items;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!ReadText(stream, name)) return E_FAIL;
            // Loaded items get ids 0 to count-1 in stream order, and nextId_ continues from count,
            // so ids added later cannot clash with them.
            items.push_back({static_cast<int>(i), name});
        }
        if (!fromCommandLine_) computer_ = computer;
        items_ = std::move(items);
        nextId_ = static_cast<int>(count);
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(IStream* stream, bool clearDirty) override {
        if (!stream) return E_POINTER;
        HRESULT hr = S_OK;
        // Writes the layout that Load reads. After the first failing write the remaining calls do
        // nothing, and hr carries that error.
        WriteU32(stream, 1, hr);
        WriteText(stream, computer_, hr);
        WriteU32(stream, static_cast<std::uint32_t>(items_.size()), hr);
        for (auto& item : items_) WriteText(stream, item.name, hr);
        // The dirty flag clears only when every write succeeded and the caller asked for it.
        if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
        return hr;
    }
    HRESULT GetSizeMax(std::uint64_t* size) override {
        if (!size) return E_POINTER;
        *size = 12 + computer_.size();
        for (auto& item : items_) *size += 4 + item.name.size();
        return S_OK;
    }
    // A new console file starts with the default items and is marked dirty so that they get saved.
    HRESULT InitNew() override {
        ResetItems();
        dirty_ = true;
        return S_OK;
    }

    // Used by the component and the data objects.
    std::string NodeName(MMC_COOKIE cookie) const {
        switch (cookie) {
        case kRoot:
        case kExtensionRoot: {
            const char* base = extension_ ? "Sample Extension" : "Sample Root";
            return computer_.empty() ? platform::Format("%s (Local)", base)
                                     : platform::Format("%s (%s)", base, computer_.c_str());
        }
        case kItems: return "Items";
        case kNotes: return "Notes";
        case kPage: return "Page";
        }
        if (const Item* item = FindItem(cookie)) return item->name;
        return {};
    }
    static MMC_COOKIE CookieOf(IDataObject* object) {
        // Special data objects map to kRoot. Any other object must yield exactly
        // sizeof(MMC_COOKIE) bytes of cfCookie, as GetDataHere writes them. Anything else gives
        // -1, which matches no node or item.
        if (IS_SPECIAL_DATAOBJECT(object)) return kRoot;
        std::vector<std::uint8_t> bytes;
        if (FAILED(platform::ReadData(object, cfCookie, bytes, 16)) || bytes.size() != sizeof(MMC_COOKIE)) return -1;
        MMC_COOKIE cookie;
        std::memcpy(&cookie, bytes.data(), sizeof cookie);
        return cookie;
    }
    const Item* FindItem(MMC_COOKIE cookie) const {
        for (auto& item : items_)
            if (kFirstItem + item.id == cookie) return &item;
        return nullptr;
    }
    const std::vector<Item>& items() const { return items_; }
    // Refuses an empty name and any name that some item already holds. On success it only marks
    // the data dirty.
    bool Rename(MMC_COOKIE cookie, const std::string& name) {
        if (name.empty()) return false;
        for (auto& item : items_)
            if (item.name == name) return false;
        for (auto& item : items_)
            if (kFirstItem + item.id == cookie) {
                item.name = name;
                dirty_ = true;
                return true;
            }
        return false;
    }
    bool Remove(MMC_COOKIE cookie) {
        const auto before = items_.size();
        // Returns false when no item has that cookie. Otherwise ItemsChanged marks the data dirty
        // and refreshes every view.
        std::erase_if(items_, [&](const Item& item) { return kFirstItem + item.id == cookie; });
        if (items_.size() == before) return false;
        ItemsChanged();
        return true;
    }
    void ItemsChanged();
    // Image slots are 0 for the root, 1 for a folder and 2 for an item; GetDisplayInfo and
    // FillRows use these indexes.
    static void AddImages(IImageList* images) {
        images->ImageListSetIcon(Bytes(kRootIcon, sizeof kRootIcon), 0);
        images->ImageListSetIcon(Bytes(kFolderIcon, sizeof kFolderIcon), 1);
        images->ImageListSetIcon(Bytes(kItemIcon, sizeof kItemIcon), 2);
    }

protected:
    // Protected, so only the two subclasses construct it, each fixing extension_. ResetItems here
    // gives the default items ids 0 to 3.
    explicit SampleData(bool extension) : extension_(extension) { ResetItems(); }

private:
    void ResetItems() {
        items_.clear();
        // With NaturalCompare these sort as alpha, Beta, item9, item10.
        for (const char* name : {"alpha", "Beta", "item10", "item9"}) items_.push_back({nextId_++, name});
    }

    bool extension_;
    ComPtr<IConsole2> console_;
    ComPtr<IConsoleNameSpace2> names_;
    // Empty means the local machine, as NodeName shows.
    std::string computer_;
    bool fromCommandLine_ = false;
    std::vector<Item> items_;
    int nextId_ = 0;
    bool dirty_ = false;
    bool preloaded_ = false;
    int hellos_ = 0;
    // Backing storage for the displayname pointer that GetDisplayInfo returns.
    std::string name_;
};

class SampleStandalone final : public SampleData {
public:
    SampleStandalone() : SampleData(false) {}
};

class SampleExtension final : public SampleData {
public:
    SampleExtension() : SampleData(true) {}
};

// Carries one cookie and answers only through GetDataHere, which writes the requested format into
// the caller's stream. NodeName is read from data_ at request time, not when the object is
// created.
class SampleDataObject final : public ComObject<IDataObject>, Counted {
public:
    SampleDataObject(ComPtr<SampleData> data, MMC_COOKIE cookie) : data_(std::move(data)), cookie_(cookie) {}

    HRESULT GetData(const FORMATETC&, STGMEDIUM&) override { return E_NOTIMPL; }
    HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) override {
        if (!medium.stream) return E_POINTER;
        std::vector<std::uint8_t> bytes;
        // Both roots share kRootNodeType, cookies from kFirstItem up get kItemNodeType, and the
        // three folders get kFolderNodeType.
        const GUID type = cookie_ == kRoot || cookie_ == kExtensionRoot ? kRootNodeType
                          : cookie_ >= kFirstItem                       ? kItemNodeType
                                                                        : kFolderNodeType;
        if (format.cfFormat == cfCookie) {
            // The cookie's raw bytes, in the form that CookieOf reads back.
            bytes.resize(sizeof cookie_);
            std::memcpy(bytes.data(), &cookie_, sizeof cookie_);
        } else if (format.cfFormat == cfNodeType) {
            bytes = platform::GuidToBytes(type);
        } else if (format.cfFormat == cfNodeTypeText) {
            // The same node type as a GUID string in UTF-16.
            bytes = platform::StringToUtf16Bytes(platform::GuidToString(type));
        } else if (format.cfFormat == cfDisplayName) {
            bytes = platform::StringToUtf16Bytes(data_->NodeName(cookie_));
        } else if (format.cfFormat == cfSnapinClass) {
            bytes = platform::GuidToBytes(kSnapinClsid);
        } else if (format.cfFormat == cfPreloads && cookie_ == kRoot) {
            // A 4-byte little-endian 1, offered only for kRoot, which asks the console to send
            // MMCN_PRELOAD.
            bytes = {1, 0, 0, 0};
        } else {
            return DV_E_CLIPFORMAT;
        }
        return medium.stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    }
    // Reports support only for the cookie, node type and display-name formats.
    HRESULT QueryGetData(const FORMATETC& format) override {
        return format.cfFormat == cfCookie || format.cfFormat == cfNodeType || format.cfFormat == cfDisplayName
                   ? S_OK
                   : DV_E_FORMATETC;
    }

private:
    ComPtr<SampleData> data_;
    MMC_COOKIE cookie_;
};

HRESULT SampleData::QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES, IDataObject** object) {
    if (!object) return E_POINTER;
    // Each call returns a new data object holding a ComPtr to this SampleData. Detach hands the
    // caller the created reference.
    auto created = MakeObject<SampleDataObject>(ComPtr<SampleData>(this), cookie);
    *object = created.Detach();
    return S_OK;
}

// Holds a raw pointer to its component. Disconnect clears that pointer, after which both callbacks
// do nothing. SampleComponent calls Disconnect when the page is hidden and in Destroy.
class SampleHtmlEvents final : public ComObject<IHtmlViewEvents>, Counted {
public:
    explicit SampleHtmlEvents(SampleComponent* owner) : owner_(owner) {}
    HRESULT BeforeNavigate(const std::string& url, bool* cancel) override;
    HRESULT TitleChange(const std::string& title) override;
    void Disconnect() { owner_ = nullptr; }

private:
    SampleComponent* owner_;
};

// One is created per CreateComponent call. It draws the result pane for the scope node shown in
// its view and forwards the shared commands to data_.
class SampleComponent final
    : public ComObject<IComponent, IExtendContextMenu, IExtendControlbar, IResultDataCompareEx>, Counted {
public:
    explicit SampleComponent(ComPtr<SampleData> data) : data_(std::move(data)) {}

    // IComponent
    HRESULT Initialize(IConsole2* console) override {
        if (!console) return E_POINTER;
        console_ = ComPtr<IConsole2>(console);
        // The result data and header interfaces come from the same console object, and both must
        // exist.
        results_ = console_.As<IResultData>();
        header_ = console_.As<IHeaderCtrl2>();
        if (!results_ || !header_) return E_UNEXPECTED;
        console_->SetHeader(header_.get());
        return S_OK;
    }
    HRESULT Notify(IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override {
        const MMC_COOKIE cookie = SampleData::CookieOf(object);
        switch (event) {
        case MMCN_ADD_IMAGES:
            // arg carries this pane's image list, which gets the same icons as the scope pane.
            SampleData::AddImages(reinterpret_cast<IImageList*>(arg));
            return S_OK;
        // A nonzero arg means the node is being shown, zero that it is being hidden.
        case MMCN_SHOW: return Show(cookie, arg != 0);
        case MMCN_SELECT: {
            // A zero high word means deselection, which leaves the verbs untouched.
            if (!platform::HiWord(arg)) return S_OK;
            ComPtr<IConsoleVerb> verbs;
            if (FAILED(console_->QueryConsoleVerb(verbs.put()))) return E_UNEXPECTED;
            verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
            // Only items can be deleted or renamed; roots and folders get only refresh.
            if (cookie >= kFirstItem) {
                verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, true);
                verbs->SetVerbState(MMC_VERB_RENAME, ENABLED, true);
            }
            return S_OK;
        }
        case MMCN_DBLCLICK: return S_FALSE;
        case MMCN_REFRESH:
            console_->SetStatusText("Refreshing...");
            // Rows are rebuilt only while this view shows the Items folder.
            if (shown_ == kItems) FillRows();
            console_->SetStatusText("");
            return S_OK;
        case MMCN_DELETE: return data_->Remove(cookie) ? S_OK : S_FALSE;
        // param carries the new name as a C string.
        case MMCN_RENAME: return data_->Rename(cookie, reinterpret_cast<const char*>(param)) ? S_OK : S_FALSE;
        case MMCN_VIEW_CHANGE:
            // Every component receives the UpdateAllViews from ItemsChanged, but only those
            // showing Items refill.
            if (shown_ == kItems) FillRows();
            return S_OK;
        case MMCN_COLUMN_CLICK: return S_OK;
        default: return S_FALSE;
        }
    }
    HRESULT Destroy(MMC_COOKIE) override {
        // Disconnects the sink first, so later browser callbacks do nothing, then releases every
        // interface.
        if (events_) events_->Disconnect();
        events_.reset();
        toolbar_.reset();
        controlbar_.reset();
        header_.reset();
        results_.reset();
        console_.reset();
        return S_OK;
    }
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** object) override {
        // Multi-selection returns E_UNEXPECTED. Every other cookie goes to the shared data.
        if (cookie == MMC_MULTI_SELECT_COOKIE) return E_UNEXPECTED;
        return data_->QueryDataObject(cookie, type, object);
    }
    HRESULT GetResultViewType(MMC_COOKIE cookie, std::string& type, long* options) override {
        *options = MMC_VIEW_OPTIONS_NONE;
        type.clear();
        if (cookie == kNotes) type = kMessageViewType;
        else if (cookie == kPage) type = "about:blank";
        else if (cookie != kItems) *options = MMC_VIEW_OPTIONS_LEXICAL_SORT;
        return S_OK;
    }
    HRESULT GetDisplayInfo(RESULTDATAITEM* item) override {
        if (!item) return E_POINTER;
        if (item->mask & RDI_STR) {
            if (item->bScopeItem) {
                // Scope rows are the folders listed under a root. Column 0 is the name; the type
                // and description columns are filled only for the extension root and are blank for
                // all others.
                text_ = item->nCol == 0   ? data_->NodeName(item->lParam)
                        : item->nCol == 1 ? (item->lParam == kExtensionRoot ? "Extension Snap-in" : "")
                        : item->nCol == 2 && item->lParam == kExtensionRoot ? "The sample snap-in as an extension."
                                                                           : "";
            } else if (const auto* found = data_->FindItem(item->lParam)) {
                // An item row shows its name and name.size(), so "item10" gives "6". A cookie that
                // matches no item gives blank text.
                text_ = item->nCol == 0 ? found->name : item->nCol == 1 ? std::to_string(found->name.size()) : "";
            } else {
                text_.clear();
            }
            // text_ backs this pointer in the same way that name_ does for scope items.
            item->str = text_.c_str();
        }
        // Scope rows use folder image 1 and items use image 2.
        if (item->mask & RDI_IMAGE) item->nImage = item->bScopeItem ? 1 : 2;
        return S_OK;
    }
    HRESULT CompareObjects(IDataObject* first, IDataObject* second) override {
        return SampleData::CookieOf(first) == SampleData::CookieOf(second) ? S_OK : S_FALSE;
    }

    // IExtendContextMenu
    HRESULT AddMenuItems(IDataObject* object, IContextMenuCallback* callback, std::uint32_t* allowed) override {
        // Open is offered only for items and only when the top insertion point is allowed. It is
        // flagged as the menu's default item.
        if (SampleData::CookieOf(object) < kFirstItem || !(*allowed & CCM_INSERTIONALLOWED_TOP)) return S_OK;
        CONTEXTMENUITEM item;
        item.strName = "&Open";
        item.strStatusBarText = "Opens the item.";
        item.lCommandID = kCommandOpen;
        item.lInsertionPointID = CCM_INSERTIONPOINTID_PRIMARY_TOP;
        item.fSpecialFlags = CCM_SPECIAL_DEFAULT_ITEM;
        return callback->AddItem(&item);
    }
    HRESULT Command(std::int32_t id, IDataObject* object) override {
        if (id == kCommandOpen) {
            const auto* item = data_->FindItem(SampleData::CookieOf(object));
            // An item that no longer exists shows as "Opened ?".
            console_->SetStatusText(platform::Format("Opened %s", item ? item->name.c_str() : "?").c_str());
            return S_OK;
        }
        // All other ids go to SampleData::Command.
        return data_->Command(id, object);
    }

    // IExtendControlbar
    HRESULT SetControlbar(IControlbar* controlbar) override {
        // A new or released controlbar makes the old toolbar stale, so it is dropped and created
        // again on the next selection.
        toolbar_.reset();
        controlbar_ = ComPtr<IControlbar>(controlbar);
        return S_OK;
    }
    HRESULT ControlbarNotify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override {
        if (event == MMCN_BTN_CLICK)
            return data_->Command(static_cast<std::int32_t>(param), reinterpret_cast<IDataObject*>(arg));
        if (event != MMCN_SELECT || !controlbar_) return S_FALSE;
        const MMC_COOKIE cookie = SampleData::CookieOf(reinterpret_cast<IDataObject*>(param));
        // Only the roots, the Items folder and items use the toolbar. Selecting Notes or Page
        // returns without touching it.
        if (cookie != kRoot && cookie != kExtensionRoot && cookie != kItems && cookie < kFirstItem) return S_OK;
        const bool selected = platform::HiWord(arg) != 0;
        // Created once per controlbar, on the first selection. The two-image strip gives Hello
        // image 0 and Add Item image 1, with a separator between them.
        if (selected && !toolbar_) {
            ComPtr<IUnknown> control;
            if (FAILED(controlbar_->Create(TOOLBAR, this, control.put()))) return E_FAIL;
            toolbar_ = control.As<IToolbar>();
            toolbar_->AddBitmap(2, Bytes(kToolbarStrip, sizeof kToolbarStrip), 16, 16, RGB(192, 192, 192));
            MMCBUTTON buttons[3];
            buttons[0] = {0, kCommandHello, TBSTATE_ENABLED, TBSTYLE_BUTTON, "", "Say hello"};
            buttons[1] = {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, nullptr, nullptr};
            buttons[2] = {1, kCommandAddItem, TBSTATE_ENABLED, TBSTYLE_BUTTON, "", "Add an item"};
            toolbar_->AddButtons(3, buttons);
        }
        if (!toolbar_) return S_OK;
        // Attached on selection. Deselection only disables the two buttons.
        if (selected) controlbar_->Attach(TOOLBAR, toolbar_.get());
        toolbar_->SetButtonState(kCommandHello, ENABLED, selected);
        toolbar_->SetButtonState(kCommandAddItem, ENABLED, selected);
        return S_OK;
    }

    // IResultDataCompareEx
    HRESULT Compare(RDCOMPARE* compare, int* result) override {
        if (!compare || !result) return E_POINTER;
        // Rows for scope items are not compared here: if either row is one, the result is
        // E_NOTIMPL.
        if ((compare->prdch1->dwFlags | compare->prdch2->dwFlags) & RDCI_ScopeItem) return E_NOTIMPL;
        const auto* a = data_->FindItem(compare->prdch1->cookie);
        const auto* b = data_->FindItem(compare->prdch2->cookie);
        // Both cookies must belong to current items.
        if (!a || !b) return E_INVALIDARG;
        // Column 1 sorts by name length and breaks ties by natural order; other columns use
        // natural order. "alpha" against "item9" is a tie on length 5, so natural order puts alpha
        // first.
        if (compare->nColumn == 1)
            *result = a->name.size() < b->name.size() ? -1 : a->name.size() > b->name.size() ? 1 : 0;
        else
            *result = NaturalCompare(a->name, b->name);
        if (*result == 0) *result = NaturalCompare(a->name, b->name);
        return S_OK;
    }

    // Called by SampleHtmlEvents when the Ping link is clicked. The running count is shown in the
    // status bar.
    void Pinged() {
        ++pings_;
        console_->SetStatusText(platform::Format("Pinged %d", pings_).c_str());
    }
    void Loaded() { console_->SetStatusText("Page loaded"); }

private:
    // Hiding resets shown_ to -1 and, for the page, drops the sink. Showing records the cookie,
    // then fills whichever view GetResultViewType chose.
    HRESULT Show(MMC_COOKIE cookie, bool showing) {
        if (!showing) {
            if (shown_ == kPage && events_) {
                events_->Disconnect();
                events_.reset();
            }
            shown_ = -1;
            return S_OK;
        }
        shown_ = cookie;
        if (cookie == kItems) {
            // The columns are inserted on each show, and then the rows are filled.
            header_->InsertColumn(0, "Name", LVCFMT_LEFT, 150);
            header_->InsertColumn(1, "Length", LVCFMT_RIGHT, 80);
            FillRows();
        } else if (cookie == kNotes) {
            ComPtr<IUnknown> view;
            if (FAILED(console_->QueryResultView(view.put()))) return E_UNEXPECTED;
            auto message = view.As<IMessageView>();
            if (!message) return E_UNEXPECTED;
            message->SetIcon(Icon_Information);
            message->SetTitleText("Notes");
            message->SetBodyText("The sample snap-in keeps no notes.");
        } else if (cookie == kPage) {
            ComPtr<IUnknown> view;
            if (FAILED(console_->QueryResultView(view.put()))) return E_UNEXPECTED;
            auto html = view.As<IHtmlView>();
            if (!html) return E_UNEXPECTED;
            // Each show of the page makes a new sink and advises it before SetHtml, so the loaded
            // page's title change reaches Loaded.
            events_ = MakeObject<SampleHtmlEvents>(this);
            html->Advise(events_.get());
            html->SetHtml(kPageHtml, "");
        } else {
            // Three columns matching the scope-row columns that GetDisplayInfo fills.
            header_->InsertColumn(0, "Name", LVCFMT_LEFT, 200);
            header_->InsertColumn(1, "Type", LVCFMT_LEFT, 150);
            header_->InsertColumn(2, "Description", LVCFMT_LEFT, 250);
        }
        return S_OK;
    }
    void FillRows() {
        // Rebuilds from scratch: clears all rows and shows the count, such as "4 items". Each
        // row's text is then supplied by GetDisplayInfo through MMC_CALLBACK.
        results_->DeleteAllRsltItems();
        results_->SetDescBarText(platform::Format("%zu items", data_->items().size()).c_str());
        for (auto& entry : data_->items()) {
            RESULTDATAITEM item;
            item.mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
            item.str = MMC_CALLBACK;
            item.nImage = 2;
            // The row's lParam is the item's cookie, which GetDisplayInfo, Compare and the data
            // objects look up.
            item.lParam = kFirstItem + entry.id;
            results_->InsertItem(&item);
        }
    }

    ComPtr<SampleData> data_;
    ComPtr<IConsole2> console_;
    ComPtr<IResultData> results_;
    ComPtr<IHeaderCtrl2> header_;
    ComPtr<IControlbar> controlbar_;
    ComPtr<IToolbar> toolbar_;
    ComPtr<SampleHtmlEvents> events_;
    // -1 while nothing is shown.
    MMC_COOKIE shown_ = -1;
    int pings_ = 0;
    std::string text_;
};

HRESULT SampleHtmlEvents::BeforeNavigate(const std::string& url, bool* cancel) {
    *cancel = false;
    std::string lower(url);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "sample://ping/") {
        *cancel = true;
        if (owner_) owner_->Pinged();
    }
    return S_OK;
}

HRESULT SampleHtmlEvents::TitleChange(const std::string& title) {
    // "loaded" is the title of kPageHtml.
    if (owner_ && title == "loaded") owner_->Loaded();
    return S_OK;
}

HRESULT SampleData::CreateComponent(IComponent** component) {
    if (!component) return E_POINTER;
    // Each component holds a ComPtr to this data. Detach hands the caller the created reference.
    auto created = MakeObject<SampleComponent>(ComPtr<SampleData>(this));
    *component = created.Detach();
    return S_OK;
}

// Marks the data dirty and broadcasts a view change for the Items folder, which each component
// answers with MMCN_VIEW_CHANGE. The broadcast is skipped while console_ is empty, either before
// Initialize or after Destroy.
void SampleData::ItemsChanged() {
    dirty_ = true;
    ComPtr<IDataObject> object;
    if (console_ && SUCCEEDED(QueryDataObject(kItems, CCT_SCOPE, object.put()))) console_->UpdateAllViews(object.get(), 0, 0);
}

// Returns fixed description, provider and version texts and the root icon.
class SampleAbout final : public ComObject<ISnapinAbout>, Counted {
public:
    HRESULT GetSnapinDescription(std::string& text) override {
        text = "A sample snap-in for the console tests.";
        return S_OK;
    }
    HRESULT GetProvider(std::string& text) override {
        text = "Tessaro tests";
        return S_OK;
    }
    HRESULT GetSnapinVersion(std::string& text) override {
        text = "1.0";
        return S_OK;
    }
    HRESULT GetSnapinImage(std::vector<std::uint8_t>& icon) override {
        icon.assign(std::begin(kRootIcon), std::end(kRootIcon));
        return S_OK;
    }
    HRESULT GetStaticFolderImage(std::vector<std::uint8_t>& small, std::vector<std::uint8_t>& open,
                                 std::vector<std::uint8_t>& large, COLORREF* mask) override {
        // All three folder images are the root icon, and the mask colour is written only when a
        // pointer is given.
        small.assign(std::begin(kRootIcon), std::end(kRootIcon));
        open = small;
        large = small;
        if (mask) *mask = RGB(0, 0x80, 0x80);
        return S_OK;
    }
};

} // namespace

} // namespace sample

// *out is cleared first, so every failure leaves it null. A class factory is chosen per CLSID,
// unknown ones get CLASS_E_CLASSNOTAVAILABLE, and QueryInterface settles whether iid is supported.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                            void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    if (clsid == sample::kSnapinClsid) factory = MakeObject<platform::ClassFactory<sample::SampleStandalone>>();
    else if (clsid == sample::kExtensionClsid) factory = MakeObject<platform::ClassFactory<sample::SampleExtension>>();
    else if (clsid == sample::kAboutClsid) factory = MakeObject<platform::ClassFactory<sample::SampleAbout>>();
    else return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // S_OK only while no Counted object is alive.
    return sample::liveObjects == 0 ? S_OK : S_FALSE;
}
