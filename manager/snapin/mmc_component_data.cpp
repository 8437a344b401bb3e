/*
 * Owns one console instance's model and node tree and forwards the console's scope-pane calls to
 * nodes. Most calls first turn their data object into a node through ResolveNode and then hand the
 * call to that node. The constructor builds the model, builds the root from it and subscribes to
 * the model's events. Each event handler packs its arguments into a ModelChange, and Dispatch
 * looks up that event's row in kReactions to decide which node hears it and whether the views
 * refresh. InitNew, Load and Save keep dirty_ and documentComputer_ in step with the computer the
 * model is connected to.
 */
#include "manager/snapin/mmc_component_data.h"

#include "manager/snapin/mmc_component.h"
#include "manager/snapin/node_data_object.h"
#include "manager/snapin/node_images.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/root_factory.h"
#include "manager/snapin/snapin_stream.h"
#include "platform/base/ascii.h"
#include "platform/mmc/console_arguments.h"

using platform::ComPtr;

namespace {

// A function-local static is built on first use, so a test can set a factory before any component
// data exists; an empty factory selects the default.
CMMCComponentData::RootFactory& RootFactoryOverride() {
    static CMMCComponentData::RootFactory factory;
    return factory;
}

CMMCComponentData::ModelFactory& ModelFactoryOverride() {
    static CMMCComponentData::ModelFactory factory;
    return factory;
}

/// Where the model-event table sends an event.
enum class Target { None, Root, Repositories, Users, Groups };

// One row of the event table. Dispatch applies it in a fixed order: first the target node's
// OnModelChange, then the root's when rootCounts is set, then UpdateViews when updateViews is set.
struct Reaction {
    Target target;
    bool updateViews;
    /// The root also hears the event (its start page counts the accounts).
    bool rootCounts = false;
};

// Indexed by ModelEventSlot.
constexpr Reaction kReactions[] = {
    {Target::Repositories, true},  // RepositoryAdded
    {Target::None, false},         // RepositoryNameChanged: the renamed node updates itself
    {Target::Repositories, true},  // RepositoryDeleted
    {Target::Repositories, false}, // RepositoryConverted
    {Target::Repositories, false}, // RepositoryUpgraded
    {Target::Repositories, false}, // AuthorizationProfileChanged
    {Target::Repositories, false}, // PermissionsChanged
    {Target::Users, true, true},   // UserCreated
    {Target::Users, true, true},   // UserDeleted
    {Target::Groups, true, true},  // GroupCreated
    {Target::None, false},         // GroupMembersChanged
    {Target::Groups, true, true},  // GroupDeleted
    {Target::Root, false},         // ServerSettingsChanged
    {Target::Root, false},         // ServerChanged
    {Target::None, true},          // UpdateInfoChanged
};
// Dispatch indexes this table by the slot's integer value, so the rows must stay in ModelEventSlot
// order and each new slot needs its own row here.
static_assert(std::size(kReactions) == 15);

// Events without names, such as ServerChanged, leave name and newName empty.
ModelChange MakeChange(ModelEventSlot slot, const std::string& name = {}, const std::string& newName = {}) {
    ModelChange change;
    change.slot = slot;
    change.name = name;
    change.newName = newName;
    return change;
}

} // namespace

void CMMCComponentData::SetRootFactory(RootFactory factory) { RootFactoryOverride() = std::move(factory); }

void CMMCComponentData::SetModelFactory(ModelFactory factory) { ModelFactoryOverride() = std::move(factory); }

// The model is made before the root because the root factory is given *model_. Subscription comes
// after both exist, so an event never finds the tree missing. commandLineComputer_ stays empty
// when the console's arguments name no computer.
CMMCComponentData::CMMCComponentData(bool extension) : extension_(extension) {
    model_ = ModelFactoryOverride() ? ModelFactoryOverride()() : std::make_unique<CModel>();
    root_ = RootFactoryOverride() ? RootFactoryOverride()(*model_, extension) : CreateRootItem(*model_, extension);
    model_->Subscribe(this);
    subscribed_ = true;
    commandLineComputer_ = platform::ComputerFromArguments(platform::ConsoleArguments());
}

// Unsubscribing first stops events from reaching a half-destroyed object. The root goes before the
// model it was built from.
CMMCComponentData::~CMMCComponentData() {
    if (subscribed_) model_->Unsubscribe(this);
    root_.reset();
    model_.reset();
    console_.reset();
}

