/*
 * Builds the Security page's account chooser: one flat list with three heading rows, filled from
 * the model when the dialog opens. A Create user button opens the Create New User dialog; when it
 * succeeds, the Users heading is reloaded and the new name is selected. OnInitDialog reads the
 * server settings and both account lists in a single CallServer. It ends the dialog as cancelled
 * when that call fails, and it hides Create user under Windows authentication. OnOK walks the
 * headings in display order and turns each selected child into a RemoteAccount of that heading's
 * kind.
 */
#include "manager/accounts/add_permission_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_headings.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/account_list.h"
#include "manager/accounts/create_user_dlg.h"
#include "manager/accounts/new_user_hook.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QHeaderView>
#include <QPushButton>

namespace {
// Everyone is the only Special row; it is added locally, not read from the server.
const QString kEveryone = QStringLiteral("Everyone");
} // namespace

CAddPermissionDlg::CAddPermissionDlg(CModel& model) : Dialog(nullptr, 109), model_(model) {
    setWindowTitle(QStringLiteral("Choose User or Group"));
    list_ = MakeAccountList(this, kAccountList);
    list_->setHeaderLabels({QStringLiteral("User name")});
    // Headings cannot collapse and children get no indent, so the list reads as one column of
    // names grouped under headings.
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    special_ = MakeAccountHeading(list_, QStringLiteral("Special"));
    groups_ = MakeAccountHeading(list_, QStringLiteral("Groups"));
    users_ = MakeAccountHeading(list_, QStringLiteral("Users"));
    QPushButton* create = MakeButton(kCreateUserButton, QStringLiteral("&Create user..."));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(list_, 7, 7, 186, 145);
    platform::PlaceInDialogUnits(create, 7, 159, 64, 14);
    LayOutResizable(*this, 200, 180,
                    {{kAccountList, platform::kStretchX | platform::kStretchY},
                     {kCreateUserButton, platform::kMoveY}});
    UpdateOnChange(list_);
    OnClicked(kCreateUserButton, [this] { CreateUser(); });
    ChooseOnDoubleClick(list_, *this);
}

void CAddPermissionDlg::OnInitDialog() {
    FitAccountColumn(list_, kMinimumColumnWidth);
    // Errors from the server call are shown over the parent when there is one, else over this
    // dialog.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    bool windows = false;
    // The setting and both lists come from one call, so a failure in any of them leaves `filled`
    // false; `windows` then stays false.
    const bool filled = CallServer(owner, [&] {
        windows = model_.GetServerSettings().windowsAuthentication;
        FillFromServer();
    });
    Control(kCreateUserButton)->setHidden(windows);
    // Ending inside the set-up would be undone by the modal loop that starts after it.
    if (!filled) QMetaObject::invokeMethod(this, [this] { EndDialog(platform::IDCANCEL); }, Qt::QueuedConnection);
}

void CAddPermissionDlg::FillFromServer() {
    std::vector<std::string> groups = model_.ListGroups();
    std::vector<std::string> users = model_.ListUsers();
    // Each heading is refilled with its names and picture; Everyone uses the group picture.
    FillAccountHeading(special_, {platform::FromQString(kEveryone)}, kAccountGroupImage);
    FillAccountHeading(groups_, std::move(groups), kAccountGroupImage);
    FillAccountHeading(users_, std::move(users), kAccountUserImage);
}

void CAddPermissionDlg::CreateUser() {
    // The hook listens to the model only while the nested dialog is open, and it is unsubscribed
    // before the early return below.
    CNewUserHook hook;
    model_.Subscribe(&hook);
    const int answer = CCreateUserDlg(model_).DoModal(this);
    model_.Unsubscribe(&hook);
    // Cancel, or no name recorded by the hook, leaves the list as it was.
    if (answer != platform::IDOK || hook.GetName().empty()) return;
    // The Users heading is reloaded so the new account has a row; if the reload fails, it is shown
    // and the loop below finds no match to select.
    CallServer(this, [this] { FillAccountHeading(users_, model_.ListUsers(), kAccountUserImage); });
    list_->clearSelection();
    const QString name = platform::ToQString(hook.GetName());
    // Rows are compared by exact text; a match is selected, made current and scrolled into view.
    for (int row = 0; row < users_->childCount(); ++row) {
        QTreeWidgetItem* item = users_->child(row);
        if (item->text(0) != name) continue;
        item->setSelected(true);
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
    }
    // Refreshes OK for the selection just set in code.
    UpdateOkButtonStatus();
}

void CAddPermissionDlg::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(!list_->selectedItems().isEmpty());
}

void CAddPermissionDlg::OnOK() {
    // Cleared first so a second OK answers only the rows selected now.
    chosen_.clear();
    for (const auto& [heading, kind] : {std::pair{special_, RemoteAccountKind::Everyone},
                                        std::pair{groups_, RemoteAccountKind::Group},
                                        std::pair{users_, RemoteAccountKind::User}}) {
        for (int row = 0; row < heading->childCount(); ++row) {
            const QTreeWidgetItem* item = heading->child(row);
            if (!item->isSelected()) continue;
            // The Everyone row carries an empty name; its kind alone identifies it. Example:
            // selecting Everyone and user "ann" gives {Everyone, ""} then {User, "ann"}.
            chosen_.push_back({kind, kind == RemoteAccountKind::Everyone ? std::string() : platform::FromQString(item->text(0))});
        }
    }
    EndDialog(platform::IDOK);
}

void CAddPermissionDlg::resizeEvent(QResizeEvent* event) {
    Dialog::resizeEvent(event);
    // Refits the column after each resize, with kMinimumColumnWidth as its lower bound.
    FitAccountColumn(list_, kMinimumColumnWidth);
}
