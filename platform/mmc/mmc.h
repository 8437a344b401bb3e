#pragma once

// The interfaces between the management console and a snap-in.
//
// A snap-in is a module that exports DllGetClassObject. The console creates the snap-in's
// component data (IComponentData) once per snap-in in a console document, and one component
// (IComponent) per view. The snap-in implements IComponentData, IComponent and optionally
// IExtendContextMenu, IExtendControlbar, IExtendPropertySheet, IResultDataCompareEx,
// IPersistStreamInit and (in a separate class) ISnapinAbout. The console implements the rest:
// IConsole2 with IConsoleNameSpace2, IResultData and IHeaderCtrl2 (all answered by the console
// object handed to the snap-in), IConsoleVerb, IImageList, IControlbar, IToolbar,
// IContextMenuCallback, and the result views IMessageView and IHtmlView.
//
// Every call happens on the user-interface thread. Texts are UTF-8. Snap-ins may call back into
// the console from inside any notification.

#include "platform/base/presenter.h"
#include "platform/base/unknown.h"
#include "platform/mmc/data_object.h"
#include "platform/mmc/mmc_types.h"
#include "platform/mmc/persist.h"
#include "platform/mmc/stream.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct IComponent;
struct IConsole2;
struct IControlbar;
struct IContextMenuCallback;
struct IExtendControlbar;
struct IHeaderCtrl2;
struct IImageList;
struct IConsoleVerb;
struct IPropertySheetCallback;

// ---------------------------------------------------------------------------------------------
// Implemented by snap-ins.

struct IComponentData : IUnknown {
    static constexpr IID iid = platform::MakeGuid("5F10759A-3103-420C-8741-772BBFC7DDC0");

    /// First call after creation. `console` answers IConsole2 and IConsoleNameSpace2 (this
    /// console has no result pane of its own).
    virtual HRESULT Initialize(IUnknown* console) = 0;
    /// Creates the component of a new view.
    virtual HRESULT CreateComponent(IComponent** component) = 0;
    /// A notification about the item of `dataObject` (see MMC_NOTIFY_TYPE); `dataObject` may be
    /// a special data object (IS_SPECIAL_DATAOBJECT).
    virtual HRESULT Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) = 0;
    /// Last call: release the console and everything obtained from it.
    virtual HRESULT Destroy() = 0;
    /// The data object of the scope item `cookie` (0: the static node).
    virtual HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) = 0;
    /// Fills the fields of `item` that `item->mask` asks for; `item->lParam` is the cookie.
    virtual HRESULT GetDisplayInfo(SCOPEDATAITEM* item) = 0;
    /// S_OK when both data objects stand for the same item, else S_FALSE.
    virtual HRESULT CompareObjects(IDataObject* first, IDataObject* second) = 0;
};

struct IComponent : IUnknown {
    static constexpr IID iid = platform::MakeGuid("18AA6CBD-6898-4AE8-ACE5-4914C7C0B380");

    /// First call after creation: the view's console, which also answers IConsoleNameSpace2,
    /// IResultData and IHeaderCtrl2.
    virtual HRESULT Initialize(IConsole2* console) = 0;
    /// A notification about the item of `dataObject` in this view (see MMC_NOTIFY_TYPE).
    virtual HRESULT Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) = 0;
    /// Last call: release the console and everything obtained from it.
    virtual HRESULT Destroy(MMC_COOKIE cookie) = 0;
    /// The data object of the result item (or scope item shown as a row) `cookie`.
    virtual HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) = 0;
    /// The view that shows the scope item `cookie`: an empty `viewType` (or S_FALSE) for the
    /// standard list, kMessageViewType for the message view, or a URL for the HTML view
    /// (see IHtmlView). `options` gets MMC_VIEW_OPTIONS_* flags.
    virtual HRESULT GetResultViewType(MMC_COOKIE cookie, std::string& viewType, long* options) = 0;
    /// Fills the fields of a row that `item->mask` asks for (text of column `item->nCol`).
    virtual HRESULT GetDisplayInfo(RESULTDATAITEM* item) = 0;
    /// S_OK when both data objects stand for the same item, else S_FALSE.
    virtual HRESULT CompareObjects(IDataObject* first, IDataObject* second) = 0;
};