// console_ is stored only after IConsole2 is obtained and the node images are added to the scope
// image list. After a failure GetConsole stays null and UpdateViews does nothing.
HRESULT CMMCComponentData::Initialize(IUnknown* console) {
    if (!console) return E_POINTER;
    ComPtr<IConsole2> console2;
    if (FAILED(console->QueryInterface(IConsole2::iid, console2.put_void())) || !console2) return E_UNEXPECTED;
    ComPtr<IImageList> images;
    if (FAILED(console2->QueryScopeImageList(images.put())) || !images) return E_UNEXPECTED;
    if (HRESULT hr = AddNodeImages(images.get()); FAILED(hr)) return hr;
    console_ = console2;
    return S_OK;
}

// The caller receives its reference through QueryInterface on the new component, which is given
// this component data as its data_.
HRESULT CMMCComponentData::CreateComponent(IComponent** component) {
    if (!component) return E_POINTER;
    *component = nullptr;
    auto created = platform::MakeObject<CMMCComponent>(this);
    return created->QueryInterface(IComponent::iid, reinterpret_cast<void**>(component));
}

// Scope-pane notifications reach the node with this component data and no component, since no view
// is involved.
HRESULT CMMCComponentData::Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    return node->Notify(event, arg, param, this, nullptr, type);
}

// Only the console-side state is dropped here; the model and the node tree live until the
// destructor.
HRESULT CMMCComponentData::Destroy() {
    toolbars_.clear();
    console_.reset();
    return S_OK;
}

HRESULT CMMCComponentData::QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) {
    if (!dataObject) return E_POINTER;
    *dataObject = nullptr;
    // Cookie 0 stands for the root; any other cookie is decoded by FromCookie, and a null result
    // answers E_UNEXPECTED.
    CBaseNodeItem* node = cookie == 0 ? root_.get() : CBaseNodeItem::FromCookie(cookie);
    if (!node) return E_UNEXPECTED;
    return node->GetDataObject(dataObject, type);
}

HRESULT CMMCComponentData::GetDisplayInfo(SCOPEDATAITEM* item) {
    if (!item) return E_POINTER;
    // Same cookie rule as QueryDataObject, applied to the item's lParam.
    CBaseNodeItem* node = item->lParam == 0 ? root_.get() : CBaseNodeItem::FromCookie(item->lParam);
    if (!node) return E_UNEXPECTED;
    return node->GetScopePaneInfo(item);
}

HRESULT CMMCComponentData::CompareObjects(IDataObject*, IDataObject*) { return E_NOTIMPL; }

HRESULT CMMCComponentData::AddMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                                        std::uint32_t* insertionAllowed) {
    return AddNodeMenuItems(dataObject, callback, insertionAllowed);
}

HRESULT CMMCComponentData::AddNodeMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                                            std::uint32_t* insertionAllowed) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    // Only Exception is caught: it is reported through the scope console and becomes E_FAIL. The
    // views reach this method as well, so their menus get the same handling.
    try {
        return node->AddMenuItems(callback, insertionAllowed, type);
    } catch (const Exception& error) {
        CBaseNodeItem::ReportError(console_.get(), error);
        return E_FAIL;
    }
}

HRESULT CMMCComponentData::Command(std::int32_t commandId, IDataObject* dataObject) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    // Scope-pane commands run with ScopeContext, which carries this component data and the scope
    // console.
    return node->Command(commandId, ScopeContext(), type);
}

HRESULT CMMCComponentData::CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle,
                                               IDataObject* dataObject) {
    CBaseNodeItem* node = ResolveNode(dataObject);
    if (!node) return E_UNEXPECTED;
    // The property pages get this object's IUnknown, not the node's.
    return node->CreatePropertyPages(callback, handle, GetUnknown());
}

HRESULT CMMCComponentData::QueryPagesFor(IDataObject* dataObject) {
    DATA_OBJECT_TYPES type = CCT_SCOPE;
    CBaseNodeItem* node = ResolveNode(dataObject, &type);
    if (!node) return E_UNEXPECTED;
    return node->QueryPagesFor(type);
}

// Both concrete classes run this, but CMMCExtensionData refuses IPersistStreamInit in
// QueryInterface, so only the standalone snap-in is asked.
HRESULT CMMCComponentData::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = CLSID_MMCStandaloneData;
    return S_OK;
}

