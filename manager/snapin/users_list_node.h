#pragma once

// The Users node: the server's own users (Subversion authentication) as rows; Create User.

#include "manager/snapin/account_list_node.h"

class CUsersListNode final : public CAccountListNode {
public:
    static constexpr std::int32_t kCreateUser = 32774;

    explicit CUsersListNode(CModel& model);

protected:
    std::vector<std::string> ListAccounts() override;
    std::unique_ptr<CBaseNodeItem> MakeAccountNode(std::string name) override;
    /// Create New User.
    void RunDialog(QWidget* owner) override;
};