struct IExtendContextMenu : IUnknown {
    static constexpr IID iid = platform::MakeGuid("1EA0408A-D03C-4B45-B3CE-E88178077B83");

    /// Adds the entries for the item of `dataObject` through `callback`. `insertionAllowed`
    /// holds the CCM_INSERTIONALLOWED_* points the snap-in may use; it may clear bits to keep
    /// later contributors out of them.
    virtual HRESULT AddMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                                 std::uint32_t* insertionAllowed) = 0;
    /// Runs the entry `commandId` that this object added for the item of `dataObject`.
    virtual HRESULT Command(std::int32_t commandId, IDataObject* dataObject) = 0;
};

struct IExtendControlbar : IUnknown {
    static constexpr IID iid = platform::MakeGuid("5B905011-C8F5-443A-B0F6-BA1E36253146");

    /// The view's control bar, given after IComponent::Initialize, or null when the view goes
    /// away (release every toolbar then).
    virtual HRESULT SetControlbar(IControlbar* controlbar) = 0;
    /// MMCN_SELECT (param: the item's IDataObject*, arg: MakeLong(in scope pane, selected)) and
    /// MMCN_BTN_CLICK (arg: the current item's IDataObject*, param: the command id).
    virtual HRESULT ControlbarNotify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) = 0;
};

/// Property pages handed to the console's own property sheets. This console hosts none: it
/// asks QueryPagesFor only to decide whether to offer the Properties verb's sheet, and a snap-in
/// that shows properties runs its own sheet.
struct IExtendPropertySheet : IUnknown {
    static constexpr IID iid = platform::MakeGuid("C3122C1C-D721-444C-B3DF-A3A3641D0035");
    virtual HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle,
                                        IDataObject* dataObject) = 0;
    /// S_OK when the item has pages, S_FALSE when not.
    virtual HRESULT QueryPagesFor(IDataObject* dataObject) = 0;
};

struct IPropertySheetCallback : IUnknown {
    static constexpr IID iid = platform::MakeGuid("F6E1A9F7-3D08-40EE-8641-76BB08182798");
    virtual HRESULT AddPage(void* page) = 0;
    virtual HRESULT RemovePage(void* page) = 0;
};

/// Answered by a component that orders its rows itself.
struct IResultDataCompareEx : IUnknown {
    static constexpr IID iid = platform::MakeGuid("E2438730-6800-4618-8632-ADC836496199");
    /// Compares the two rows of `compare` by column `compare->nColumn`; `result` gets a
    /// negative number, 0 or a positive number. A failure makes the console compare the two
    /// rows' texts instead.
    virtual HRESULT Compare(RDCOMPARE* compare, int* result) = 0;
};

/// Shown when the user adds a snap-in. Images are encoded pictures (PNG, BMP, ICO, SVG).
struct ISnapinAbout : IUnknown {
    static constexpr IID iid = platform::MakeGuid("E61C593F-B8CD-4A12-9993-E706811526F2");
    virtual HRESULT GetSnapinDescription(std::string& description) = 0;
    virtual HRESULT GetProvider(std::string& provider) = 0;
    virtual HRESULT GetSnapinVersion(std::string& version) = 0;
    virtual HRESULT GetSnapinImage(std::vector<std::uint8_t>& icon) = 0;
    /// The static node's pictures: 16x16 closed and open, 32x32; `mask` is the transparent colour.
    virtual HRESULT GetStaticFolderImage(std::vector<std::uint8_t>& smallImage,
                                         std::vector<std::uint8_t>& smallOpenImage,
                                         std::vector<std::uint8_t>& largeImage, COLORREF* mask) = 0;
};

// ---------------------------------------------------------------------------------------------
// Implemented by the console.

struct IConsole2 : IUnknown {
    static constexpr IID iid = platform::MakeGuid("7B196150-E5A2-4FD6-8396-091FDD924872");

