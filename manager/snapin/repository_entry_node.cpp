/*
 * Implements a folder or file node on top of CRepositoryNode. The constructor builds the location
 * from the entry record and passes a URL only when the record carries one, so otherwise GetUrl
 * asks the model on first use. Refresh re-reads the record, resets the image and reloads the
 * children. Delete runs the delete dialog and on OK removes only the scope item. Security opens
 * the location sheet using the record of the repository node reached by walking up the parents.
 */
#include "manager/snapin/repository_entry_node.h"

#include "manager/snapin/delete_item_dlg.h"
#include "manager/snapin/repository_property_sheet.h"
#include "manager/snapin/repository_root_node.h"
#include "platform/ui/qt_text.h"

namespace {

// Image indices picked by ImageFor: folder or file, crossed with whether the entry only inherits
// rules.
constexpr int kFolderInherits = 6;
constexpr int kFolderWithRules = 7;
constexpr int kFileInherits = 8;
constexpr int kFileWithRules = 9;

RemotePermissionLocation LocationOf(const RemoteRepositoryEntry& entry) {
    return {entry.repositoryName, entry.path};
}

} // namespace

CRepositoryEntryNode::CRepositoryEntryNode(CModel& model, CRootItem& root, CRepositoryNode& parent,
                                           RemoteRepositoryEntry entry)
    : CRepositoryNode(model, root, LocationOf(entry), entry.kind == RemoteEntryKind::Folder,
                      entry.inheritedOnlyPermissions, &parent,
                      entry.url.empty() ? std::nullopt : std::optional<std::string>(entry.url)),
      entry_(std::move(entry)) {
    SetDisplayName(entry_.name);
    SetInheritedOnly(entry_.inheritedOnlyPermissions);
}

// Asks the parent, which for a folder asks its own parent, until a repository node answers with
// itself.
CRepositoryRootNode& CRepositoryEntryNode::GetRepositoryNode() { return GetParentNode()->GetRepositoryNode(); }

int CRepositoryEntryNode::ImageFor(bool inheritedOnly) const {
    if (IsDirectory()) return inheritedOnly ? kFolderInherits : kFolderWithRules;
    return inheritedOnly ? kFileInherits : kFileWithRules;
}

HRESULT CRepositoryEntryNode::SetVerbs(IConsoleVerb* verbs) {
    if (!verbs) return E_POINTER;
    verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
    verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, true);
    return S_OK;
}

HRESULT CRepositoryEntryNode::OnRefresh(const NodeContext& context) {
    WithRefreshStatus(context.console, [&] {
        // Reads by the stored location, so after a rename, which rewrites the location, the record
        // is read under the new repository name.
        entry_ = model_.GetEntry(GetLocation().repository, GetLocation().path);
        SetInheritedOnly(entry_.inheritedOnlyPermissions);
        ReloadChildren(context.console);
        UpdateScopeImage(context.console);
    });
    return S_OK;
}

HRESULT CRepositoryEntryNode::OnDelete(const NodeContext& context) {
    return Guarded(context.console, [&] {
        QWidget* owner = platform::AsWidget(MainWindow(context.console));
        CDeleteItemDlg dialog(model_, GetDisplayName(), GetLocation(), IsDirectory());
        // Nothing more happens on Cancel, or when the handle is 0 and there is no scope item to
        // remove.
        if (dialog.DoModal(owner) != platform::IDOK || GetScopeItemHandle() == 0) return;
        NameSpaceOf(context.console)->DeleteItem(GetScopeItemHandle(), true);
        // Zeroing the handle keeps later calls such as ReloadChildren from deleting an item the
        // console no longer has.
        SetScopeItemHandle(0);
    });
}

void CRepositoryEntryNode::OpenSecurity(QWidget* owner) {
    OpenLocationSecuritySheet(model_, root_, GetRepositoryNode().GetRecord(), GetLocation(), GetUrl(), owner);
}
