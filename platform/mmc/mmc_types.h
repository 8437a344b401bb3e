#pragma once

// The handles, notification codes, structures and constants shared by the management console
// and the snap-ins it hosts.

#include "platform/base/guid.h"

#include <cstdint>

/// The snap-in's own value that identifies one of its items (a scope item's lParam, a result
/// item's lParam). 0 is the snap-in's static (root) node.
using MMC_COOKIE = std::intptr_t;
/// The console's handle of a scope item; 0 is never a valid item.
using HSCOPEITEM = std::intptr_t;
/// The console's handle of a result item; 0 is never a valid item.
using HRESULTITEM = std::intptr_t;
/// A notification argument: a number, a flag pair, a handle or a pointer, by notification.
using LPARAM = std::intptr_t;
/// A colour as 0x00BBGGRR.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}

namespace platform {
constexpr LPARAM MakeLong(std::uint16_t low, std::uint16_t high) {
    return static_cast<LPARAM>(std::uint32_t(low) | std::uint32_t(high) << 16);
}
constexpr std::uint16_t LoWord(LPARAM value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
constexpr std::uint16_t HiWord(LPARAM value) { return static_cast<std::uint16_t>((value >> 16) & 0xFFFF); }
} // namespace platform

inline constexpr MMC_COOKIE MMC_MULTI_SELECT_COOKIE = -2;
inline constexpr MMC_COOKIE MMC_WINDOW_COOKIE = -3;

/// Marks a text that the console asks for through GetDisplayInfo whenever it shows it.
inline const char* const MMC_CALLBACK = reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1));
inline const char* const MMC_TEXTCALLBACK = MMC_CALLBACK;
/// Marks an image index that the console asks for through GetDisplayInfo.
inline constexpr int MMC_IMAGECALLBACK = -1;

/// Notifications sent to IComponentData::Notify, IComponent::Notify and
/// IExtendControlbar::ControlbarNotify. The arguments, by code:
///   MMCN_ADD_IMAGES      arg: IImageList* of the result pane; param: HSCOPEITEM shown
///   MMCN_BTN_CLICK       (ControlbarNotify) arg: IDataObject* of the current item; param: command id
///   MMCN_COLUMN_CLICK    arg: column; param: RSI_DESCENDING when sorting descending
///   MMCN_COLUMNS_CHANGED param: not used (0)
///   MMCN_CONTEXTHELP, MMCN_SNAPINHELP   no arguments
///   MMCN_DBLCLICK        no arguments; S_FALSE asks the console for its default action
///   MMCN_DELETE          no arguments
///   MMCN_EXPAND          arg: nonzero when expanding; param: HSCOPEITEM of the item
///   MMCN_PRELOAD         arg: HSCOPEITEM of the snap-in's static node
///   MMCN_REFRESH         no arguments
///   MMCN_REMOVE_CHILDREN arg: HSCOPEITEM whose children the console removes
///   MMCN_RENAME          arg: 1; param: const char* new name (UTF-8); S_OK accepts it
///   MMCN_SELECT          arg: MakeLong(in scope pane, selected); for ControlbarNotify the
///                        IDataObject* of the item is in param
///   MMCN_SHOW            arg: nonzero when shown; param: HSCOPEITEM of the item
///   MMCN_VIEW_CHANGE     arg: data of UpdateAllViews; param: hint of UpdateAllViews
enum MMC_NOTIFY_TYPE : std::uint32_t {
    MMCN_ACTIVATE = 0x8001,
    MMCN_ADD_IMAGES = 0x8002,
    MMCN_BTN_CLICK = 0x8003,
    MMCN_COLUMN_CLICK = 0x8005,
    MMCN_DBLCLICK = 0x8008,
    MMCN_DELETE = 0x8009,
    MMCN_EXPAND = 0x800B,
    MMCN_REFRESH = 0x8012,
    MMCN_REMOVE_CHILDREN = 0x8013,
    MMCN_RENAME = 0x8014,
    MMCN_SELECT = 0x8015,
    MMCN_SHOW = 0x8016,
    MMCN_VIEW_CHANGE = 0x8017,
    MMCN_SNAPINHELP = 0x8018,
    MMCN_CONTEXTHELP = 0x8019,
    MMCN_PRELOAD = 0x801F,
    MMCN_COLUMNS_CHANGED = 0x8022,
};