    /// The component's header control (the console keeps its own; this only confirms it).
    virtual HRESULT SetHeader(IHeaderCtrl2* header) = 0;
    /// The object of the current result view: IMessageView or IHtmlView. E_UNEXPECTED for a
    /// list view, or on the component data's console.
    virtual HRESULT QueryResultView(IUnknown** view) = 0;
    /// The snap-in's image list for scope items.
    virtual HRESULT QueryScopeImageList(IImageList** images) = 0;
    /// The view's image list for rows (E_UNEXPECTED on the component data's console).
    virtual HRESULT QueryResultImageList(IImageList** images) = 0;
    /// Sends MMCN_VIEW_CHANGE(dataObject, data, hint) to this snap-in's component in every view.
    virtual HRESULT UpdateAllViews(IDataObject* dataObject, LPARAM data, LPARAM hint) = 0;
    /// A modal message box owned by the console window (flags and result as in presenter.h).
    virtual HRESULT MessageBox(const char* text, const char* title, std::uint32_t style, int* result) = 0;
    /// The verbs of the view's current item.
    virtual HRESULT QueryConsoleVerb(IConsoleVerb** verbs) = 0;
    /// Selects the scope item in the view (the component data's console: in the active view).
    /// Selecting the item already selected shows it again: the console asks for its view type
    /// anew and sends MMCN_SHOW.
    virtual HRESULT SelectScopeItem(HSCOPEITEM item) = 0;
    /// The console's main window, the owner of the snap-in's modal windows (may be null).
    virtual HRESULT GetMainWindow(platform::WindowHandle* window) = 0;
    /// Expands (sending MMCN_EXPAND once) or collapses the scope item in the view.
    virtual HRESULT Expand(HSCOPEITEM item, bool expand) = 0;
    /// The status-bar text of the view; null or empty clears it.
    virtual HRESULT SetStatusText(const char* text) = 0;
};

struct IConsoleNameSpace2 : IUnknown {
    static constexpr IID iid = platform::MakeGuid("5C91D05B-13D2-41B6-B6FE-AAE0B1125DE6");

    /// Inserts a scope item owned by the calling snap-in (placement: SDI_PARENT etc.); sets
    /// item->ID. E_INVALIDARG for an unknown relative item.
    virtual HRESULT InsertItem(SCOPEDATAITEM* item) = 0;
    /// Deletes the item's children, and the item itself when `deleteThis` is true.
    virtual HRESULT DeleteItem(HSCOPEITEM item, bool deleteThis) = 0;
    /// Changes the fields of item->ID that item->mask names.
    virtual HRESULT SetItem(SCOPEDATAITEM* item) = 0;
    /// Reads the fields of item->ID that item->mask names (texts stay valid until the next call).
    virtual HRESULT GetItem(SCOPEDATAITEM* item) = 0;
    /// The first child (0 when none) and its cookie.
    virtual HRESULT GetChildItem(HSCOPEITEM item, HSCOPEITEM* child, MMC_COOKIE* cookie) = 0;
    /// The next sibling (0 when none) and its cookie.
    virtual HRESULT GetNextItem(HSCOPEITEM item, HSCOPEITEM* next, MMC_COOKIE* cookie) = 0;
    /// The parent (0 for a top item) and its cookie.
    virtual HRESULT GetParentItem(HSCOPEITEM item, HSCOPEITEM* parent, MMC_COOKIE* cookie) = 0;
    /// Sends MMCN_EXPAND for the item when it was not expanded yet, without showing it expanded.
    virtual HRESULT Expand(HSCOPEITEM item) = 0;
};

struct IResultData : IUnknown {
    static constexpr IID iid = platform::MakeGuid("D10B3235-F027-4A32-9C1A-FC2F3277B06A");

