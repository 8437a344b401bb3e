/*
 * Builds a user node from the user kind's constants, and its dialog is Set Password for the node's
 * own name.
 */
#include "manager/snapin/user_node.h"

#include "manager/accounts/set_password_dlg.h"
#include "manager/snapin/node_types.h"

namespace {
constexpr AccountNodeKind kUserKind{kUserNodeType, kUserTypeName, 107, 287, CUserNode::kSetPassword};
constexpr std::uint32_t kDeleteUserQuestion = 118;
} // namespace

CUserNode::CUserNode(CModel& model, std::string name)
    : CAccountNode(model, kUserKind, std::move(name), kImageUser, kDeleteUserQuestion) {}

void CUserNode::RunDialog(QWidget* owner) { CSetPasswordDlg(model_, GetName()).DoModal(owner); }
