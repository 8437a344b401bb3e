#pragma once

// A row of the Groups node: one server group. Edit, the default command, also runs on a
// double-click; Delete asks first.

#include "manager/snapin/account_node.h"

class CGroupNode final : public CAccountNode {
public:
    static constexpr std::int32_t kEdit = 32790;

    CGroupNode(CModel& model, std::string name);

    HRESULT OnDoubleClick(const NodeContext& context) override;
    std::int32_t GetDefaultCommand() override { return kEdit; }

protected:
    void DeleteAccount(const std::string& name) override { model_.DeleteGroup(name); }
    /// Edit Group for this group.
    void RunDialog(QWidget* owner) override;
};