    /// Appends a row (RDI_STR, RDI_IMAGE, RDI_PARAM, RDI_STATE, RDI_INDENT); sets item->itemID.
    virtual HRESULT InsertItem(RESULTDATAITEM* item) = 0;
    virtual HRESULT DeleteItem(HRESULTITEM item, int column) = 0;
    /// The row whose lParam is `lParam` (E_FAIL when none).
    virtual HRESULT FindItemByLParam(LPARAM lParam, HRESULTITEM* item) = 0;
    virtual HRESULT DeleteAllRsltItems() = 0;
    /// Changes the fields of item->itemID (or of the row at item->nIndex with RDI_INDEX).
    virtual HRESULT SetItem(RESULTDATAITEM* item) = 0;
    virtual HRESULT GetItem(RESULTDATAITEM* item) = 0;
    /// The next row after item->nIndex (-1: from the start) whose state has all bits of
    /// item->nState; S_FALSE with nIndex -1 when none.
    virtual HRESULT GetNextItem(RESULTDATAITEM* item) = 0;
    virtual HRESULT ModifyItemState(int index, HRESULTITEM item, std::uint32_t add, std::uint32_t remove) = 0;
    /// Asks the view to show the row again (texts and image are read anew).
    virtual HRESULT UpdateItem(HRESULTITEM item) = 0;
    /// Sorts the rows by `column` (options RSI_*); `userParam` reaches RDCOMPARE::lUserParam.
    virtual HRESULT Sort(int column, std::uint32_t options, LPARAM userParam) = 0;
    /// The description bar above the result pane; null or empty clears it.
    virtual HRESULT SetDescBarText(const char* text) = 0;
};

struct IHeaderCtrl2 : IUnknown {
    static constexpr IID iid = platform::MakeGuid("16B0BCC1-0976-4CE4-A02A-2601B7A6D0C5");

    /// Inserts a column at `column` (0 to the column count); `format` LVCFMT_*, `width` in
    /// pixels or MMCLV_AUTO.
    virtual HRESULT InsertColumn(int column, const char* title, int format, int width) = 0;
    virtual HRESULT DeleteColumn(int column) = 0;
    virtual HRESULT SetColumnText(int column, const char* title) = 0;
    virtual HRESULT GetColumnText(int column, std::string& title) = 0;
    virtual HRESULT SetColumnWidth(int column, int width) = 0;
    virtual HRESULT GetColumnWidth(int column, int* width) = 0;
};

struct IConsoleVerb : IUnknown {
    static constexpr IID iid = platform::MakeGuid("323AA826-C973-426C-8A7B-BE7F3672AD7E");

    /// States: ENABLED, HIDDEN, CHECKED, ... Every verb starts disabled whenever the current
    /// item changes; the snap-in sets them in its MMCN_SELECT handler.
    virtual HRESULT GetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool* value) = 0;
    virtual HRESULT SetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool value) = 0;
    virtual HRESULT SetDefaultVerb(MMC_CONSOLE_VERB verb) = 0;
    virtual HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) = 0;
};

/// Pictures by index. Pictures are encoded images (PNG, BMP, ICO, SVG); an index may be set again.
struct IImageList : IUnknown {
    static constexpr IID iid = platform::MakeGuid("A04D4130-B661-4432-8642-32BDC9CD600E");
    /// Sets the picture at `index`.
    virtual HRESULT ImageListSetIcon(std::span<const std::uint8_t> icon, long index) = 0;
    /// Sets consecutive pictures from `start`, cut from strips of 16x16 (small) and 32x32
    /// (large, may be empty) images; `mask` is the transparent colour.
    virtual HRESULT ImageListSetStrip(std::span<const std::uint8_t> smallStrip,
                                      std::span<const std::uint8_t> largeStrip, long start, COLORREF mask) = 0;
};

struct IControlbar : IUnknown {
    static constexpr IID iid = platform::MakeGuid("675BA308-C8B6-47B1-B4E2-174D7F21915D");
    /// Creates a control (TOOLBAR only) whose clicks reach `extension`; `control` gets its
    /// IUnknown (ask it for IToolbar). E_NOTIMPL for other types.
    virtual HRESULT Create(MMC_CONTROL_TYPE type, IExtendControlbar* extension, IUnknown** control) = 0;
    /// Shows the control in the view (again). E_INVALIDARG for a control of another control bar.
    virtual HRESULT Attach(MMC_CONTROL_TYPE type, IUnknown* control) = 0;
    /// Removes the control from the view. The console also detaches every toolbar when the
    /// view's current item changes, before the new item's MMCN_SELECT.
    virtual HRESULT Detach(IUnknown* control) = 0;
};

