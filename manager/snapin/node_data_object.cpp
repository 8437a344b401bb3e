/*
 * Wraps a snap-in node and its item type in a COM data object. The object answers each data
 * request by asking the node to write the requested clipboard format into a stream. The clipboard
 * format ids are registered once, during static initialization. MakeNodeDataObject hands out these
 * objects. ReadNodeDataObject recovers the node and type through INodeDataObject and rejects the
 * console's special data objects and any object that lacks that interface.
 */
#include "manager/snapin/node_data_object.h"

#include "manager/snapin/base_node_item.h"

namespace {

// Registered when the module loads, as the console expects of a snap-in.
const ClipboardFormats formats = {
    platform::RegisterClipboardFormat(CCF_NODETYPE),
    platform::RegisterClipboardFormat(CCF_SZNODETYPE),
    platform::RegisterClipboardFormat(CCF_DISPLAY_NAME),
    platform::RegisterClipboardFormat(CCF_SNAPIN_CLASSID),
    platform::RegisterClipboardFormat(CCF_GETOBJECTDATA),
    platform::RegisterClipboardFormat(CCF_MMC_MULTISELECT_DATAOBJECT),
    platform::RegisterClipboardFormat(CCF_SNAPIN_PRELOADS),
};

class NodeDataObject final : public platform::ComObject<IDataObject, INodeDataObject> {
public:
    NodeDataObject(CBaseNodeItem* node, DATA_OBJECT_TYPES type) : node_(node), type_(type) {}

    // Each call fills a new memory stream, so repeated requests never share a stream.
    HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) override {
        auto stream = platform::MakeMemoryStream();
        const HRESULT hr = node_->FillData(format.cfFormat, stream.get());
        if (FAILED(hr)) return hr;
        // Rewinds the stream so the reader starts at the first byte the node wrote rather than at
        // the end.
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        medium.stream = stream;
        return S_OK;
    }
    HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) override {
        // The caller must supply the stream; the node writes into it directly.
        if (!medium.stream) return E_POINTER;
        return node_->FillData(format.cfFormat, medium.stream.get());
    }
    HRESULT QueryGetData(const FORMATETC& format) override {
        auto stream = platform::MakeMemoryStream();
        // Probes by filling a throwaway stream, so a format is reported as available exactly when
        // FillData succeeds; any failure becomes DV_E_FORMATETC.
        return SUCCEEDED(node_->FillData(format.cfFormat, stream.get())) ? S_OK : DV_E_FORMATETC;
    }

    CBaseNodeItem* GetNode() override { return node_; }
    DATA_OBJECT_TYPES GetType() override { return type_; }

private:
    CBaseNodeItem* node_;
    DATA_OBJECT_TYPES type_;
};

} // namespace

const ClipboardFormats& GetClipboardFormats() { return formats; }

platform::ComPtr<IDataObject> MakeNodeDataObject(CBaseNodeItem* node, DATA_OBJECT_TYPES type) {
    return platform::MakeObject<NodeDataObject>(node, type);
}

// Special console data objects are rejected before QueryInterface is called on them. On success
// both out parameters are set; type is also set when the node lookup fails, and false is returned
// in that case.
bool ReadNodeDataObject(IDataObject* object, CBaseNodeItem*& node, DATA_OBJECT_TYPES& type) {
    if (IS_SPECIAL_DATAOBJECT(object)) return false;
    platform::ComPtr<INodeDataObject> own;
    if (FAILED(object->QueryInterface(INodeDataObject::iid, own.put_void())) || !own) return false;
    // The object may have outlived its node.
    node = CBaseNodeItem::FromCookie(reinterpret_cast<MMC_COOKIE>(own->GetNode()));
    type = own->GetType();
    return node != nullptr;
}