/// What a data object is asked for.
enum DATA_OBJECT_TYPES : std::uint32_t {
    CCT_SCOPE = 0x8000,
    CCT_RESULT = 0x8001,
    CCT_SNAPIN_MANAGER = 0x8002,
    CCT_UNINITIALIZED = 0xFFFF,
};

// Scope items.
inline constexpr std::uint32_t SDI_STR = 0x2;
inline constexpr std::uint32_t SDI_IMAGE = 0x4;
inline constexpr std::uint32_t SDI_OPENIMAGE = 0x8;
inline constexpr std::uint32_t SDI_STATE = 0x10;
inline constexpr std::uint32_t SDI_PARAM = 0x20;
inline constexpr std::uint32_t SDI_CHILDREN = 0x40;
/// Placement in InsertItem: relativeID is the parent (default), or the sibling to insert after
/// (SDI_PREVIOUS) or before (SDI_NEXT); SDI_FIRST puts the item first under the parent.
inline constexpr std::uint32_t SDI_PARENT = 0;
inline constexpr std::uint32_t SDI_FIRST = 0x08000000;
inline constexpr std::uint32_t SDI_PREVIOUS = 0x10000000;
inline constexpr std::uint32_t SDI_NEXT = 0x20000000;

inline constexpr std::uint32_t MMC_SCOPE_ITEM_STATE_NORMAL = 0x1;
inline constexpr std::uint32_t MMC_SCOPE_ITEM_STATE_BOLD = 0x2;
inline constexpr std::uint32_t MMC_SCOPE_ITEM_STATE_EXPANDEDONCE = 0x3;

/// A scope item: inserted by a snap-in, and filled by it in GetDisplayInfo (where `mask` says
/// which fields the console wants and `lParam` is the item's cookie). Texts are UTF-8; a text a
/// snap-in hands out must stay valid until its next GetDisplayInfo call.
struct SCOPEDATAITEM {
    std::uint32_t mask = 0;
    const char* displayname = nullptr; ///< or MMC_CALLBACK
    int nImage = 0;                    ///< or MMC_IMAGECALLBACK
    int nOpenImage = 0;                ///< or MMC_IMAGECALLBACK
    std::uint32_t nState = 0;
    int cChildren = 0;                 ///< with SDI_CHILDREN: 0 means no expand button
    LPARAM lParam = 0;                 ///< the cookie
    HSCOPEITEM relativeID = 0;         ///< parent or sibling, see SDI_PARENT
    HSCOPEITEM ID = 0;                 ///< set by InsertItem
};

// Result items.
inline constexpr std::uint32_t RDI_STR = 0x2;
inline constexpr std::uint32_t RDI_IMAGE = 0x4;
inline constexpr std::uint32_t RDI_STATE = 0x8;
inline constexpr std::uint32_t RDI_PARAM = 0x10;
inline constexpr std::uint32_t RDI_INDEX = 0x20;
inline constexpr std::uint32_t RDI_INDENT = 0x40;

inline constexpr std::uint32_t LVIS_FOCUSED = 0x1;
inline constexpr std::uint32_t LVIS_SELECTED = 0x2;

