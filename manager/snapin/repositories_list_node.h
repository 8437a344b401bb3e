#pragma once

// The Repositories node: the server's repositories as scope children, sorted by name when listed
// and kept in step with the model's repository events; the commands that create, import,
// restore and upgrade repositories and edit the server's global access rules.

#include "manager/snapin/base_node.h"
#include "manager/snapin/base_node_item.h"

#include <memory>
#include <string>
#include <vector>

class CModel;
class CRootItem;
class CRepositoryRootNode;
class QWidget;

class CRepositoriesListNode final : public CBaseNodeItem, public IBaseNode {
public:
    static constexpr std::int32_t kCreateRepository = 32770;
    static constexpr std::int32_t kBrowse = 32772;
    static constexpr std::int32_t kManageSecurity = 32773;
    static constexpr std::int32_t kImportRepository = 32793;
    static constexpr std::int32_t kProperties = 32796;
    static constexpr std::int32_t kUpgradeRepositories = 32803;
    static constexpr std::int32_t kRestoreRepository = 32818;

    /// `model` and `root` (not owned) outlive the node.
    CRepositoriesListNode(CModel& model, CRootItem& root);
    ~CRepositoriesListNode() override;

    const std::vector<std::unique_ptr<CRepositoryRootNode>>& GetRepositoryNodes() const { return repositories_; }
    bool IsExpanded() const { return expanded_; }
    /// The child named exactly `name`; null when there is none.
    CRepositoryRootNode* FindRepository(const std::string& name) const;

    GUID GetNodeType() const override;
    std::string GetNodeTypeName() const override;
    std::uint32_t GetMenuId() const override;
    std::vector<std::uint32_t> GetToolbarIds() const override { return {217, 284}; }
    std::vector<ColumnSpec> GetColumns() const override { return {{"Name", 200}, {"Revisions", 100}, {"Type", 120}}; }
    bool UpdateToolbarButton(std::int32_t commandId, MMC_BUTTON_STATE state) override;
    std::optional<bool> GetPreloadFlag() override { return false; }
    HRESULT OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) override;
    HRESULT OnRefresh(const NodeContext& context) override;
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;
    void OnModelChange(const NodeContext& context, const ModelChange& change) override;

    // IBaseNode: by name, revisions or type; ties by name.
    HRESULT CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) override;

private:
    bool UsesWindowsAuthentication() const;
    /// Lists the repositories into sorted child nodes and inserts them; false after showing the
    /// message view for a failure.
    bool Load(IConsole2* console);
    void Refresh(IConsole2* console);
    /// Image 3 with system-account authentication and global rules, else 2; the console too.
    void UpdatePermissionsImage(IConsole2* console, bool hasGlobalRules);
    bool ReadGlobalRules();
    void AddRepository(IConsole2* console, const std::string& name);
    void RemoveRepository(IConsole2* console, const std::string& name);
    void RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner);

    CModel& model_;
    CRootItem& root_;
    std::vector<std::unique_ptr<CRepositoryRootNode>> repositories_;
    bool expanded_ = false;
};
