#pragma once

// A row of the Users node: one server user. Set Password; Delete asks first.

#include "manager/snapin/account_node.h"

class CUserNode final : public CAccountNode {
public:
    static constexpr std::int32_t kSetPassword = 32775;

    CUserNode(CModel& model, std::string name);

protected:
    void DeleteAccount(const std::string& name) override { model_.DeleteUser(name); }
    /// Set Password for this user.
    void RunDialog(QWidget* owner) override;
};
