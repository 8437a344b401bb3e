#pragma once

// The data objects of the snap-in's own nodes, and the clipboard formats the snap-in uses.
// A data object carries its node and item type; within the console process the snap-in reads
// them back through INodeDataObject.

#include "platform/mmc/data_object.h"
#include "platform/mmc/mmc_types.h"

class CBaseNodeItem;

/// Implemented by the snap-in's own data objects only.
struct INodeDataObject : IUnknown {
    static constexpr IID iid = platform::MakeGuid("0F0B6F4E-5C0D-4F64-9C1B-7D1C2A9E4B31");
    virtual CBaseNodeItem* GetNode() = 0;
    virtual DATA_OBJECT_TYPES GetType() = 0;
};

/// The registered clipboard format ids (registered when the module loads).
struct ClipboardFormats {
    CLIPFORMAT nodeType;
    CLIPFORMAT nodeTypeText;
    CLIPFORMAT displayName;
    CLIPFORMAT snapinClassId;
    CLIPFORMAT objectData;
    CLIPFORMAT multiSelect;
    CLIPFORMAT preloads;
};
const ClipboardFormats& GetClipboardFormats();

/// A new data object for `node` (not owned; must outlive the object's use) and `type`.
platform::ComPtr<IDataObject> MakeNodeDataObject(CBaseNodeItem* node, DATA_OBJECT_TYPES type);

/// The node and item type carried by one of the snap-in's own data objects; false for any
/// other object (special ones included).
bool ReadNodeDataObject(IDataObject* object, CBaseNodeItem*& node, DATA_OBJECT_TYPES& type);
