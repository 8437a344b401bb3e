/*
 * Lists the server's repositories as scope children, refreshes them, and keeps them in step with
 * model events. Listing happens lazily on the first expand and again on refresh. expanded_ records
 * whether a listing succeeded, and AddRepository consults it. The node image shows whether global
 * access rules exist, but only when Windows authentication is used. Commands run in the console's
 * main window; commands not handled here go to the server shell.
 */
#include "manager/snapin/repositories_list_node.h"

#include "manager/client/compare.h"
#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/repository/upgrade_repositories_dlg.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/repository_property_sheet.h"
#include "manager/snapin/repository_root_node.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/server_shell.h"
#include "platform/base/presenter.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"

#include <algorithm>

namespace {

constexpr char kListingErrorTitle[] = "Unable to access repositories";
constexpr std::uint32_t kRestoreUnsupported = 203;

/// Repositories with a type come first; two types by number.
int CompareTypes(const std::optional<std::int32_t>& a, const std::optional<std::int32_t>& b) {
    // Example: a repository with type 2 sorts before one without a type; types 1 and 3 give -1.
    if (a.has_value() != b.has_value()) return a.has_value() ? -1 : 1;
    if (!a) return 0;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

} // namespace

CRepositoriesListNode::CRepositoriesListNode(CModel& model, CRootItem& root)
    : CBaseNodeItem(true), model_(model), root_(root) {
    // Custom sort routes result-pane ordering through CompareItems.
    SetCustomSort(true);
    SetDisplayName(kRepositoriesTypeName);
    // The global rules are read only under Windows authentication, so other setups always start
    // with the plain image.
    const int image = UsesWindowsAuthentication() && ReadGlobalRules() ? kImageRepositoriesWithPermissions
                                                                        : kImageRepositories;
    SetImage(image, image);
}

CRepositoriesListNode::~CRepositoriesListNode() = default;

GUID CRepositoriesListNode::GetNodeType() const { return kRepositoriesNodeType; }

std::string CRepositoriesListNode::GetNodeTypeName() const { return kRepositoriesTypeName; }

bool CRepositoriesListNode::UsesWindowsAuthentication() const { return root_.GetState().settings.windowsAuthentication; }

// The context menu resource depends on the authentication mode.
std::uint32_t CRepositoriesListNode::GetMenuId() const { return UsesWindowsAuthentication() ? 103 : 240; }

bool CRepositoriesListNode::UpdateToolbarButton(std::int32_t commandId, MMC_BUTTON_STATE state) {
    // When asked about hiding, the Properties button is hidden only without Windows
    // authentication; other buttons and states use the base rules.
    if (state == HIDDEN) return commandId == kProperties && !UsesWindowsAuthentication();
    return CBaseNodeItem::UpdateToolbarButton(commandId, state);
}

bool CRepositoriesListNode::ReadGlobalRules() {
    try {
        // Global rules are the permissions at the empty repository name and path "/". A read error
        // counts as having no rules, so the image falls back to the plain one.
        return !model_.GetPermissions({"", "/"}, 0).empty();
    } catch (const Exception&) {
        return false;
    }
}

void CRepositoriesListNode::UpdatePermissionsImage(IConsole2* console, bool hasGlobalRules) {
    const int image = hasGlobalRules ? kImageRepositoriesWithPermissions : kImageRepositories;
    SetImage(image, image);
    UpdateScopeImage(console);
}

CRepositoryRootNode* CRepositoriesListNode::FindRepository(const std::string& name) const {
    for (const std::unique_ptr<CRepositoryRootNode>& node : repositories_)
        if (node->GetName() == name) return node.get();
    return nullptr;
}

bool CRepositoriesListNode::Load(IConsole2* console) {
    // Old children are dropped before listing, so a failed listing leaves the node empty.
    repositories_.clear();
    std::vector<RemoteRepositoryInfo> records;
    try {
        records = model_.ListRepositories();
    } catch (const Exception& error) {
        ShowMessage(console, kListingErrorTitle, error.GetMessage());
        return false;
    }
    repositories_.reserve(records.size());
    for (RemoteRepositoryInfo& record : records)
        repositories_.push_back(std::make_unique<CRepositoryRootNode>(model_, root_, std::move(record)));
    // The sort is logical, which may order numbers in names by value. It runs before insertion, so
    // the console shows children in this order.
    std::sort(repositories_.begin(), repositories_.end(),
              [](const auto& a, const auto& b) { return CompareLogical(a->GetName(), b->GetName()) < 0; });
    for (const std::unique_ptr<CRepositoryRootNode>& node : repositories_)
        InsertScopeChild(console, *node, GetScopeItemHandle());
    // Set only after a successful listing, so a failed load is retried on the next expand.
    expanded_ = true;
    return true;
}

HRESULT CRepositoriesListNode::OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) {
    if (!expanding || expanded_) return S_OK;
    // The console may expand before the handle is known; the parent handle passed in is then taken
    // as this node's handle.
    if (GetScopeItemHandle() == 0) SetScopeItemHandle(parent);
    // The result is ignored because Load has already shown the failure message.
    Load(context.console);
    return S_OK;
}