/// A row of the result pane: inserted by a snap-in, and filled by it in GetDisplayInfo (where
/// `nCol` is the column asked for and `lParam` the cookie; `bScopeItem` is true for a scope item
/// shown as a row). Texts as in SCOPEDATAITEM.
struct RESULTDATAITEM {
    std::uint32_t mask = 0;
    bool bScopeItem = false;
    HRESULTITEM itemID = 0;
    int nIndex = 0;
    int nCol = 0;
    const char* str = nullptr; ///< or MMC_CALLBACK
    int nImage = 0;            ///< or MMC_IMAGECALLBACK
    std::uint32_t nState = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};

// Result-pane sorting.
inline constexpr std::uint32_t RSI_DESCENDING = 0x1;
inline constexpr std::uint32_t RSI_NOSORTICON = 0x2;
inline constexpr std::uint32_t RDCI_ScopeItem = 0x80000000;

struct RDITEMHDR {
    std::uint32_t dwFlags = 0; ///< RDCI_ScopeItem for a scope item
    MMC_COOKIE cookie = 0;
    LPARAM lpReserved = 0;
};

struct RDCOMPARE {
    std::uint32_t cbSize = sizeof(RDCOMPARE);
    std::uint32_t dwFlags = 0;
    int nColumn = 0;
    LPARAM lUserParam = 0;
    RDITEMHDR* prdch1 = nullptr;
    RDITEMHDR* prdch2 = nullptr;
};

// Result view types and options.
/// The console's message view: GetResultViewType answers its class id in text form.
inline constexpr CLSID CLSID_MessageView = platform::MakeGuid("80F94176-FCCC-11D2-B991-00C04F8ECD78");
inline constexpr char kMessageViewType[] = "{80F94176-FCCC-11D2-B991-00C04F8ECD78}";

inline constexpr long MMC_VIEW_OPTIONS_NONE = 0x0;
inline constexpr long MMC_VIEW_OPTIONS_NOLISTVIEWS = 0x1;
inline constexpr long MMC_VIEW_OPTIONS_MULTISELECT = 0x2;
inline constexpr long MMC_VIEW_OPTIONS_OWNERDATALIST = 0x4;
inline constexpr long MMC_VIEW_OPTIONS_FILTERED = 0x8;
inline constexpr long MMC_VIEW_OPTIONS_CREATENEW = 0x10;
inline constexpr long MMC_VIEW_OPTIONS_USEFONTLINKING = 0x20;
inline constexpr long MMC_VIEW_OPTIONS_EXCLUDE_SCOPE_ITEMS_FROM_LIST = 0x40;
inline constexpr long MMC_VIEW_OPTIONS_LEXICAL_SORT = 0x80;

/// Message-view icons.
enum IconIdentifier : std::uint32_t {
    Icon_None = 0,
    Icon_Error = 32513,
    Icon_Question = 32514,
    Icon_Warning = 32515,
    Icon_Information = 32516,
};

// Columns.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr int MMCLV_AUTO = -1;

// Console verbs and button states.
enum MMC_CONSOLE_VERB : std::uint32_t {
    MMC_VERB_NONE = 0x0000,
    MMC_VERB_OPEN = 0x8000,
    MMC_VERB_COPY = 0x8001,
    MMC_VERB_PASTE = 0x8002,
    MMC_VERB_DELETE = 0x8003,
    MMC_VERB_PROPERTIES = 0x8004,
    MMC_VERB_RENAME = 0x8005,
    MMC_VERB_REFRESH = 0x8006,
    MMC_VERB_PRINT = 0x8007,
    MMC_VERB_CUT = 0x8008,
};

enum MMC_BUTTON_STATE : std::uint32_t {
    ENABLED = 0x1,
    CHECKED = 0x2,
    HIDDEN = 0x4,
    INDETERMINATE = 0x8,
    BUTTONPRESSED = 0x10,
};

// Context menus.
inline constexpr std::uint32_t CCM_INSERTIONPOINTID_PRIMARY_TOP = 0xA0000000;
inline constexpr std::uint32_t CCM_INSERTIONPOINTID_PRIMARY_NEW = 0xA0000001;
inline constexpr std::uint32_t CCM_INSERTIONPOINTID_PRIMARY_TASK = 0xA0000002;
inline constexpr std::uint32_t CCM_INSERTIONPOINTID_PRIMARY_VIEW = 0xA0000003;

