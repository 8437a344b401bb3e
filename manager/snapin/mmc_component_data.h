#pragma once

// The component data: one per snap-in instance in a console document. It owns the model of
// the console instance and the node tree (from the root), answers the console's scope-pane
// calls by resolving the node of each data object, creates one component per view, and turns
// model events into tree updates.
//
// Concrete as CMMCStandaloneData (the standalone snap-in, with its persisted document) or
// CMMCExtensionData (the namespace extension under the two parent node types).

#include "manager/client/model.h"
#include "manager/snapin/base_node_item.h"
#include "manager/snapin/module_state.h"
#include "manager/snapin/extension_item.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CMMCComponentData : public platform::ComObject<IComponentData, IExtendContextMenu, IExtendPropertySheet,
                                                     IPersistStreamInit>,
                          public IcModelEvents {
public:
    /// Makes the root node for a model; `extension` is true for the namespace extension.
    using RootFactory = std::function<std::unique_ptr<CBaseNodeItem>(CModel& model, bool extension)>;
    /// Replaces the root of component data created from now on (tests); empty restores the
    /// snap-in's own root.
    static void SetRootFactory(RootFactory factory);
    /// Makes the model of component data created from now on (tests); empty restores CModel.
    using ModelFactory = std::function<std::unique_ptr<CModel>()>;
    static void SetModelFactory(ModelFactory factory);

    // IComponentData
    HRESULT Initialize(IUnknown* console) override;
    HRESULT CreateComponent(IComponent** component) override;
    HRESULT Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override;
    HRESULT Destroy() override;
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) override;
    HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override;
    HRESULT CompareObjects(IDataObject* first, IDataObject* second) override;

    // IExtendContextMenu
    HRESULT AddMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                         std::uint32_t* insertionAllowed) override;
    HRESULT Command(std::int32_t commandId, IDataObject* dataObject) override;

    // IExtendPropertySheet
    HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle, IDataObject* dataObject) override;
    HRESULT QueryPagesFor(IDataObject* dataObject) override;

    // IPersistStreamInit: only the standalone snap-in answers it (see CMMCStandaloneData).
    HRESULT GetClassID(CLSID* classId) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, bool clearDirty) override;
    HRESULT GetSizeMax(std::uint64_t* size) override;
    HRESULT InitNew() override;

    // IcModelEvents, the model-event table: each event goes through OnModelChange to the node
    // that reacts to it, when that node exists (found with the root's FindChildNode):
    // repository events (added, deleted, converted, upgraded, profile, permissions) to the
    // repositories node, user created/deleted to the users node, group created/deleted to the
    // groups node, settings changed and server changed to the root; renames and member changes
    // go nowhere. User and group creations and deletions also go to the root, which counts them. Added, deleted, user and group events and the update-check result then update
    // every view. A server change marks the standalone document changed. A failing reaction is
    // shown to the user and never raised to the model: the change on the server has happened.
    void OnRepositoryAdded(const std::string& name) override;
    void OnRepositoryNameChanged(const std::string& oldName, const std::string& newName) override;
    void OnRepositoryDeleted(const std::string& name) override;
    void OnRepositoryConverted(const std::string& name) override;
    void OnRepositoryUpgraded(const std::string& name) override;
    void OnAuthorizationProfileChanged(const std::string& repository, std::uint32_t authorizationSet) override;
    void OnPermissionsChanged(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                              const std::vector<RemoteAccessRule>& rules) override;
    void OnUserCreated(const std::string& name) override;
    void OnUserDeleted(const std::string& name) override;
    void OnGroupCreated(const std::string& name) override;
    void OnGroupMembersChanged(const std::string& name) override;
    void OnGroupDeleted(const std::string& name) override;
    void OnServerSettingsChanged() override;
    void OnServerChanged() override;
    void OnUpdateInfoChanged() override;

    // ----- For nodes and components.

    CModel& GetModel() { return *model_; }
    CBaseNodeItem* GetRootNode() { return root_.get(); }
    bool IsExtension() const { return extension_; }
    /// The console of the scope pane (null before Initialize and after Destroy).
    IConsole2* GetConsole() { return console_.get(); }
    /// The node a data object stands for: the root for a null or special object, an extension
    /// item for a parent node type (after handing it the data object), else the node carried by
    /// one of the snap-in's own objects. Null for anything else.
    CBaseNodeItem* ResolveNode(IDataObject* dataObject, DATA_OBJECT_TYPES* type = nullptr);
    /// Adds the menu items of the node behind `dataObject` (for the scope pane and the views);
    /// an error is shown and answers E_FAIL.
    HRESULT AddNodeMenuItems(IDataObject* dataObject, IContextMenuCallback* callback, std::uint32_t* insertionAllowed);
    /// Asks the console to update every view with the root's data object (MMCN_VIEW_CHANGE,
    /// data 0, hint 0). Does nothing before Initialize.
    void UpdateViews();
    /// Sets the changed mark of the persisted document.
    void SetDirty() { dirty_ = true; }
    /// The computer named on the console's command line (empty: none).
    const std::string& GetCommandLineComputer() const { return commandLineComputer_; }

protected:
    explicit CMMCComponentData(bool extension);
    ~CMMCComponentData() override;

private:
    void Dispatch(const ModelChange& change);
    NodeContext ScopeContext();

    bool extension_;
    CCompManagerExtensionItem compManagerItem_;
    CServerManagerExtensionItem serverManagerItem_;
    std::unique_ptr<CModel> model_;
    std::unique_ptr<CBaseNodeItem> root_;
    platform::ComPtr<IConsole2> console_;
    ToolbarMap toolbars_;
    std::string commandLineComputer_;
    bool dirty_ = false;
    /// The computer the document holds as last loaded or saved; none for a new document.
    std::optional<std::string> documentComputer_;
    bool subscribed_ = false;
    ModuleReference reference_;
};

/// The standalone snap-in. Its document stores the computer name (see snapin_stream.h); a
/// computer named on the command line wins over the document.
class CMMCStandaloneData final : public CMMCComponentData {
public:
    CMMCStandaloneData() : CMMCComponentData(false) {}
};

/// The namespace extension: no persisted document (it does not answer IPersistStreamInit).
class CMMCExtensionData final : public CMMCComponentData {
public:
    CMMCExtensionData() : CMMCComponentData(true) {}
    HRESULT QueryInterface(const IID& id, void** out) override;
};
