/*
 * Edits the name and member list of a group, either new or existing. Each member row keeps its
 * kind in a data role beside the name. FindOrAppend is the only place that adds rows, so a member
 * of a given kind and name appears at most once, whether it comes from the server or from Add....
 * OK sends the rows in list order through the model: CreateGroup for a new group, or SetMembers
 * for an existing one.
 */
#include "manager/accounts/create_group_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/account_list.h"
#include "manager/accounts/choose_user_group.h"
#include "manager/accounts/labelled_edit.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/base/string_table.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QLabel>

namespace {

constexpr std::uint32_t kInvalidGroupName = 106;
constexpr std::uint32_t kCreateCaption = 111;
constexpr std::uint32_t kEditCaption = 113;
// Role holding a row's RemoteMemberKind as an unsigned number.
constexpr int kKindRole = Qt::UserRole;

RemoteMemberKind KindOf(const QTreeWidgetItem* item) {
    return static_cast<RemoteMemberKind>(item->data(0, kKindRole).toUInt());
}

} // namespace

CCreateGroupDlg::CCreateGroupDlg(CModel& model) : Dialog(nullptr), model_(model) { Build(); }

CCreateGroupDlg::CCreateGroupDlg(CModel& model, std::string group)
    : Dialog(nullptr), model_(model), group_(std::move(group)) {
    Build();
}

void CCreateGroupDlg::Build() {
    // The caption depends only on whether a group was given.
    setWindowTitle(platform::ToQString(platform::LoadString(group_ ? kEditCaption : kCreateCaption)));
    name_ = LabelledEdit(this, kNameEdit, QStringLiteral("&Group name:"), false, 7);
    auto* membersLabel = new QLabel(QStringLiteral("&Members:"), this);
    members_ = MakeAccountList(this, kMemberList);
    members_->setColumnWidth(0, kColumnWidth);
    membersLabel->setBuddy(members_);
    QPushButton* add = MakeButton(kAddButton, QStringLiteral("A&dd..."));
    QPushButton* remove = MakeButton(kRemoveButton, QStringLiteral("&Remove"));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    // Without autoDefault, these buttons do not take over Enter when they have focus, leaving
    // Enter to the dialog's default button.
    for (QPushButton* button : {add, remove}) button->setAutoDefault(false);
    platform::PlaceInDialogUnits(membersLabel, 7, 36, 206, 8);
    platform::PlaceInDialogUnits(members_, 7, 46, 206, 106);
    platform::PlaceInDialogUnits(add, 7, 157, 50, 14);
    platform::PlaceInDialogUnits(remove, 61, 157, 50, 14);
    LayOutResizable(*this, 220, 200,
                    {{kNameEdit, platform::kStretchX},
                     {kMemberList, platform::kStretchX | platform::kStretchY},
                     {kAddButton, platform::kMoveY},
                     {kRemoveButton, platform::kMoveY}});

    // Editing shows the existing name and locks it; OnOK then sends the members under group_, not
    // the typed name.
    if (group_) {
        name_->setText(platform::ToQString(*group_));
        name_->setReadOnly(true);
    }
    UpdateOnChange(name_);
    UpdateOnChange(members_);
    OnClicked(kAddButton, [this] { AddMembers(); });
    OnClicked(kRemoveButton, [this] { RemoveSelectedMembers(); });
}

void CCreateGroupDlg::OnInitDialog() {
    // A new group starts with an empty list and needs no server call.
    if (!group_) return;
    CallServer(this, [this] {
        // Rows go through FindOrAppend, so repeated entries from the server collapse into one.
        for (const RemoteGroupMember& member : model_.GetMembers(*group_)) FindOrAppend(member);
    });
}

void CCreateGroupDlg::UpdateOkButtonStatus() {
    // OK needs a non-blank name; Remove needs a selected row.
    Control<QPushButton>(platform::IDOK)->setEnabled(!TrimmedText(name_).empty());
    Control<QPushButton>(kRemoveButton)->setEnabled(!members_->selectedItems().isEmpty());
}

std::vector<RemoteGroupMember> CCreateGroupDlg::GetMembers() const {
    std::vector<RemoteGroupMember> members;
    for (int row = 0; row < members_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = members_->topLevelItem(row);
        // The kind comes from the row's data role, the name from its text.
        members.push_back({KindOf(item), platform::FromQString(item->text(0))});
    }
    return members;
}

QTreeWidgetItem* CCreateGroupDlg::FindOrAppend(const RemoteGroupMember& member) {
    const QString name = platform::ToQString(member.name);
    for (int row = 0; row < members_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = members_->topLevelItem(row);
        // A match needs both the kind and the exact text, so a user and a group with the same name
        // get separate rows.
        if (KindOf(item) == member.kind && item->text(0) == name) return item;
    }
    auto* item = new QTreeWidgetItem(members_, {name});
    item->setData(0, kKindRole, static_cast<unsigned>(member.kind));
    item->setIcon(0, AccountImage(member.kind == RemoteMemberKind::Group ? kAccountGroupImage : kAccountUserImage));
    return item;
}

void CCreateGroupDlg::AddMembers() {
    CChooseUserGroup chooser(model_);
    if (chooser.DoModal(this) != platform::IDOK) return;
    members_->clearSelection();
    for (const RemoteAccount& account : chooser.GetChosen()) {
        const RemoteMemberKind kind =
            account.kind == RemoteAccountKind::Group ? RemoteMemberKind::Group : RemoteMemberKind::User;
        // A member already listed is reselected rather than added again.
        QTreeWidgetItem* item = FindOrAppend({kind, account.name});
        item->setSelected(true);
        // The Current flag moves the current row without touching the selection, so every added
        // row stays selected.
        members_->setCurrentItem(item, 0, QItemSelectionModel::Current);
        members_->scrollToItem(item);
    }
}

void CCreateGroupDlg::RemoveSelectedMembers() {
    // Deleting a QTreeWidgetItem also removes it from its tree.
    for (QTreeWidgetItem* item : members_->selectedItems()) delete item;
}

void CCreateGroupDlg::OnOK() {
    const std::string name = TrimmedText(name_);
    if (!CheckAccountName(this, name_, name, kInvalidGroupName)) return;
    const std::vector<RemoteGroupMember> members = GetMembers();
    // The name is checked before the list is read; the call then either creates the group or
    // replaces its members.
    const bool done = CallServer(this, [&] {
        if (group_) model_.SetMembers(*group_, members);
        else model_.CreateGroup(name, members);
    });
    if (done) EndDialog(platform::IDOK);
}