struct IToolbar : IUnknown {
    static constexpr IID iid = platform::MakeGuid("EA4A75B3-1A5E-4A79-A9FA-C1F3C0D3D9F2");
    /// Appends `count` pictures of `width` x `height` cut from the strip `bitmap` (an encoded
    /// image); `mask` is the transparent colour.
    virtual HRESULT AddBitmap(int count, std::span<const std::uint8_t> bitmap, int width, int height,
                              COLORREF mask) = 0;
    virtual HRESULT AddButtons(int count, const MMCBUTTON* buttons) = 0;
    virtual HRESULT InsertButton(int index, const MMCBUTTON* button) = 0;
    virtual HRESULT DeleteButton(int index) = 0;
    /// E_INVALIDARG for an unknown command id.
    virtual HRESULT GetButtonState(int commandId, MMC_BUTTON_STATE state, bool* value) = 0;
    virtual HRESULT SetButtonState(int commandId, MMC_BUTTON_STATE state, bool value) = 0;
};

struct IContextMenuCallback : IUnknown {
    static constexpr IID iid = platform::MakeGuid("749FDE8E-6CB1-4664-8B5B-14D22F1FE035");
    /// Adds one entry. E_INVALIDARG for an insertion point not allowed to the caller, command
    /// ids with reserved bits, or a text entry without a name.
    virtual HRESULT AddItem(const CONTEXTMENUITEM* item) = 0;
};

/// The message view: an icon, a title and a body text in place of a list.
struct IMessageView : IUnknown {
    static constexpr IID iid = platform::MakeGuid("D7B0740B-85B2-4392-AE61-A34A3209E2AE");
    virtual HRESULT SetTitleText(const char* title) = 0;
    virtual HRESULT SetBodyText(const char* body) = 0;
    virtual HRESULT SetIcon(IconIdentifier icon) = 0;
    virtual HRESULT Clear() = 0;
};

struct IHtmlViewEvents;

/// The HTML view, for view types that are URLs. The console shows an HTML document (rich text:
/// no scripts run) and turns link activations into navigations that the snap-in may take over.
///
/// Addresses the console loads by itself: "file:" URLs, "qrc:" URLs of Qt resources and
/// "res://MODULE/NAME", which stands for the resource "qrc:/res/NAME" compiled into a loaded
/// module; relative references inside such a document resolve against it. A snap-in may instead
/// (or afterwards) put its own document in the view with SetHtml.
///
/// Order of events when the view is shown: the console loads the view-type address (an address
/// it cannot load leaves the view empty), then the component gets MMCN_SHOW and may Advise, then
/// the receiver gets TitleChange with the document's title - unless the snap-in put its own
/// document in the view during MMCN_SHOW, which reported its title already. Later, TitleChange is
/// reported whenever a new document has another title than the one before.
struct IHtmlView : IUnknown {
    static constexpr IID iid = platform::MakeGuid("8646A493-321C-421B-8885-FECB979ACC95");
    /// Shows `html`; relative references resolve against `baseUrl` (may be empty).
    virtual HRESULT SetHtml(const std::string& html, const std::string& baseUrl) = 0;
    /// The document shown.
    virtual HRESULT GetHtml(std::string& html) = 0;
    /// The contents of the document's <title>.
    virtual HRESULT GetTitle(std::string& title) = 0;
    /// The address last loaded (empty after SetHtml without a base).
    virtual HRESULT GetLocation(std::string& url) = 0;
    /// Loads `url` as the view does for its view type; E_INVALIDARG when it cannot be loaded.
    virtual HRESULT Navigate(const std::string& url) = 0;
    /// Registers the receiver of the view's events (one at a time; null removes it).
    virtual HRESULT Advise(IHtmlViewEvents* events) = 0;
};

struct IHtmlViewEvents : IUnknown {
    static constexpr IID iid = platform::MakeGuid("23486587-D8B5-45C9-8CBA-E90577E4E6EE");
    /// A link to `url` was activated. Setting `cancel` keeps the page; otherwise the console
    /// loads the address when it can and hands other addresses to the desktop's browser.
    virtual HRESULT BeforeNavigate(const std::string& url, bool* cancel) = 0;
    /// The document's title changed (after a load or SetHtml).
    virtual HRESULT TitleChange(const std::string& title) = 0;
};
