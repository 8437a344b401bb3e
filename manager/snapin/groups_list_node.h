#pragma once

// The Groups node: the server's own groups (Subversion authentication) as rows; Create Group.

#include "manager/snapin/account_list_node.h"

class CGroupsListNode final : public CAccountListNode {
public:
    static constexpr std::int32_t kCreateGroup = 32787;

    explicit CGroupsListNode(CModel& model);

protected:
    std::vector<std::string> ListAccounts() override;
    std::unique_ptr<CBaseNodeItem> MakeAccountNode(std::string name) override;
    /// Create New Group.
    void RunDialog(QWidget* owner) override;
};
