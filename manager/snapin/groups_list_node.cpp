/*
 * Supplies the group-specific parts of the account list node: the model's group names become the
 * rows, each wrapped in a group row node, and the node's command opens the dialog for a new group.
 */
#include "manager/snapin/groups_list_node.h"

#include "manager/accounts/create_group_dlg.h"
#include "manager/snapin/group_node.h"
#include "manager/snapin/node_types.h"

namespace {
constexpr AccountNodeKind kGroupsKind{kGroupsNodeType, kGroupsTypeName, 108, 288, CGroupsListNode::kCreateGroup};
} // namespace

CGroupsListNode::CGroupsListNode(CModel& model) : CAccountListNode(model, kGroupsKind) {}

std::vector<std::string> CGroupsListNode::ListAccounts() { return model_.ListGroups(); }

std::unique_ptr<CBaseNodeItem> CGroupsListNode::MakeAccountNode(std::string name) {
    return std::make_unique<CGroupNode>(model_, std::move(name));
}

void CGroupsListNode::RunDialog(QWidget* owner) { CCreateGroupDlg(model_).DoModal(owner); }
