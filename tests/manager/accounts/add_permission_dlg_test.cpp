// Choose User or Group of the Security page, and the page on a host that keeps its rules in
// memory, over the real provider.

#include "manager/accounts/create_user_dlg.h"
#include "manager/accounts/memory_security_page_host.h"
#include "tests/manager/accounts/security_fixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace accounts_test;

// Flattens the chooser's two-level tree: each heading appears in brackets, followed by its
// children, for example "[Groups]", "writers".
std::vector<std::string> Texts(const QTreeWidget* list) {
    std::vector<std::string> texts;
    for (int top = 0; top < list->topLevelItemCount(); ++top) {
        const QTreeWidgetItem* heading = list->topLevelItem(top);
        texts.push_back("[" + heading->text(0).toStdString() + "]");
        for (int row = 0; row < heading->childCount(); ++row) texts.push_back(heading->child(row)->text(0).toStdString());
    }
    return texts;
}

class AddPermissionDlgTest : public AccountsTest {
protected:
    // Gives every heading at least one entry: two users, whose expected order is "Adam" then
    // "zoe", and one group created with no members.
    AddPermissionDlgTest() {
        model_->CreateUser("zoe", "Secret#9");
        model_->CreateUser("Adam", "Secret#9");
        model_->CreateGroup("writers", {});
    }
    static QTreeWidget* List(CAddPermissionDlg& dialog) {
        return dialog.Control<QTreeWidget>(CAddPermissionDlg::kAccountList);
    }
};

TEST_F(AddPermissionDlgTest, EveryoneGroupsAndUsersBecomeAccountsOfTheirKind) {
    CAddPermissionDlg dialog(*model_);
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle(), "Choose User or Group");
    EXPECT_EQ(List(dialog)->headerItem()->text(0), "User name");
    EXPECT_EQ(Texts(List(dialog)),
              (std::vector<std::string>{"[Special]", "Everyone", "[Groups]", "writers", "[Users]", "Adam", "zoe"}));
    // OK starts disabled because nothing is selected, and becomes enabled once rows are selected
    // below.
    EXPECT_FALSE(dialog.Control(platform::IDOK)->isEnabled());
    EXPECT_FALSE(dialog.Control(CAddPermissionDlg::kCreateUserButton)->isHidden());
    KeepScreenshot(dialog, "add-permission-dialog.png");
    // Selects one row under each heading. GetChosen returns them in list order, each turned into
    // an account of its kind: kEveryone, a group and a user.
    for (const char* name : {"Everyone", "writers", "zoe"})
        List(dialog)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).front()->setSelected(true);
    EXPECT_TRUE(dialog.Control(platform::IDOK)->isEnabled());
    dialog.PressButton(platform::IDOK);
    EXPECT_EQ(dialog.GetChosen(), (std::vector<RemoteAccount>{kEveryone, Group("writers"), User("zoe")}));
}

TEST_F(AddPermissionDlgTest, CreateUserSelectsTheNewUser) {
    CAddPermissionDlg dialog(*model_);
    dialog.PrepareModal();
    // The queued handler answers the Create New User dialog that the button opens: it fills the
    // name and two matching passwords, then presses OK.
    platform::ModalInterceptor modal;
    modal.Then([](QWidget& window) {
        auto& create = dynamic_cast<CCreateUserDlg&>(window);
        create.Control<QLineEdit>(CCreateUserDlg::kNameEdit)->setText("maria");
        create.Control<QLineEdit>(CCreateUserDlg::kPasswordEdit)->setText("Secret#9");
        create.Control<QLineEdit>(CCreateUserDlg::kConfirmEdit)->setText("Secret#9");
        create.PressButton(platform::IDOK);
        return create.result();
    });
    // After the new user is created, the chooser lists "maria" and selects only that row, so OK
    // returns her alone.
    dialog.PressButton(CAddPermissionDlg::kCreateUserButton);
    std::vector<std::string> selected;
    for (const QTreeWidgetItem* item : List(dialog)->selectedItems()) selected.push_back(item->text(0).toStdString());
    EXPECT_EQ(selected, (std::vector<std::string>{"maria"}));
    dialog.PressButton(platform::IDOK);
    EXPECT_EQ(dialog.GetChosen(), (std::vector<RemoteAccount>{User("maria")}));
}

TEST_F(AddPermissionDlgTest, WindowsAuthenticationHidesCreateUser) {
    // With these authentication options, the dialog hides its Create User button instead of only
    // disabling it.
    model_->SetAuthenticationOptions(true, true, false, false);
    CAddPermissionDlg dialog(*model_);
    dialog.PrepareModal();
    EXPECT_TRUE(dialog.Control(CAddPermissionDlg::kCreateUserButton)->isHidden());
}

TEST_F(AddPermissionDlgTest, MemoryHostKeepsWhatThePageSaves) {
    // The host starts with one rule for zoe. Its callback supplies rules for the enclosing
    // location: Everyone read-only when that location is global, and nothing otherwise.
    const RemotePermissionLocation location{"new", "/"};
    CMemorySecurityPageHost host(*model_, location, false, {Rule(User("zoe"), RemoteAccessLevel::ReadOnly)},
                                 [](const RemotePermissionLocation& enclosing) {
                                     return enclosing.IsGlobal() ? std::vector<RemoteAccessRule>{Rule(kEveryone, RemoteAccessLevel::ReadOnly)}
                                                                 : std::vector<RemoteAccessRule>{};
                                 });
    CSecurityPage page(host);
    platform::PropertySheet sheet;
    sheet.AddPage(page);
    sheet.PrepareModal();
    // Two rows are shown: zoe's own rule and the Everyone rule coming from the callback.
    EXPECT_EQ(page.VisibleList()->topLevelItemCount(), 2);
    platform::ModalInterceptor modal;
    // The queued handler picks "writers" in the chooser that the Add button opens.
    modal.Then(ChooseInAddDialog({"writers"}));
    page.Control<QPushButton>(CSecurityPage::kAddButton)->click();
    // Apply hands the page's rules to the host. Only zoe and the newly added writers, which get
    // ReadWrite, are kept; the Everyone rule from the callback is not saved.
    sheet.Press(platform::SheetButton::ApplyNow);
    EXPECT_EQ(host.GetRules(), (std::vector<RemoteAccessRule>{Rule(User("zoe"), RemoteAccessLevel::ReadOnly),
                                                              Rule(Group("writers"), RemoteAccessLevel::ReadWrite)}));
}

} // namespace
