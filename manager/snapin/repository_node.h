#pragma once

// What a repository node and a folder node have in common: a location inside a repository, the
// URL of that location, the head tree below it loaded one level at a time as owned scope
// children, the image that says whether the location has access rules of its own, and the
// commands both offer (copy URL, browse, create a folder or a project structure, security).
// Everything runs on the user-interface thread.

#include "manager/client/model.h"
#include "manager/snapin/base_node.h"
#include "manager/snapin/base_node_item.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CRootItem;
class CRepositoryEntryNode;
class CRepositoryRootNode;
class QWidget;

class CRepositoryNode : public CBaseNodeItem, public IBaseNode {
public:
    static constexpr std::int32_t kCopyUrl = 32771;
    static constexpr std::int32_t kBrowse = 32772;
    static constexpr std::int32_t kManageSecurity = 32773;
    static constexpr std::int32_t kProperties = 32796;
    static constexpr std::int32_t kCreateFolder = 32806;
    static constexpr std::int32_t kCreateProject = 32807;
    /// OnViewChange data: refresh the node; set the description bar of a view showing the node.
    static constexpr LPARAM kRefreshView = 0;
    static constexpr LPARAM kUpdateDescription = 1;

    ~CRepositoryNode() override;

    const RemotePermissionLocation& GetLocation() const { return location_; }
    bool IsDirectory() const { return directory_ != 0; }
    bool InheritsOnly() const { return inheritedOnly_ != 0; }
    bool IsExpanded() const { return expanded_; }
    CRepositoryNode* GetParentNode() const { return parent_; }
    const std::vector<std::unique_ptr<CRepositoryEntryNode>>& GetChildNodes() const { return children_; }
    /// The repository node this node belongs to (itself for a repository node).
    virtual CRepositoryRootNode& GetRepositoryNode() = 0;

    /// The cached URL, else the provider's URL for the location (then cached). May throw.
    std::string GetUrl();
    /// Replaces the repository name in this node and every loaded descendant; drops their URLs.
    void RenameRepository(const std::string& newName);
    /// Access rules of `location` were replaced by `rules`: this node and its loaded descendants
    /// whose location it is take the new own-rules state and update their image in the console.
    void ApplyPermissionsChange(IConsole2* console, const RemotePermissionLocation& location, bool hasRules);

    // CBaseNodeItem
    GUID GetNodeType() const override;
    std::string GetNodeTypeName() const override { return GetDisplayName(); }
    std::vector<std::uint32_t> GetToolbarIds() const override { return {219, 285}; }
    std::vector<ColumnSpec> GetColumns() const override { return {{"Name", 200}}; }
    /// A directory lists its children the first time; a failure shows the message view.
    HRESULT OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) override;
    /// The description bar "(URL)" and the column of the folder list.
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) override;
    HRESULT OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint) override;
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;

    // IBaseNode: directories before files, then repository names, then paths (logical order).
    HRESULT CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) override;
    /// The order of CompareItems for two nodes of this family.
    static int CompareNodes(const CRepositoryNode& a, const CRepositoryNode& b);

protected:
    /// `model` and `root` (not owned) outlive the node; `parent` is null for a repository node.
    CRepositoryNode(CModel& model, CRootItem& root, RemotePermissionLocation location, bool directory,
                    bool inheritedOnly, CRepositoryNode* parent, std::optional<std::string> url);

    /// The image for the own-rules state.
    virtual int ImageFor(bool inheritedOnly) const = 0;
    /// Opens the security sheet of the node (the repository's property sheet or the folder's).
    virtual void OpenSecurity(QWidget* owner) = 0;

    void SetInheritedOnly(bool inheritedOnly);
    /// A directory that has been expanded: removes its scope children and child nodes and lists
    /// them again. A listing failure shows the message view.
    void ReloadChildren(IConsole2* console);
    /// Runs the first-user check of the server root; false when the user stopped.
    bool PassFirstUserCheck(IConsole2* console);
    void DropCachedUrls();

    CModel& model_;
    CRootItem& root_;

private:
    /// Lists, sorts and inserts the children under the node's scope item; false after showing
    /// the message view for a failure.
    bool ListChildren(IConsole2* console);
    void CopyUrl(IConsole2* console);
    void CreateFolders(IConsole2* console, bool project);

    RemotePermissionLocation location_;
    std::optional<std::string> url_;
    std::uint32_t inheritedOnly_;
    std::uint32_t directory_;
    CRepositoryNode* parent_;
    std::vector<std::unique_ptr<CRepositoryEntryNode>> children_;
    std::uint32_t shown_ = 0;
    bool expanded_ = false;
};
