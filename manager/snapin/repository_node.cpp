/*
 * Implements the behaviour shared by repository and folder nodes. The URL is looked up lazily and
 * cached; renames and drops clear the cache down the loaded subtree. The own-rules image is
 * recomputed through the subclass's ImageFor. The head tree is listed one level at a time into
 * owned child nodes, sorted in the same order CompareItems gives the console. A first expansion
 * lists once and marks the node expanded. A reload deletes the console's children and lists again,
 * and refresh requests from other views arrive through OnViewChange. Command ids this class does
 * not handle go to the server shell, and each command runs inside Guarded.
 */
#include "manager/snapin/repository_node.h"

#include "manager/client/compare.h"
#include "manager/snapin/create_folder_dlg.h"
#include "manager/snapin/create_folder_executor.h"
#include "manager/snapin/mmc_component.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/repository_entry_node.h"
#include "manager/snapin/repository_root_node.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/server_shell.h"
#include "platform/base/text_format.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>

namespace {

constexpr char kListingErrorTitle[] = "Unable to access repository";

/// Create Folder or Create Project Structure below `location`; true when it ended with OK.
bool RunCreateFolderDialog(CModel& model, const RemotePermissionLocation& location, bool project, QWidget* owner) {
    // Each branch builds its executor on the stack, so the dialog works against it only while this
    // function runs.
    if (project) {
        CCreateProjectExecutor executor(model, location);
        return CCreateProjectDlg(executor).DoModal(owner) == platform::IDOK;
    }
    CCreateFolderExecutor executor(model, location);
    return CCreateFolderDlg(executor).DoModal(owner) == platform::IDOK;
}

} // namespace

// The two flags are stored as 0 or 1 integers; IsDirectory and InheritsOnly turn them back into
// bools.
CRepositoryNode::CRepositoryNode(CModel& model, CRootItem& root, RemotePermissionLocation location, bool directory,
                                 bool inheritedOnly, CRepositoryNode* parent, std::optional<std::string> url)
    : CBaseNodeItem(true), model_(model), root_(root), location_(std::move(location)), url_(std::move(url)),
      inheritedOnly_(inheritedOnly ? 1 : 0), directory_(directory ? 1 : 0), parent_(parent) {
    SetCustomSort(true);
    if (!directory) {
        // A file is a leaf of the scope tree: it announces no children.
        GetScopeData()->mask |= SDI_CHILDREN;
        GetScopeData()->cChildren = 0;
    }
}

CRepositoryNode::~CRepositoryNode() = default;

GUID CRepositoryNode::GetNodeType() const { return kRepositoryNodeType; }

std::string CRepositoryNode::GetUrl() {
    // Only the first call asks the model, or the first after a rename or DropCachedUrls; if the
    // model throws, the cache stays empty and the next call tries again.
    if (!url_) url_ = model_.GetUrl(location_.repository, location_.path);
    return *url_;
}

void CRepositoryNode::DropCachedUrls() {
    url_.reset();
    // Only loaded children are visited; parts of the tree never expanded have no nodes, and those
    // get fresh URLs when they are created.
    for (const std::unique_ptr<CRepositoryEntryNode>& child : children_) child->DropCachedUrls();
}

void CRepositoryNode::RenameRepository(const std::string& newName) {
    // Children take the same name so every loaded location stays consistent; cached URLs are
    // dropped because they were derived from the old location.
    location_.repository = newName;
    url_.reset();
    for (const std::unique_ptr<CRepositoryEntryNode>& child : children_) child->RenameRepository(newName);
}

void CRepositoryNode::SetInheritedOnly(bool inheritedOnly) {
    inheritedOnly_ = inheritedOnly ? 1 : 0;
    // The image comes from the virtual ImageFor, so one call serves repositories, folders and
    // files alike; the console shows it only after UpdateScopeImage.
    const int image = ImageFor(inheritedOnly);
    SetImage(image, image);
}

void CRepositoryNode::ApplyPermissionsChange(IConsole2* console, const RemotePermissionLocation& location,
                                             bool hasRules) {
    // Only the node whose location matches exactly changes; hasRules false means it now only
    // inherits, for example a folder whose own rules were all removed.
    if (location == location_) {
        SetInheritedOnly(!hasRules);
        UpdateScopeImage(console);
    }
    // The walk still continues into every loaded child, since the matching location may lie deeper
    // in the tree.
    for (const std::unique_ptr<CRepositoryEntryNode>& child : children_)
        child->ApplyPermissionsChange(console, location, hasRules);
}

int CRepositoryNode::CompareNodes(const CRepositoryNode& a, const CRepositoryNode& b) {
    // Folders come first whatever the names: a folder compared with a file gives -1. Two folders
    // or two files then compare by repository name and then by path.
    if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory() ? -1 : 1;
    if (int order = CompareLogical(a.location_.repository, b.location_.repository)) return order;
    return CompareLogical(a.location_.path, b.location_.path);
}

HRESULT CRepositoryNode::CompareItems(int, CBaseNodeItem* first, CBaseNodeItem* second, int* result) {
    auto* a = dynamic_cast<CRepositoryNode*>(first);
    auto* b = dynamic_cast<CRepositoryNode*>(second);
    // Either item outside this family, or a null result pointer, is rejected before any
    // dereference.
    if (!a || !b || !result) return E_INVALIDARG;
    *result = CompareNodes(*a, *b);
    return S_OK;
}

