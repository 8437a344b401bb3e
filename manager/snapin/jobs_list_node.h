#pragma once

// The Jobs node: the server's background jobs as rows of its result pane, in the server's order
// until the user sorts them. The rows are read when the node is first shown and again on Refresh
// and after a job was created or deleted. Servers before background jobs get a message instead
// of the list, and a list that cannot be read shows why.

#include "manager/snapin/base_node.h"
#include "manager/snapin/base_node_item.h"

#include <memory>
#include <string>
#include <vector>

class CJobNode;
class CModel;
class QWidget;

class CJobsListNode final : public CBaseNodeItem, public IBaseNode {
public:
    static constexpr std::int32_t kCreateBackupJob = 32819;
    static constexpr std::int32_t kCreateVerifyJob = 32821;

    /// `model` (not owned) outlives the node.
    explicit CJobsListNode(CModel& model);
    ~CJobsListNode() override;

    const std::vector<std::unique_ptr<CJobNode>>& GetJobNodes() const { return jobs_; }
    bool IsLoaded() const { return loaded_; }

    /// Drops the rows in every view showing the list and reads the jobs again; a failure shows
    /// the message view with the error. On a server without background jobs only the
    /// not-supported message is shown. `console` may be null.
    void Refresh(IConsole2* console);
    /// Has every view showing the list show `row` again.
    void UpdateRow(IConsole2* console, CJobNode& row);

    GUID GetNodeType() const override;
    std::string GetNodeTypeName() const override;
    std::uint32_t GetMenuId() const override { return 299; }
    std::vector<std::uint32_t> GetToolbarIds() const override { return {302}; }
    std::vector<ColumnSpec> GetColumns() const override;
    /// Decides between the list and a message: the not-supported message on an old server, the
    /// error of a first listing that failed.
    HRESULT GetResultViewType(std::string& viewType, long& viewOptions) override;
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) override;
    HRESULT OnRefresh(const NodeContext& context) override;
    HRESULT OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint) override;
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;

    // IBaseNode: by the column's text in natural order; equal texts by name.
    HRESULT CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) override;

private:
    /// The server has background jobs; false (with the not-supported message stored) otherwise.
    bool CheckSupported(IConsole2* console);
    /// Lists the jobs into rows; a failure is raised and leaves no rows.
    void Load();
    /// Loads unless loaded; a failure becomes the error message. False when the list is not there.
    bool EnsureLoaded(IConsole2* console);
    void InsertRows(IResultData* rows);
    void RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner);

    CModel& model_;
    std::vector<std::unique_ptr<CJobNode>> jobs_;
    bool loaded_ = false;
};
