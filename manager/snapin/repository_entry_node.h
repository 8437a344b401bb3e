#pragma once

// A folder or file of a repository's head tree: a scope item under its repository or folder
// node. Folders expand to their children; files are leaves. Delete asks for a commit message and
// removes the entry on the server; security opens a sheet with the Security page alone.

#include "manager/snapin/repository_node.h"

class CRepositoryEntryNode final : public CRepositoryNode {
public:
    /// Kinds of the entry record (the provider's directory is 2 here, everything else a file).
    static constexpr std::uint32_t kFileKind = 1;
    static constexpr std::uint32_t kDirectoryKind = 2;

    /// `parent` (not owned) owns this node.
    CRepositoryEntryNode(CModel& model, CRootItem& root, CRepositoryNode& parent, RemoteRepositoryEntry entry);

    const RemoteRepositoryEntry& GetEntry() const { return entry_; }
    std::uint32_t GetKind() const { return IsDirectory() ? kDirectoryKind : kFileKind; }
    CRepositoryRootNode& GetRepositoryNode() override;

    std::uint32_t GetMenuId() const override { return IsDirectory() ? 105 : 239; }
    HRESULT SetVerbs(IConsoleVerb* verbs) override;
    /// Re-reads its own record, reloads the children and updates the image.
    HRESULT OnRefresh(const NodeContext& context) override;
    /// The Delete dialog; on OK the scope item goes (the node stays until the parent reloads).
    HRESULT OnDelete(const NodeContext& context) override;

protected:
    int ImageFor(bool inheritedOnly) const override;
    void OpenSecurity(QWidget* owner) override;

private:
    RemoteRepositoryEntry entry_;
};