inline constexpr std::uint32_t CCM_INSERTIONALLOWED_TOP = 0x1;
inline constexpr std::uint32_t CCM_INSERTIONALLOWED_NEW = 0x2;
inline constexpr std::uint32_t CCM_INSERTIONALLOWED_TASK = 0x4;
inline constexpr std::uint32_t CCM_INSERTIONALLOWED_VIEW = 0x8;

inline constexpr std::uint32_t CCM_SPECIAL_SEPARATOR = 0x1;
inline constexpr std::uint32_t CCM_SPECIAL_SUBMENU = 0x2;
inline constexpr std::uint32_t CCM_SPECIAL_DEFAULT_ITEM = 0x4;
inline constexpr std::uint32_t CCM_SPECIAL_INSERTION_POINT = 0x8;
inline constexpr std::uint32_t CCM_SPECIAL_TESTONLY = 0x10;

/// Command ids must leave these bits clear.
inline constexpr std::uint32_t CCM_COMMANDID_MASK_RESERVED = 0xFFFF0000;

inline constexpr std::uint32_t MF_STRING = 0x0;
inline constexpr std::uint32_t MF_GRAYED = 0x1;
inline constexpr std::uint32_t MF_DISABLED = 0x2;
inline constexpr std::uint32_t MF_CHECKED = 0x8;
inline constexpr std::uint32_t MF_POPUP = 0x10;
inline constexpr std::uint32_t MF_MENUBARBREAK = 0x20;
inline constexpr std::uint32_t MF_MENUBREAK = 0x40;
inline constexpr std::uint32_t MF_SEPARATOR = 0x800;

/// One context-menu entry offered by a snap-in. A separator (CCM_SPECIAL_SEPARATOR) needs no
/// texts. An entry flagged CCM_SPECIAL_SUBMENU opens a sub-menu whose id is `lCommandID`; later
/// entries name it as their insertion point. Texts are UTF-8 and copied by the console; an "&"
/// marks the access key.
struct CONTEXTMENUITEM {
    const char* strName = nullptr;
    const char* strStatusBarText = nullptr;
    std::int32_t lCommandID = 0;
    std::uint32_t lInsertionPointID = 0;
    std::uint32_t fFlags = 0;        ///< MF_GRAYED, MF_DISABLED, MF_CHECKED
    std::uint32_t fSpecialFlags = 0; ///< CCM_SPECIAL_*
};

// Control bars.
enum MMC_CONTROL_TYPE : std::uint32_t {
    TOOLBAR = 0,
    MENUBUTTON = 1,
    COMBOBOXBAR = 2,
};

inline constexpr std::uint8_t TBSTATE_CHECKED = 0x1;
inline constexpr std::uint8_t TBSTATE_PRESSED = 0x2;
inline constexpr std::uint8_t TBSTATE_ENABLED = 0x4;
inline constexpr std::uint8_t TBSTATE_HIDDEN = 0x8;
inline constexpr std::uint8_t TBSTATE_INDETERMINATE = 0x10;

inline constexpr std::uint8_t TBSTYLE_BUTTON = 0x0;
inline constexpr std::uint8_t TBSTYLE_SEP = 0x1;
inline constexpr std::uint8_t TBSTYLE_CHECK = 0x2;

/// One toolbar button: `nBitmap` indexes the images added with AddBitmap (ignored for a
/// separator); texts are UTF-8 and copied by the console.
struct MMCBUTTON {
    int nBitmap = 0;
    int idCommand = 0;
    std::uint8_t fsState = TBSTATE_ENABLED;
    std::uint8_t fsType = TBSTYLE_BUTTON;
    const char* lpButtonText = nullptr;
    const char* lpTooltipText = nullptr;
};
