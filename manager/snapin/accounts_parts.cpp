/*
 * Installs the accounts parts into the server root's shared tables: the Users and Groups nodes as
 * children, and the create-user, create-group and select-computer dialogs. Each entry is a lambda
 * building a new node or dialog per call.
 */
#include "manager/snapin/accounts_parts.h"

#include "manager/accounts/create_group_dlg.h"
#include "manager/accounts/create_user_dlg.h"
#include "manager/accounts/select_computer_dlg.h"
#include "manager/snapin/groups_list_node.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/users_list_node.h"

void InstallAccountsParts() {
    CRootItem::Children& children = CRootItem::TheChildren();
    children.users = [](CModel& model) { return std::make_unique<CUsersListNode>(model); };
    children.groups = [](CModel& model) { return std::make_unique<CGroupsListNode>(model); };
    CRootItem::Windows& windows = CRootItem::TheWindows();
    // Each dialog is constructed on the model, run modally over `owner` and destroyed when the
    // lambda returns.
    windows.createUser = [](CModel& model, QWidget* owner) { CCreateUserDlg(model).DoModal(owner); };
    windows.createGroup = [](CModel& model, QWidget* owner) { CCreateGroupDlg(model).DoModal(owner); };
    windows.selectComputer = [](CModel& model, QWidget* owner) { CSelectComputerDlg(model).DoModal(owner); };
}
