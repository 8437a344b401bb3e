/*
 * Lists the server's users from the model, makes one CUserNode per name, and runs the Create User
 * dialog as the list's own command.
 */
#include "manager/snapin/users_list_node.h"

#include "manager/accounts/create_user_dlg.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/user_node.h"

namespace {
constexpr AccountNodeKind kUsersKind{kUsersNodeType, kUsersTypeName, 106, 286, CUsersListNode::kCreateUser};
} // namespace

CUsersListNode::CUsersListNode(CModel& model) : CAccountListNode(model, kUsersKind) {}

std::vector<std::string> CUsersListNode::ListAccounts() { return model_.ListUsers(); }

std::unique_ptr<CBaseNodeItem> CUsersListNode::MakeAccountNode(std::string name) {
    // Each child is given the list's model, so it works against the same server.
    return std::make_unique<CUserNode>(model_, std::move(name));
}

void CUsersListNode::RunDialog(QWidget* owner) { CCreateUserDlg(model_).DoModal(owner); }
