/*
 * Binds one server group row to the shared account-row behaviour: the constructor passes the group
 * kind and the delete question, and both Edit and a double-click open the group's dialog through
 * the guarded runner.
 */
#include "manager/snapin/group_node.h"

#include "manager/accounts/create_group_dlg.h"
#include "manager/snapin/node_types.h"

namespace {
constexpr AccountNodeKind kGroupKind{kGroupNodeType, kGroupTypeName, 109, 289, CGroupNode::kEdit};
constexpr std::uint32_t kDeleteGroupQuestion = 108;
} // namespace

CGroupNode::CGroupNode(CModel& model, std::string name)
    : CAccountNode(model, kGroupKind, std::move(name), kImageGroup, kDeleteGroupQuestion) {}

void CGroupNode::RunDialog(QWidget* owner) { CCreateGroupDlg(model_, GetName()).DoModal(owner); }

HRESULT CGroupNode::OnDoubleClick(const NodeContext& context) {
    RunDialogGuarded(context.console);
    return S_OK;
}