void CRepositoriesListNode::Refresh(IConsole2* console) {
    if (expanded_) {
        // Passing false removes the console items below this node but keeps the node itself.
        if (GetScopeItemHandle() != 0) NameSpaceOf(console)->DeleteItem(GetScopeItemHandle(), false);
        repositories_.clear();
        expanded_ = false;
        // A message left by an earlier failure is cleared only after the reload succeeds, and then
        // the node is selected again.
        const bool hadMessage = !GetMessageTitle().empty();
        if (!Load(console)) return;
        if (hadMessage) {
            ClearMessage();
            if (console && GetScopeItemHandle() != 0) console->SelectScopeItem(GetScopeItemHandle());
        }
    }
    // The permissions image is updated even when the node was never expanded.
    if (UsesWindowsAuthentication()) UpdatePermissionsImage(console, ReadGlobalRules());
}

HRESULT CRepositoriesListNode::OnRefresh(const NodeContext& context) {
    WithRefreshStatus(context.console, [&] { Refresh(context.console); });
    return S_OK;
}

// Column 0 orders by name alone. Example: equal revisions text falls back to comparing names.
// Non-repository items or a null result pointer give E_INVALIDARG.
HRESULT CRepositoriesListNode::CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) {
    auto* a = dynamic_cast<CRepositoryRootNode*>(first);
    auto* b = dynamic_cast<CRepositoryRootNode*>(second);
    if (!a || !b || !result) return E_INVALIDARG;
    int order = 0;
    switch (column) {
    case 0: break;
    case 1: order = CompareLogical(a->GetRevisionsText(), b->GetRevisionsText()); break;
    case 2: order = CompareTypes(a->GetRecord().type, b->GetRecord().type); break;
    // Unknown columns compare every pair as equal.
    default: *result = 0; return S_OK;
    }
    *result = order != 0 ? order : CompareLogical(a->GetName(), b->GetName());
    return S_OK;
}

void CRepositoriesListNode::AddRepository(IConsole2* console, const std::string& name) {
    if (!console || GetScopeItemHandle() == 0) return;
    // Expanding may load the children through OnExpand, so a repository that now exists may
    // already be among them and is only selected.
    console->Expand(GetScopeItemHandle(), true);
    if (CRepositoryRootNode* existing = FindRepository(name)) {
        console->SelectScopeItem(existing->GetScopeItemHandle());
        return;
    }
    // If the node is still not expanded, its listing failed, so there is nothing to add to.
    if (!expanded_) return;
    for (RemoteRepositoryInfo& record : model_.ListRepositories()) {
        if (record.name != name) continue;
        // The new node is appended, not sorted into place, then inserted and selected.
        repositories_.push_back(std::make_unique<CRepositoryRootNode>(model_, root_, std::move(record)));
        CRepositoryRootNode& node = *repositories_.back();
        InsertScopeChild(console, node, GetScopeItemHandle());
        console->SelectScopeItem(node.GetScopeItemHandle());
        return;
    }
}

