#pragma once

// The parent nodes that the extension hangs the server root under: one item per registered
// parent node type, embedded in the component data. An item learns the managed computer from
// the parent's data object and, on the parent's expansion, points the model at it and inserts
// the server root below the parent.

#include "manager/snapin/base_node_item.h"
#include "manager/snapin/node_types.h"

#include <string>

class CExtensionItem : public CBaseNodeItem {
public:
    /// `nodeType`: the parent node type this item stands for.
    explicit CExtensionItem(const GUID& nodeType);

    /// Takes the parent's data object and reads its computer name (format
    /// "MMC_SNAPIN_MACHINE_NAME", at most 255 characters). When the parent offers no name, or
    /// one that is too long or holds control characters, the name read before stays (empty at
    /// first: the local computer).
    void SetParentData(IDataObject* parent);
    const std::string& GetComputerName() const { return computer_; }

    /// MMCN_EXPAND only: points the model at the computer (deferred) and inserts the root under
    /// the parent; failures are reported and end the notification. Others: S_FALSE.
    HRESULT Notify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, CMMCComponentData* data,
                   CMMCComponent* component, DATA_OBJECT_TYPES type) override;
    /// No view of its own: S_FALSE.
    HRESULT GetResultViewType(std::string& viewType, long& viewOptions) override;
    /// No toolbars: S_OK for selection and clicks, E_UNEXPECTED for anything else.
    HRESULT ControlbarNotify(IControlbar* controlbar, IExtendControlbar* extension, ToolbarMap& toolbars,
                             MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param, const NodeContext& context,
                             DATA_OBJECT_TYPES type) override;
    HRESULT FillData(CLIPFORMAT format, IStream* stream) override;

    GUID GetNodeType() const override { return nodeType_; }

private:
    GUID nodeType_;
    std::string computer_;
    platform::ComPtr<IDataObject> parent_;
};

class CCompManagerExtensionItem final : public CExtensionItem {
public:
    CCompManagerExtensionItem() : CExtensionItem(kCompManagerNodeType) {}
};

class CServerManagerExtensionItem final : public CExtensionItem {
public:
    CServerManagerExtensionItem() : CExtensionItem(kServerManagerNodeType) {}
};
