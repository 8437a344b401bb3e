// The list of system accounts held by their identifiers, over the real provider.

#include "manager/accounts/accounts_list_view_ctrl.h"
#include "platform/accounts/accounts.h"
#include "platform/accounts/sid.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QTreeWidget>

#include <pwd.h>
#include <unistd.h>

namespace {

// Collects the first-column text of every top-level row in row order; child rows are not visited,
// which matches a flat account list.
std::vector<std::string> Shown(const QTreeWidget& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.topLevelItemCount(); ++row) names.push_back(list.topLevelItem(row)->text(0).toStdString());
    return names;
}

// Walks rows in display order rather than using selectedItems(), so the result follows list order,
// not the order in which rows were selected.
std::vector<std::string> Selected(const QTreeWidget& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.topLevelItem(row)->isSelected()) names.push_back(list.topLevelItem(row)->text(0).toStdString());
    return names;
}

/// An identifier of a uid that has no user entry.
std::string UnknownUserSid() {
    // Starts at a high uid and steps upward past every uid that has a password entry, so the
    // returned identifier belongs to no named user and stays unresolved in the list.
    uid_t uid = 3999999;
    while (getpwuid(uid)) ++uid;
    return platform::SidForUser(uid).ToString();
}

using AccountsListViewTest = accounts_test::AccountsTest;

TEST_F(AccountsListViewTest, ListsAccountsByIdentifierUnderTheirNames) {
    QTreeWidget list;
    CAccountsListViewCtrl accounts(*model_);
    accounts.Attach(&list);
    EXPECT_EQ(list.headerItem()->text(0), "Name");
    EXPECT_EQ(list.columnWidth(0), 200);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);

    const std::string me = platform::SidForUser(getuid()).ToString();
    platform::AccountInfo myAccount;
    ASSERT_EQ(platform::LookupAccountSid("", *platform::ParseSid(me), myAccount), 0u);
    const std::string everyone = "S-1-1-0";
    const std::string gone = UnknownUserSid();
    // The second `me` is dropped, so the call still returns true because at least one identifier
    // was new. Malformed and unresolvable identifiers are kept as given.
    EXPECT_TRUE(accounts.AddAccounts({me, everyone, gone, "not-a-sid", me}));
    EXPECT_EQ(accounts.GetAccounts(), (std::vector<std::string>{me, everyone, gone, "not-a-sid"}));
    // The current user is shown as computer name, a backslash and the account name. `gone` and
    // "not-a-sid" fall back to their raw identifier text.
    EXPECT_EQ(Shown(list), (std::vector<std::string>{platform::LocalComputerName() + "\\" + myAccount.name, "Everyone",
                                                     gone, "not-a-sid"}))
        << "identifiers that resolve nowhere are listed as they are";
    EXPECT_FALSE(list.topLevelItem(0)->icon(0).isNull());

    // Returns false because both identifiers are already listed. The next call returns true
    // because "S-1-5-18" is new even though `everyone` repeats, which brings the total to 5.
    EXPECT_FALSE(accounts.AddAccounts({everyone, me}));
    EXPECT_TRUE(accounts.AddAccounts({everyone, "S-1-5-18"}));
    EXPECT_EQ(accounts.GetAccounts().size(), 5u);

    // Row 0 is selected first to show that SelectAccounts replaces the existing selection rather
    // than adding to it: afterwards only `gone` and the last row, "S-1-5-18", are selected.
    list.topLevelItem(0)->setSelected(true);
    accounts.SelectAccounts({gone, "S-1-5-18"});
    EXPECT_EQ(Selected(list), (std::vector<std::string>{gone, Shown(list).back()}));
    // The current item moves to row 4, the last of the five rows, which here is the "S-1-5-18"
    // row.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(4));
    EXPECT_TRUE(accounts.RemoveSelectedAccounts());
    EXPECT_EQ(accounts.GetAccounts(), (std::vector<std::string>{me, everyone, "not-a-sid"}));
    // Returns false because the previous removal left nothing selected.
    EXPECT_FALSE(accounts.RemoveSelectedAccounts());
    EXPECT_EQ(presenter_.count(), 0u);
}

} // namespace
