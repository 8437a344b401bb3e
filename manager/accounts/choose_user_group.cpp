/*
 * Shows the server's groups and users as children of two heading rows and lets several be
 * selected. OnInitDialog loads both lists in one CallServer. OnOK collects the selected children
 * of each heading in display order as RemoteAccount values of kind Group or User, then ends with
 * OK. The column is refitted when the dialog opens and on every resize.
 */
#include "manager/accounts/choose_user_group.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_headings.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/account_list.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

CChooseUserGroup::CChooseUserGroup(CModel& model) : Dialog(nullptr), model_(model) {
    setWindowTitle(QStringLiteral("Choose User or Group"));
    list_ = MakeAccountList(this, kAccountList);
    // Flat list: headings stay expanded and names get no indent.
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    groups_ = MakeAccountHeading(list_, QStringLiteral("Groups"));
    users_ = MakeAccountHeading(list_, QStringLiteral("Users"));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(list_, 7, 7, 186, 145);
    LayOutResizable(*this, 200, 180, {{kAccountList, platform::kStretchX | platform::kStretchY}});
    UpdateOnChange(list_);
    ChooseOnDoubleClick(list_, *this);
}

void CChooseUserGroup::OnInitDialog() {
    FitColumn();
    // Both lists are read before either heading is filled, so a failed read leaves both headings
    // empty.
    CallServer(this, [this] {
        std::vector<std::string> groups = model_.ListGroups();
        std::vector<std::string> users = model_.ListUsers();
        FillAccountHeading(groups_, std::move(groups), kAccountGroupImage);
        FillAccountHeading(users_, std::move(users), kAccountUserImage);
    });
}

void CChooseUserGroup::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(!list_->selectedItems().isEmpty());
}

void CChooseUserGroup::OnOK() {
    chosen_.clear();
    // Headings are walked in display order, so groups come before users in chosen_.
    for (const auto& [heading, kind] : {std::pair{groups_, RemoteAccountKind::Group}, std::pair{users_, RemoteAccountKind::User}}) {
        for (int row = 0; row < heading->childCount(); ++row) {
            const QTreeWidgetItem* item = heading->child(row);
            // Only the children of a heading are checked, so a heading row is never chosen even
            // when selected.
            if (item->isSelected()) chosen_.push_back({kind, platform::FromQString(item->text(0))});
        }
    }
    EndDialog(platform::IDOK);
}

void CChooseUserGroup::resizeEvent(QResizeEvent* event) {
    Dialog::resizeEvent(event);
    FitColumn();
}

void CChooseUserGroup::FitColumn() { FitAccountColumn(list_, kMinimumColumnWidth); }