HRESULT CMMCComponentData::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// A new document is marked changed, so IsDirty answers S_OK even when no computer was named or the
// connection failed.
HRESULT CMMCComponentData::InitNew() {
    if (!commandLineComputer_.empty()) {
        // A failure shows later as the root's error state.
        try {
            model_->Connect(commandLineComputer_, true);
        } catch (const Exception&) {
        }
    }
    dirty_ = true;
    return S_OK;
}

// A computer named on the command line wins, and the stream is read only when there is none. A
// ComException keeps its own HRESULT; any other Exception becomes E_FAIL and leaves dirty_
// unchanged.
HRESULT CMMCComponentData::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::string computer = commandLineComputer_;
    if (computer.empty()) {
        if (HRESULT hr = ReadSnapinStream(stream, computer); FAILED(hr)) return hr;
    }
    try {
        model_->Connect(computer, true);
    } catch (const ComException& error) {
        return error.GetHResult();
    } catch (const Exception&) {
        return E_FAIL;
    }
    dirty_ = false;
    // Records the name as the model reports it after connecting, which Dispatch later compares
    // when ServerChanged arrives.
    documentComputer_ = model_->GetServerName();
    return S_OK;
}

HRESULT CMMCComponentData::Save(IStream* stream, bool clearDirty) {
    if (!stream) return E_POINTER;
    // The stream holds the model's current server name, not documentComputer_.
    if (HRESULT hr = WriteSnapinStream(stream, model_->GetServerName()); FAILED(hr)) return hr;
    // The saved computer becomes the document's computer only when the console asks to clear the
    // mark; otherwise a later ServerChanged is still measured against the previous document.
    if (clearDirty) {
        dirty_ = false;
        documentComputer_ = model_->GetServerName();
    }
    return S_OK;
}

HRESULT CMMCComponentData::GetSizeMax(std::uint64_t* size) {
    if (!size) return E_POINTER;
    *size = SnapinStreamSizeMax(model_->GetServerName());
    return S_OK;
}

CBaseNodeItem* CMMCComponentData::ResolveNode(IDataObject* dataObject, DATA_OBJECT_TYPES* type) {
    DATA_OBJECT_TYPES ignored;
    // Callers that pass no type write into a local instead. The type is reset to CCT_SCOPE before
    // every return, so the root and the extension items always report scope.
    DATA_OBJECT_TYPES& itemType = type ? *type : ignored;
    itemType = CCT_SCOPE;
    if (IS_SPECIAL_DATAOBJECT(dataObject)) return root_.get();
    GUID nodeType;
    // The parent node types are recognised by the GUID in the node-type clipboard format. The
    // matching member extension item is handed the data object and returned; it is the same member
    // object on every call.
    if (SUCCEEDED(platform::ReadDataGuid(dataObject, GetClipboardFormats().nodeType, nodeType))) {
        if (nodeType == kServerManagerNodeType) {
            serverManagerItem_.SetParentData(dataObject);
            return &serverManagerItem_;
        }
        if (nodeType == kCompManagerNodeType) {
            compManagerItem_.SetParentData(dataObject);
            return &compManagerItem_;
        }
    }
    CBaseNodeItem* node = nullptr;
    // Anything left must be one of the snap-in's own data objects, which carries both the node and
    // its item type.
    if (ReadNodeDataObject(dataObject, node, itemType)) return node;
    return nullptr;
}

void CMMCComponentData::UpdateViews() {
    if (!console_ || !root_) return;
    ComPtr<IDataObject> dataObject;
    // Every view is updated with the root's scope data object; if no such object can be made,
    // nothing is sent.
    if (FAILED(root_->GetDataObject(dataObject.put(), CCT_SCOPE))) return;
    console_->UpdateAllViews(dataObject.get(), 0, 0);
}

NodeContext CMMCComponentData::ScopeContext() {
    NodeContext context;
    context.data = this;
    context.console = console_.get();
    return context;
}

