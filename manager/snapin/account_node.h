#pragma once

// The common part of a user's and a group's row: the account's name, the Delete verb (and no
// other), and deletion after the user confirmed it. The row goes away when the list refreshes on
// the model's event, not here.

#include "manager/snapin/account_node_base.h"

#include <cstdint>
#include <string>

class CAccountNode : public CAccountNodeBase {
public:
    const std::string& GetName() const { return GetDisplayName(); }

    HRESULT SetVerbs(IConsoleVerb* verbs) override;
    /// Asks the node's question (Yes or No) and on Yes deletes the account.
    HRESULT OnDelete(const NodeContext& context) override;

protected:
    /// `model` (not owned) outlives the node; `deleteQuestion` is the string asked before
    /// deleting, with the name as %1.
    CAccountNode(CModel& model, const AccountNodeKind& kind, std::string name, int image,
                 std::uint32_t deleteQuestion);

    virtual void DeleteAccount(const std::string& name) = 0;

private:
    std::uint32_t deleteQuestion_;
};
