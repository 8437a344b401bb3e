/*
 * Implements the extension's parent-node items. SetParentData keeps the parent's data object and
 * reads its computer name. Notify, on expansion, connects the model to that computer and inserts
 * the server root under the parent. FillData answers the clipboard formats that identify the node.
 * The computer name is the state these steps share: the last accepted name is used by every later
 * expansion.
 */
#include "manager/snapin/extension_item.h"

#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_data_object.h"

namespace {

/// The parent's name is read into 512 bytes: up to 255 characters and a terminator.
constexpr std::size_t kMachineNameLimit = 512;

HRESULT WriteBytes(IStream* stream, const std::vector<std::uint8_t>& bytes) {
    // The count of bytes written is not requested, so only the HRESULT reports the outcome. The
    // size is narrowed to 32 bits for the call.
    return stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
}

} // namespace

CExtensionItem::CExtensionItem(const GUID& nodeType) : nodeType_(nodeType) { SetDisplayName("MMCExtension"); }

void CExtensionItem::SetParentData(IDataObject* parent) {
    // A special data object is not kept and returns early, leaving the computer name as it was.
    parent_ = platform::ComPtr<IDataObject>(IS_SPECIAL_DATAOBJECT(parent) ? nullptr : parent);
    if (!parent_) return;
    std::string computer;
    const CLIPFORMAT format = platform::RegisterClipboardFormat(MMC_SNAPIN_MACHINE_NAME);
    // A failed read keeps the name that was read before.
    if (FAILED(platform::ReadDataString(parent, format, computer, kMachineNameLimit))) return;
    // Any byte below 0x20 or equal to 0x7F rejects the whole name, so the previous one stays.
    for (unsigned char c : computer)
        if (c < 0x20 || c == 0x7F) return; // not a computer name
    computer_ = computer;
}

HRESULT CExtensionItem::Notify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, CMMCComponentData* data,
                               CMMCComponent*, DATA_OBJECT_TYPES) {
    if (event != MMCN_EXPAND) return S_FALSE;
    // For MMCN_EXPAND, a zero arg means the node is collapsing, so there is nothing to insert.
    // Without component data there is no model or root to work with.
    if (!arg || !data) return S_OK;
    IConsole2* console = data->GetConsole();
    // Guarded reports a failure inside the lambda on the console and stops the remaining steps;
    // Notify still returns S_OK.
    Guarded(console, [&] {
        data->GetModel().Connect(computer_, true);
        CBaseNodeItem* root = data->GetRootNode();
        if (!root) throw ComException(E_UNEXPECTED);
        // param is the parent's scope item, which MMC passes with MMCN_EXPAND; the root is
        // inserted under it.
        InsertScopeChild(console, *root, param);
    });
    return S_OK;
}

HRESULT CExtensionItem::GetResultViewType(std::string& viewType, long& viewOptions) {
    viewType.clear();
    viewOptions = MMC_VIEW_OPTIONS_NONE;
    return S_FALSE;
}

HRESULT CExtensionItem::ControlbarNotify(IControlbar*, IExtendControlbar*, ToolbarMap&, MMC_NOTIFY_TYPE event, LPARAM,
                                         LPARAM, const NodeContext&, DATA_OBJECT_TYPES) {
    return event == MMCN_SELECT || event == MMCN_BTN_CLICK ? S_OK : E_UNEXPECTED;
}

HRESULT CExtensionItem::FillData(CLIPFORMAT format, IStream* stream) {
    if (!stream) return E_POINTER;
    const ClipboardFormats& formats = GetClipboardFormats();
    // The node type is written as raw GUID bytes. The text form and the display name are written
    // as UTF-16. The snap-in class id is always CLSID_MMCExtensionData.
    if (format == formats.nodeType) return WriteBytes(stream, platform::GuidToBytes(nodeType_));
    if (format == formats.nodeTypeText)
        return WriteBytes(stream, platform::StringToUtf16Bytes(platform::GuidToString(nodeType_)));
    if (format == formats.displayName) return WriteBytes(stream, platform::StringToUtf16Bytes(GetDisplayName()));
    if (format == formats.snapinClassId) return WriteBytes(stream, platform::GuidToBytes(CLSID_MMCExtensionData));
    // Any other format is refused with DV_E_CLIPFORMAT, and nothing is written to the stream.
    return DV_E_CLIPFORMAT;
}