void CMMCComponentData::Dispatch(const ModelChange& change) {
    // The table row is looked up before the root check; all event handlers pass a slot that has a
    // row.
    const Reaction& reaction = kReactions[static_cast<int>(change.slot)];
    // A reconnection to the computer the document already holds (a refresh) changes nothing in it.
    if (change.slot == ModelEventSlot::ServerChanged && !extension_ &&
        (!documentComputer_ || platform::AsciiLower(*documentComputer_) != platform::AsciiLower(model_->GetServerName()))) {
        // Only the standalone document is affected. Names are compared ignoring ASCII case: if the
        // document holds "BuildSrv" and the model now reports "buildsrv", the mark is left alone,
        // but "other" or a new document with no computer sets it.
        dirty_ = true;
    }
    if (!root_) return;
    // A failing reaction is shown; the change on the server has happened all the same, so the
    // model's caller must not see it as its own failure.
    CBaseNodeItem::Guarded(console_.get(), [&] {
        // Example: UserCreated reaches the users node, then the root, then every view.
        // RepositoryNameChanged reaches no node and updates no view. A target whose child node
        // does not exist is skipped, while the root and view steps still run.
        const NodeContext context = ScopeContext();
        CBaseNodeItem* node = nullptr;
        switch (reaction.target) {
        case Target::None: break;
        case Target::Root: node = root_.get(); break;
        case Target::Repositories: node = root_->FindChildNode(kRepositoriesNodeType); break;
        case Target::Users: node = root_->FindChildNode(kUsersNodeType); break;
        case Target::Groups: node = root_->FindChildNode(kGroupsNodeType); break;
        }
        if (node) node->OnModelChange(context, change);
        if (reaction.rootCounts) root_->OnModelChange(context, change);
        if (reaction.updateViews) UpdateViews();
    });
}

void CMMCComponentData::OnRepositoryAdded(const std::string& name) {
    Dispatch(MakeChange(ModelEventSlot::RepositoryAdded, name));
}

void CMMCComponentData::OnRepositoryNameChanged(const std::string& oldName, const std::string& newName) {
    Dispatch(MakeChange(ModelEventSlot::RepositoryNameChanged, oldName, newName));
}

void CMMCComponentData::OnRepositoryDeleted(const std::string& name) {
    Dispatch(MakeChange(ModelEventSlot::RepositoryDeleted, name));
}

void CMMCComponentData::OnRepositoryConverted(const std::string& name) {
    Dispatch(MakeChange(ModelEventSlot::RepositoryConverted, name));
}

void CMMCComponentData::OnRepositoryUpgraded(const std::string& name) {
    Dispatch(MakeChange(ModelEventSlot::RepositoryUpgraded, name));
}

void CMMCComponentData::OnAuthorizationProfileChanged(const std::string& repository, std::uint32_t authorizationSet) {
    ModelChange change = MakeChange(ModelEventSlot::AuthorizationProfileChanged, repository);
    change.authorizationSet = authorizationSet;
    Dispatch(change);
}

// The change stores the addresses of location and rules, so it is valid only during this call.
void CMMCComponentData::OnPermissionsChanged(const RemotePermissionLocation& location, std::uint32_t authorizationSet,
                                             const std::vector<RemoteAccessRule>& rules) {
    ModelChange change = MakeChange(ModelEventSlot::PermissionsChanged);
    change.authorizationSet = authorizationSet;
    change.location = &location;
    change.rules = &rules;
    Dispatch(change);
}

void CMMCComponentData::OnUserCreated(const std::string& name) { Dispatch(MakeChange(ModelEventSlot::UserCreated, name)); }

void CMMCComponentData::OnUserDeleted(const std::string& name) { Dispatch(MakeChange(ModelEventSlot::UserDeleted, name)); }

void CMMCComponentData::OnGroupCreated(const std::string& name) { Dispatch(MakeChange(ModelEventSlot::GroupCreated, name)); }

void CMMCComponentData::OnGroupMembersChanged(const std::string& name) {
    Dispatch(MakeChange(ModelEventSlot::GroupMembersChanged, name));
}

void CMMCComponentData::OnGroupDeleted(const std::string& name) { Dispatch(MakeChange(ModelEventSlot::GroupDeleted, name)); }

void CMMCComponentData::OnServerSettingsChanged() { Dispatch(MakeChange(ModelEventSlot::ServerSettingsChanged)); }

void CMMCComponentData::OnServerChanged() { Dispatch(MakeChange(ModelEventSlot::ServerChanged)); }

void CMMCComponentData::OnUpdateInfoChanged() { Dispatch(MakeChange(ModelEventSlot::UpdateInfoChanged)); }

// IPersistStreamInit is refused with a null out pointer and E_NOINTERFACE; every other interface
// is answered by the base class.
HRESULT CMMCExtensionData::QueryInterface(const IID& id, void** out) {
    if (id == IPersistStreamInit::iid) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return CMMCComponentData::QueryInterface(id, out);
}
