/*
 * Each row keeps its account identifier under Qt::UserRole of column 0 while showing the resolved
 * name; GetAccounts reads the identifiers back from that role, and AddAccounts compares against
 * them.
 */
#include "manager/accounts/accounts_list_view_ctrl.h"

#include "manager/accounts/account_display_name.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/account_list.h"
#include "platform/ui/qt_text.h"

#include <algorithm>

namespace {

constexpr int kSidRole = Qt::UserRole;
constexpr int kColumnWidth = 200;

std::string SidOf(const QTreeWidgetItem* item) { return platform::FromQString(item->data(0, kSidRole).toString()); }

} // namespace

void CAccountsListViewCtrl::Attach(QTreeWidget* list) {
    list_ = list;
    SetUpAccountList(list_);
    list_->setColumnWidth(0, kColumnWidth);
}

bool CAccountsListViewCtrl::AddAccounts(const std::vector<std::string>& sids) {
    // Starts from the identifiers already listed and grows as rows are added, so an identifier
    // repeated within sids is also added only once.
    std::vector<std::string> listed = GetAccounts();
    const QIcon icon = AccountImage(kAccountUserImage);
    bool added = false;
    for (const std::string& sid : sids) {
        if (std::find(listed.begin(), listed.end(), sid) != listed.end()) continue;
        // Resolving the name may ask the managed server once for each new identifier.
        auto* item = new QTreeWidgetItem(list_, {platform::ToQString(AccountDisplayName(model_, sid))});
        item->setData(0, kSidRole, platform::ToQString(sid));
        item->setIcon(0, icon);
        listed.push_back(sid);
        added = true;
    }
    return added;
}

std::vector<std::string> CAccountsListViewCtrl::GetAccounts() const {
    std::vector<std::string> sids;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) sids.push_back(SidOf(list_->topLevelItem(row)));
    return sids;
}

void CAccountsListViewCtrl::SelectAccounts(const std::vector<std::string>& sids) {
    list_->clearSelection();
    // Clearing the current item too keeps the focus off rows that are not in sids.
    list_->setCurrentItem(nullptr);
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (std::find(sids.begin(), sids.end(), SidOf(item)) == sids.end()) continue;
        item->setSelected(true);
        // Current without Select moves the focus only and keeps earlier rows selected; with
        // several matches the last one ends up current and scrolled to.
        list_->setCurrentItem(item, 0, QItemSelectionModel::Current);
        list_->scrollToItem(item);
    }
}

bool CAccountsListViewCtrl::RemoveSelectedAccounts() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // The selection was taken as a copy first, so deleting rows does not disturb the loop.
    for (QTreeWidgetItem* item : selected) delete item;
    return !selected.isEmpty();
}
