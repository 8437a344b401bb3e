// Edit Repository Supervisors and Edit Tessaro Server Admins over the real provider; accounts
// are added with the managed server's account picker.

#include "manager/accounts/account_pickers.h"
#include "manager/repository/server_account_list_dlg.h"
#include "platform/accounts/sid.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using Dlg = CServerAccountListDlg;

// Login name of the user running the tests, read from the password database. The picker is
// searched for this same account.
std::string MyName() { return getpwuid(getuid())->pw_name; }

// In the account picker: looks for `name`, chooses every account of that name (a user and a
// group may share it) and remembers what was chosen.
platform::ModalHandler PickAccountsNamed(const std::string& name, std::vector<std::string>& picked) {
    // `picked` is captured by reference, so the caller's vector must outlive the modal call. It is
    // filled only after OK has been pressed on the picker.
    return [name, &picked](QWidget& window) {
        auto& picker = dynamic_cast<CWindowsGroupMemberPickerDlg&>(window);
        picker.Control<QLineEdit>(CObjectPickerDlg::kPrefixEdit)->setText(QString::fromStdString(name));
        picker.PressButton(CObjectPickerDlg::kFindNow);
        auto* list = picker.Control<QTreeWidget>(CObjectPickerDlg::kResultList);
        // An exact match on the name selects every row with that name, so a user and a group of
        // the same name are both chosen.
        for (QTreeWidgetItem* item : list->findItems(QString::fromStdString(name), Qt::MatchExactly)) item->setSelected(true);
        picker.PressButton(platform::IDOK);
        picked = picker.GetSids();
        // The picker's own result is returned as the modal answer, so the code behind the Add
        // button sees OK.
        return picker.result();
    };
}

class AccountListDlgsTest : public accounts_test::AccountsTest {
protected:
    static QTreeWidget* List(Dlg& dialog) { return dialog.Control<QTreeWidget>(Dlg::kAccountList); }
    static bool RemoveEnabled(Dlg& dialog) { return dialog.Control<QPushButton>(Dlg::kRemoveButton)->isEnabled(); }

    // SID string of the running user. It is compared with what the picker returns and with what
    // the dialog writes back to the caller's vector.
    const std::string me_ = platform::SidForUser(getuid()).ToString();
    const std::string everyone_ = "S-1-1-0";
};

TEST_F(AccountListDlgsTest, BothDialogsShowTheirTextsAndTheGivenAccounts) {
    // Both dialogs get the same vector with everyone_ first, and the checks below expect that
    // order in the list.
    std::vector<std::string> accounts = {everyone_, me_};
    CRepositorySupervisorsDlg supervisors(*model_, accounts, false);
    CServerAdminsDlg admins(*model_, accounts, false);
    const struct {
        Dlg* dialog;
        const char* caption;
        const char* label;
        const char* file;
    } cases[] = {
        {&supervisors, "Edit Repository Supervisors", "&Users allowed to connect using Zindle:",
         "repository_supervisors_dlg.png"},
        {&admins, "Edit Tessaro Server Admins", "&Users allowed to administer this instance of Tessaro Server:",
         "server_admins_dlg.png"},
    };
    // Each case runs the same checks on one dialog. SCOPED_TRACE tags any failure with the
    // caption, so it is clear which dialog failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Dlg& dialog = *c.dialog;
        // PrepareModal is called before any control is looked up, so the list and labels exist
        // when they are inspected.
        dialog.PrepareModal();
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
        bool labelFound = false;
        // The label is found by its exact text, ampersand mnemonic included, among all QLabel
        // children rather than by control id.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) labelFound |= label->text().toStdString() == c.label;
        EXPECT_TRUE(labelFound);
        EXPECT_EQ(List(dialog)->columnWidth(0), Dlg::kColumnWidth);
        ASSERT_EQ(List(dialog)->topLevelItemCount(), 2);
        // Row 0 holds everyone_, the first entry given, and is expected to be shown by the name
        // Everyone rather than as a SID.
        EXPECT_EQ(List(dialog)->topLevelItem(0)->text(0), "Everyone");
        EXPECT_TRUE(List(dialog)->topLevelItem(0)->isSelected()) << "the first row starts selected";
        // Remove is enabled because the first row starts selected.
        EXPECT_TRUE(RemoveEnabled(dialog));
        KeepScreenshot(dialog, c.file);
    }
}

TEST_F(AccountListDlgsTest, AddRemoveAndOkReplaceTheCallersList) {
    std::vector<std::string> accounts = {me_};
    CServerAdminsDlg dialog(*model_, accounts, false);
    dialog.PrepareModal();

    std::vector<std::string> picked;
    platform::ModalInterceptor modal;
    // Answers are used in the order the modal windows open: the first Add runs PickAccountsNamed,
    // and the second Add meets IDCANCEL.
    modal.Then(PickAccountsNamed(MyName(), picked)).ThenAnswer(platform::IDCANCEL);
    ASSERT_TRUE(dialog.PressButton(Dlg::kAddButton));
    ASSERT_FALSE(picked.empty());
    EXPECT_NE(std::find(picked.begin(), picked.end(), me_), picked.end()) << "the picker offers this user";
    // me_ is already listed, so only picked accounts other than me_ are appended, in picker order.
    // For example, picked = {me_, groupSid} gives expected = {me_, groupSid}.
    std::vector<std::string> expected = {me_};
    for (const std::string& sid : picked)
        if (sid != me_) expected.push_back(sid);
    EXPECT_EQ(accounts, std::vector<std::string>{me_}) << "nothing reaches the caller before OK";

    ASSERT_TRUE(dialog.PressButton(Dlg::kAddButton));  // the picker is cancelled
    // With picked = {me_, groupSid} the list holds 2 rows: me_ is not duplicated, and the
    // cancelled picker adds nothing.
    EXPECT_EQ(List(dialog)->topLevelItemCount(), static_cast<int>(expected.size()))
        << "an account already listed is not added twice; a cancelled picker adds nothing";

    // Remove follows the selection, so clearing the selection must disable it.
    List(dialog)->clearSelection();
    EXPECT_FALSE(RemoveEnabled(dialog));
    List(dialog)->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(dialog.PressButton(Dlg::kRemoveButton));
    // Removing row 0 drops the first expected entry. This relies on the list keeping the expected
    // order, with me_ first.
    expected.erase(expected.begin());
    // Nothing is selected after the removal, so Remove is disabled again.
    EXPECT_FALSE(RemoveEnabled(dialog));

    // Only OK copies the dialog's list into the caller's vector, which must then equal expected
    // exactly, order included.
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(accounts, expected);
    // The interceptor reports no modal window beyond the two queued answers.
    EXPECT_EQ(modal.unexpected(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AccountListDlgsTest, CancelLeavesTheCallersListAlone) {
    std::vector<std::string> accounts = {me_, everyone_};
    CRepositorySupervisorsDlg dialog(*model_, accounts, true);
    dialog.PrepareModal();
    // Remove acts on the first row, which starts selected. The dialog's list changes, but after
    // Cancel the caller's vector still holds both entries in their order.
    ASSERT_TRUE(dialog.PressButton(Dlg::kRemoveButton));
    ASSERT_TRUE(dialog.PressButton(platform::IDCANCEL));
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_EQ(accounts, (std::vector<std::string>{me_, everyone_}));
}

} // namespace