bool CRepositoryNode::ListChildren(IConsole2* console) {
    std::vector<RemoteRepositoryEntry> entries;
    try {
        // On failure the message view is shown, and the children and the expanded flag stay as
        // they were (ReloadChildren has already cleared them).
        entries = model_.GetChildren(location_.repository, location_.path);
    } catch (const Exception& error) {
        ShowMessage(console, kListingErrorTitle, error.GetMessage());
        return false;
    }
    // Old child nodes are destroyed only after a successful listing; their scope items must
    // already be gone from the console.
    children_.clear();
    children_.reserve(entries.size());
    for (RemoteRepositoryEntry& entry : entries)
        children_.push_back(std::make_unique<CRepositoryEntryNode>(model_, root_, *this, std::move(entry)));
    // Uses the same order as CompareItems, so the order of insertion matches the console's custom
    // sort.
    std::sort(children_.begin(), children_.end(),
              [](const auto& a, const auto& b) { return CompareNodes(*a, *b) < 0; });
    for (const std::unique_ptr<CRepositoryEntryNode>& child : children_)
        InsertScopeChild(console, *child, GetScopeItemHandle());
    // Set only on success, so a failed listing is tried again on the next expansion.
    expanded_ = true;
    return true;
}

HRESULT CRepositoryNode::OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) {
    // Collapsing, a file, or a directory already listed all return at once, so only the first
    // expansion lists.
    if (!expanding || !IsDirectory() || expanded_) return S_OK;
    // The handle the console passes becomes this node's handle when none is stored yet, giving
    // ListChildren an item to insert under.
    if (GetScopeItemHandle() == 0) SetScopeItemHandle(parent);
    ListChildren(context.console);
    return S_OK;
}

void CRepositoryNode::ReloadChildren(IConsole2* console) {
    if (!expanded_ || !IsDirectory()) return;
    // With false, the console removes only the children of this item and keeps the item itself.
    if (GetScopeItemHandle() != 0) NameSpaceOf(console)->DeleteItem(GetScopeItemHandle(), false);
    children_.clear();
    // Cleared so that a failed listing leaves the node unexpanded and a later expansion lists
    // again.
    expanded_ = false;
    // A message view left by an earlier failure is cleared, and the item is selected again in the
    // console before listing.
    if (!GetMessageTitle().empty()) {
        ClearMessage();
        if (console && GetScopeItemHandle() != 0) console->SelectScopeItem(GetScopeItemHandle());
    }
    ListChildren(console);
}

HRESULT CRepositoryNode::OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) {
    // Records whether a view is currently showing this node.
    shown_ = showing ? 1 : 0;
    CBaseNodeItem::OnShow(context, item, showing);
    if (!showing) return S_OK;
    // The description bar reads as the URL in parentheses: a URL u shows as "(u)".
    if (const platform::ComPtr<IResultData> rows = ResultDataOf(context.console))
        rows->SetDescBarText(platform::Format("(%s)", GetUrl().c_str()).c_str());
    return S_OK;
}

HRESULT CRepositoryNode::OnViewChange(const NodeContext& context, LPARAM data, LPARAM) {
    // UpdateViews with kRefreshView lands here, so other views turn the request into a full
    // refresh.
    if (data == kRefreshView) return OnRefresh(context);
    if (data != kUpdateDescription || !context.component) return S_OK;
    // The text comes from whichever node this view shows, which may be a different node of the
    // family, such as a folder under a renamed repository.
    auto* shown = dynamic_cast<CRepositoryNode*>(context.component->ShownNode());
    if (!shown) return S_OK;
    if (const platform::ComPtr<IResultData> rows = ResultDataOf(context.console))
        rows->SetDescBarText(platform::Format("(%s)", shown->GetUrl().c_str()).c_str());
    return S_OK;
}

bool CRepositoryNode::PassFirstUserCheck(IConsole2* console) { return root_.PassFirstUserCheck(console); }

void CRepositoryNode::CopyUrl(IConsole2* console) {
    // If the first-user check is stopped, the clipboard stays unchanged.
    if (!PassFirstUserCheck(console)) return;
    QApplication::clipboard()->setText(QString::fromStdString(GetUrl()));
}

void CRepositoryNode::CreateFolders(IConsole2* console, bool project) {
    QWidget* owner = platform::AsWidget(MainWindow(console));
    if (!RunCreateFolderDialog(model_, location_, project, owner)) return;
    // Views refresh through OnViewChange with kRefreshView, and then this node is selected again.
    UpdateViews(console, kRefreshView);
    if (GetScopeItemHandle() != 0) console->SelectScopeItem(GetScopeItemHandle());
}

HRESULT CRepositoryNode::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    IConsole2* console = context.console;
    switch (commandId) {
    case kCopyUrl: return Guarded(console, [&] { CopyUrl(console); });
    case kBrowse:
        return Guarded(console, [&] {
            if (PassFirstUserCheck(console)) platform::OpenUrl(GetUrl());
        });
    case kManageSecurity:
    // Both ids open the same sheet; for a repository node that is its property sheet opened at the
    // Security page.
    case kProperties: return Guarded(console, [&] { OpenSecurity(platform::AsWidget(MainWindow(console))); });
    case kCreateFolder: return Guarded(console, [&] { CreateFolders(console, false); });
    case kCreateProject: return Guarded(console, [&] { CreateFolders(console, true); });
    // Any other id goes to RunServerShellCommand with the model.
    default: return Guarded(console, [&] { RunServerShellCommand(model_, commandId); });
    }
}