void CRepositoriesListNode::RemoveRepository(IConsole2* console, const std::string& name) {
    auto found = std::find_if(repositories_.begin(), repositories_.end(),
                              [&](const auto& node) { return node->GetName() == name; });
    if (found == repositories_.end()) return;
    if (console && (*found)->GetScopeItemHandle() != 0)
        NameSpaceOf(console)->DeleteItem((*found)->GetScopeItemHandle(), true);
    repositories_.erase(found);
}

void CRepositoriesListNode::OnModelChange(const NodeContext& context, const ModelChange& change) {
    IConsole2* console = context.console;
    switch (change.slot) {
    case ModelEventSlot::RepositoryAdded: AddRepository(console, change.name); break;
    case ModelEventSlot::RepositoryDeleted: RemoveRepository(console, change.name); break;
    case ModelEventSlot::RepositoryConverted:
    case ModelEventSlot::RepositoryUpgraded:
        if (CRepositoryRootNode* node = FindRepository(change.name)) node->Reload(console);
        break;
    case ModelEventSlot::AuthorizationProfileChanged:
        // A reload happens only when the active authorization set actually differs from the node's
        // record.
        if (CRepositoryRootNode* node = FindRepository(change.name);
            node && node->GetRecord().activeAuthorizationSet != change.authorizationSet)
            node->Reload(console);
        break;
    case ModelEventSlot::PermissionsChanged: {
        // Both the location and the rules are needed. A global change also updates this node's
        // image, and every child is told about the change so it can update itself.
        if (!change.location || !change.rules) break;
        const bool hasRules = !change.rules->empty();
        if (change.location->IsGlobal()) UpdatePermissionsImage(console, hasRules);
        for (const std::unique_ptr<CRepositoryRootNode>& node : repositories_)
            node->ApplyPermissionsChange(console, *change.location, hasRules);
        break;
    }
    default: break;
    }
}

void CRepositoriesListNode::RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner) {
    // Dialog callbacks that are not installed lead to the feature-not-available message.
    const CRootItem::Windows& windows = CRootItem::TheWindows();
    const platform::WindowHandle handle = platform::AsHandle(owner);
    switch (commandId) {
    case kCreateRepository:
        if (windows.createRepository) windows.createRepository(model_, root_.GetState().settings, owner);
        else ShowFeatureNotAvailable(handle);
        break;
    case kImportRepository:
        if (windows.importRepository) windows.importRepository(model_, owner);
        else ShowFeatureNotAvailable(handle);
        break;
    case kBrowse:
        // Browsing opens the server root URL only after the root's first-user check passes.
        if (root_.PassFirstUserCheck(console)) platform::OpenUrl(model_.GetUrl("", "/"));
        break;
    case kManageSecurity:
    // Manage Security and Properties both open the sheet for the global rules at the server root.
    case kProperties: OpenGlobalSecuritySheet(model_, root_, model_.GetUrl("", "/"), owner); break;
    case kUpgradeRepositories: CUpgradeRepositoriesDlg(model_).DoModal(owner); break;
    case kRestoreRepository:
        // A server without repository backup gets a message with id kRestoreUnsupported instead of
        // the restore window.
        if (!model_.IsFeatureSupported(ServerFeature::RepositoryBackup))
            ::ShowMessage(handle, platform::MB_OK | platform::MB_ICONERROR, kRestoreUnsupported);
        else if (windows.restoreRepository) windows.restoreRepository(model_, owner);
        else ShowFeatureNotAvailable(handle);
        break;
    default: RunServerShellCommand(model_, commandId); break;
    }
}

HRESULT CRepositoriesListNode::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    // Guarded wraps the command run; the console's main window becomes the owner of any dialog.
    return Guarded(context.console,
                   [&] { RunCommand(commandId, context.console, platform::AsWidget(MainWindow(context.console))); });
}
