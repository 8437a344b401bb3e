#pragma once

// A row of the Jobs node: one background job. Its columns and picture come from the job record
// its implementation owns; Run, End, Enable and Disable re-read the job afterwards and update the
// row in every view. Delete asks first and reloads the list; Rename checks the new name; the
// row's Refresh refreshes the whole list. A double-click opens the job's properties.
//
// A command that fails is shown over the console and leaves the row as it was.

#include "manager/snapin/base_node_item.h"
#include "manager/snapin/job_node_impl.h"

#include <cstdint>
#include <memory>
#include <string>

class CJobsListNode;
class CModel;
class QWidget;

class CJobNode final : public CBaseNodeItem {
public:
    static constexpr std::int32_t kRun = 32820;
    static constexpr std::int32_t kEnable = 32822;
    static constexpr std::int32_t kDisable = 32823;
    static constexpr std::int32_t kEnd = 32824;
    static constexpr std::int32_t kProperties = 32796;

    /// `parent` and `model` (not owned) outlive the row.
    CJobNode(CJobsListNode& parent, CModel& model, std::unique_ptr<CJobNodeImpl> impl);

    const std::string& GetName() const { return impl_->GetName(); }
    const CJobNodeImpl& GetImpl() const { return *impl_; }

    GUID GetNodeType() const override;
    std::string GetNodeTypeName() const override;
    std::uint32_t GetMenuId() const override { return 300; }
    std::vector<std::uint32_t> GetToolbarIds() const override { return {308, 301}; }
    std::int32_t GetDefaultCommand() override { return kProperties; }
    /// Enable only for a disabled job; Run and Disable only for an enabled one; End for an enabled
    /// job or one that is not idle; Properties always. Entries not offered are hidden.
    void UpdateMenuState(std::int32_t commandId, std::string& text, std::uint32_t& state) override;
    /// Name, type, state, last run, last run details.
    std::string GetResultPaneColumnText(int column) override;
    int GetImageIndex() override;
    /// Delete, Rename and Refresh.
    HRESULT SetVerbs(IConsoleVerb* verbs) override;
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;
    /// Opens the properties.
    HRESULT OnDoubleClick(const NodeContext& context) override;
    /// S_OK when the job was renamed; S_FALSE when nothing changed (the label goes back).
    HRESULT OnRename(const NodeContext& context, const std::string& newName) override;
    /// Asks first; on Yes removes the job and reloads the list, which deletes this row.
    HRESULT OnDelete(const NodeContext& context) override;
    /// Refreshes the list, which deletes this row.
    HRESULT OnRefresh(const NodeContext& context) override;

private:
    void RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner);
    void EndJob(QWidget* owner);
    void OpenProperties(IConsole2* console, QWidget* owner);
    /// Reads the job again, takes the new record and updates the row in every view.
    void Reload(IConsole2* console);
    void TakeImpl(std::unique_ptr<CJobNodeImpl> impl);

    CJobsListNode& parent_;
    CModel& model_;
    std::unique_ptr<CJobNodeImpl> impl_;
};
