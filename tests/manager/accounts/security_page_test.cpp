// The Security page over the real provider: editing rules at the global location, a repository
// root and a folder, and the page's edge cases.

#include "manager/accounts/object_picker_dlg.h"
#include "manager/accounts/select_authz_profile_dlg.h"
#include "tests/manager/accounts/security_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace accounts_test;
using Level = RemoteAccessLevel;
// The global location has no repository; kSrc sits two levels below kRoot.
const RemotePermissionLocation kGlobal{"", "/"};
const RemotePermissionLocation kRoot{"proj", "/"};
const RemotePermissionLocation kSrc{"proj", "/trunk/src"};

TEST_F(SecurityPageTest, GlobalRulesAreEditedAddedAndRemovedThroughThePage) {
    model_->SetPermissions(kGlobal, 0, {Rule(kEveryone, Level::ReadOnly)});
    CSecurityPage& page = Open(kGlobal);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Everyone: Read Only"}));
    // No distributed role was given, so there is no profile to choose.
    EXPECT_TRUE(page.Control(CSecurityPage::kProfileCombo)->isHidden());

    platform::ModalInterceptor modal;
    modal.Then(ChooseInAddDialog({"alice", "devs"}));
    // New rows take Read / Write and stay selected, which is why the Read / Write radio is
    // checked.
    Click(CSecurityPage::kAddButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Everyone: Read Only", "devs: Read / Write", "alice: Read / Write"}))
        << "groups come before users in the add dialog";
    EXPECT_EQ(page.VisibleList()->selectedItems().size(), 2);
    EXPECT_TRUE(page.IsModified());
    EXPECT_FALSE(Radio(CSecurityPage::kInheritRadio)->isEnabled()) << "nothing is inherited at the global location";
    EXPECT_TRUE(Radio(CSecurityPage::kReadWriteRadio)->isChecked());

    Select({"alice"});
    Click(CSecurityPage::kNoAccessRadio);
    EXPECT_TRUE(Radio(CSecurityPage::kNoAccessRadio)->isChecked());
    EXPECT_FALSE(Radio(CSecurityPage::kReadWriteRadio)->isChecked());
    Select({"Everyone"});
    // Everyone had only an explicit rule here, so Remove takes the whole row away.
    Click(CSecurityPage::kRemoveButton);
    EXPECT_EQ(Row("Everyone"), nullptr) << "an explicit-only row is deleted";
    // Apply writes the page's rules to the model in list order and clears the modified state and
    // mask.
    Apply();
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(page.GetModificationMask(), 0u);
    EXPECT_EQ(model_->GetPermissions(kGlobal, 0),
              (std::vector<RemoteAccessRule>{Rule(Group("devs"), Level::ReadWrite), Rule(User("alice"), Level::NoAccess)}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SecurityPageTest, RootAndFolderRulesFallBackToWhatTheyInherit) {
    // alice gets Read / Write globally, so at the root her Inherit radio names that level; carl
    // has no global rule.
    model_->SetPermissions(kGlobal, 0, {Rule(kEveryone, Level::ReadOnly), Rule(User("alice"), Level::ReadWrite)});
    Open(kRoot);
    platform::ModalInterceptor modal;
    modal.Then(ChooseInAddDialog({"alice", "carl"}));
    Click(CSecurityPage::kAddButton);
    Select({"alice"});
    EXPECT_EQ(Radio(CSecurityPage::kInheritRadio)->text(), "&Inherit from parent (Read / Write)");
    Click(CSecurityPage::kReadOnlyRadio);
    Select({"carl"});
    EXPECT_FALSE(Radio(CSecurityPage::kInheritRadio)->isEnabled()) << "carl inherits nothing";
    Apply();
    EXPECT_EQ(model_->GetPermissions(kRoot, 0),
              (std::vector<RemoteAccessRule>{Rule(User("alice"), Level::ReadOnly), Rule(User("carl"), Level::ReadWrite)}));
    EXPECT_EQ(page_->VisibleList()->selectedItems().size(), 1) << "the selection survives the reload";

    Open(kSrc);
    // At the folder, alice and carl inherit from the root and Everyone from the global rules.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alice: Read Only", "carl: Read / Write", "Everyone: Read Only"}));
    Select({"carl", "Everyone"});
    // carl and Everyone get an explicit No Access at the folder; alice gets Read / Write and then
    // Inherit, which returns her to the root's Read Only.
    Click(CSecurityPage::kNoAccessRadio);
    Select({"alice"});
    Click(CSecurityPage::kReadWriteRadio);
    Click(CSecurityPage::kInheritRadio);
    EXPECT_EQ(Row("alice")->text(1), "Read Only") << "Inherit clears the explicit level";
    Select({"carl"});
    // Removing carl's folder rule brings back the root's Read / Write, so only Everyone's No
    // Access is left to save.
    Click(CSecurityPage::kRemoveButton);
    EXPECT_EQ(Row("carl")->text(1), "Read / Write") << "removing an overriding rule falls back to the inherited level";
    Apply();
    EXPECT_EQ(model_->GetPermissions(kSrc, 0), (std::vector<RemoteAccessRule>{Rule(kEveryone, Level::NoAccess)}));
    EXPECT_EQ(model_->GetPermissions(kRoot, 0).size(), 2u) << "the folder's page writes only the folder";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SecurityPageTest, RemoveRefusesRowsThatOnlyInherit) {
    // At the folder alice and bob only inherit; carl has an explicit rule there and nothing above.
    model_->SetPermissions(kRoot, 0, {Rule(User("alice"), Level::ReadOnly), Rule(User("bob"), Level::ReadOnly)});
    model_->SetPermissions(kSrc, 0, {Rule(User("carl"), Level::ReadWrite)});
    Open(kSrc);
    Select({"alice"});
    // A single refused row names the account; a refused multiple selection gets the plural
    // message.
    Click(CSecurityPage::kRemoveButton);
    Select({"alice", "bob"});
    Click(CSecurityPage::kRemoveButton);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "You cannot remove 'alice' because this object is inheriting permissions from its parent.",
                              "You cannot remove selected entries because these objects are inheriting permissions from "
                              "their parent."}));
    EXPECT_FALSE(page_->IsModified());
    Select({"alice", "carl"});
    // With a mix, the explicit carl row goes, the inherited alice row stays, and the page counts
    // as modified.
    Click(CSecurityPage::kRemoveButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alice: Read Only", "bob: Read Only"}));
    EXPECT_TRUE(page_->IsModified());
}

TEST_F(SecurityPageTest, AddingAListedAccountOnlySelectsIt) {
    // alice already shows at the folder through inheritance.
    model_->SetPermissions(kRoot, 0, {Rule(User("alice"), Level::ReadOnly)});
    Open(kSrc);
    platform::ModalInterceptor modal;
    modal.Then(ChooseInAddDialog({"alice"}));
    Click(CSecurityPage::kAddButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alice: Read Only"}));
    EXPECT_TRUE(Row("alice")->isSelected());
    EXPECT_FALSE(page_->IsModified());
    EXPECT_EQ(page_->GetModificationMask(), 0u);
}

TEST_F(SecurityPageTest, RadiosFollowTheSelection) {
    model_->SetPermissions(kRoot, 0, {Rule(User("alice"), Level::ReadOnly), Rule(User("bob"), Level::ReadWrite)});
    model_->SetPermissions(kSrc, 0, {Rule(User("bob"), Level::ReadOnly), Rule(User("carl"), Level::ReadOnly)});
    Open(kSrc);
    // One character per radio in the order Inherit, No Access, Read Only, Read / Write: 'x'
    // checked, '-' not.
    const auto checked = [this] {
        std::string names;
        for (int id : {CSecurityPage::kInheritRadio, CSecurityPage::kNoAccessRadio, CSecurityPage::kReadOnlyRadio,
                       CSecurityPage::kReadWriteRadio})
            names += Radio(id)->isChecked() ? "x" : "-";
        return names;
    };
    // With nothing selected, Remove and the level radios are off and Inherit shows no level.
    EXPECT_FALSE(page_->Control(CSecurityPage::kRemoveButton)->isEnabled());
    EXPECT_FALSE(Radio(CSecurityPage::kReadOnlyRadio)->isEnabled());
    EXPECT_EQ(Radio(CSecurityPage::kInheritRadio)->text(), "&Inherit from parent");
    Select({"bob", "carl"});
    // carl inherits nothing from the root, and Inherit is off for the pair.
    EXPECT_EQ(checked(), "--x-") << "both explicit Read Only";
    EXPECT_FALSE(Radio(CSecurityPage::kInheritRadio)->isEnabled());
    // alice inherits Read Only and bob Read / Write, so the radios show no common level and
    // Inherit names none.
    Select({"alice", "bob"});
    EXPECT_EQ(checked(), "----") << "one explicit, one not";
    EXPECT_EQ(Radio(CSecurityPage::kInheritRadio)->text(), "&Inherit from parent") << "different inherited levels";
    Select({"alice"});
    EXPECT_EQ(checked(), "x---");
    EXPECT_EQ(Radio(CSecurityPage::kInheritRadio)->text(), "&Inherit from parent (Read Only)");
}

TEST_F(SecurityPageTest, ActiveProfileCanOnlyChangeOnTheRepositoryRoot) {
    // Master role with active set 1 shows the combo: entry 0 is Shared, entry 1 Local, entry 2 the
    // command to change which one is active.
    Open(kSrc, DistributedRole::Master, 1);
    auto* profiles = page_->Control<QComboBox>(CSecurityPage::kProfileCombo);
    ASSERT_FALSE(profiles->isHidden());
    EXPECT_EQ(profiles->itemText(0), "Shared (Active)");
    EXPECT_EQ(profiles->itemText(1), "Local");
    EXPECT_EQ(profiles->itemText(2), "Change active profile...");
    platform::ModalInterceptor modal;
    profiles->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it itself.
    emit profiles->activated(2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "To change the active authorization profile please open Security page for the repository "
                              "root."}));
    // Outside the repository root the choice is refused with a message, the combo goes back to the
    // shown profile and no dialog opens.
    EXPECT_EQ(profiles->currentIndex(), 0);
    EXPECT_EQ(page_->GetShownProfile(), kSharedProfile);
    EXPECT_FALSE(page_->IsModified());
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(SecurityPageTest, SharedProfileOfASlaveIsReadOnly) {
    // Rules for set 1, the shared profile listed first.
    model_->SetPermissions(kRoot, 1, {Rule(User("alice"), Level::ReadOnly)});
    Open(kRoot, DistributedRole::Slave, 1);
    Select({"alice"});
    Click(CSecurityPage::kNoAccessRadio);
    // Both the radio click and Add are refused with a message each, two in all, and nothing on the
    // page changes.
    Click(CSecurityPage::kAddButton);
    ASSERT_EQ(presenter_.entries().size(), 2u);
    EXPECT_EQ(presenter_.entries()[0].taskDialog.mainInstruction, "Editing of shared permissions is not available");
    EXPECT_TRUE(Radio(CSecurityPage::kReadOnlyRadio)->isChecked()) << "the blocked click left the radios as they were";
    EXPECT_EQ(Row("alice")->text(1), "Read Only");
    EXPECT_FALSE(page_->IsModified());

    auto* profiles = page_->Control<QComboBox>(CSecurityPage::kProfileCombo);
    // Switching to Local (entry 1) lifts the block: adding bob marks only list B as changed.
    profiles->setCurrentIndex(1);
    emit profiles->activated(1);
    EXPECT_EQ(page_->GetShownProfile(), kLocalProfile);
    platform::ModalInterceptor modal;
    modal.Then(ChooseInAddDialog({"bob"}));
    Click(CSecurityPage::kAddButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"bob: Read / Write"}));
    EXPECT_EQ(page_->GetModificationMask(), unsigned(CSecurityPage::kListBChanged));
}

TEST_F(SecurityPageTest, SlaveWithoutProfilesIsReadOnlyOnlyUnderWindowsAuthentication) {
    Open(kRoot, DistributedRole::Slave, 3);
    // Under the default authentication options no profile is offered and nothing is blocked.
    EXPECT_TRUE(page_->Control(CSecurityPage::kProfileCombo)->isHidden());
    EXPECT_FALSE(host_->IsEditingBlocked(kPlainProfile));
    EXPECT_FALSE(host_->IsEditingBlocked(kLocalProfile));
    // After changing the authentication options the page is opened again; Add is now refused with
    // one message that points to more help.
    model_->SetAuthenticationOptions(true, true, false, false);
    Open(kRoot, DistributedRole::Slave, 3);
    Click(CSecurityPage::kAddButton);
    ASSERT_EQ(presenter_.entries().size(), 1u);
    EXPECT_EQ(presenter_.entries()[0].taskDialog.mainInstruction, "Cannot edit permissions for a slave repository");
    EXPECT_NE(presenter_.entries()[0].taskDialog.content.find("Learn more about this error"), std::string::npos);
}

} // namespace

namespace {

using namespace accounts_test;

// Active authorization set of the named repository from the server's list, or 0 if it is not
// listed.
std::uint32_t ActiveSetOf(CModel& model, const std::string& repository) {
    for (const RemoteRepositoryInfo& info : model.ListRepositories())
        if (info.name == repository) return info.activeAuthorizationSet;
    return 0;
}

TEST_F(SecurityPageTest, MasterRootSwitchesItsActiveProfileAndSavesBothLists) {
    model_->CreateHalyxMaster("dist", false);
    const RemotePermissionLocation root{"dist", "/"};
    // Rules in set 1, the active shared profile of the new master.
    model_->SetPermissions(root, 1, {Rule(User("alice"), RemoteAccessLevel::ReadOnly)});
    const std::uint32_t active = ActiveSetOf(*model_, "dist");
    ASSERT_EQ(active, 1u);
    Open(root, DistributedRole::Master, active);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alice: Read Only"}));
    Select({"alice"});
    // Makes list A modified before the profile switch, so Apply must save both lists.
    Click(CSecurityPage::kReadWriteRadio);

    auto* profiles = page_->Control<QComboBox>(CSecurityPage::kProfileCombo);
    platform::ModalInterceptor modal;
    // First handler answers the profile dialog opened by emitting activated(2): Shared is expected
    // preselected and Local is chosen. Second handler answers the add dialog opened by the Add
    // click.
    modal.Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CSelectAuthzProfileDlg&>(window);
        EXPECT_TRUE(dialog.Control<QRadioButton>(CSelectAuthzProfileDlg::kSharedRadio)->isChecked());
        dialog.Control<QRadioButton>(CSelectAuthzProfileDlg::kLocalRadio)->setChecked(true);
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    modal.Then(ChooseInAddDialog({"bob"}));
    emit profiles->activated(2);
    EXPECT_EQ(page_->GetShownProfile(), kLocalProfile);
    EXPECT_EQ(profiles->itemText(0), "Shared");
    EXPECT_EQ(profiles->itemText(1), "Local (Active)");
    EXPECT_EQ(profiles->currentIndex(), 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{})) << "the local list is filled when first shown";
    Click(CSecurityPage::kAddButton);
    // alice's edit, bob's addition and the switch each set one bit.
    EXPECT_EQ(page_->GetModificationMask(), unsigned(CSecurityPage::kListAChanged | CSecurityPage::kListBChanged |
                                                     CSecurityPage::kActiveProfileChanged));
    Apply();
    // List A went to set 1 and list B to set 2, and the repository's active set became 2; the mask
    // clears and the page still shows the local list.
    EXPECT_EQ(model_->GetPermissions(root, 1), (std::vector<RemoteAccessRule>{Rule(User("alice"), RemoteAccessLevel::ReadWrite)}));
    EXPECT_EQ(model_->GetPermissions(root, 2), (std::vector<RemoteAccessRule>{Rule(User("bob"), RemoteAccessLevel::ReadWrite)}));
    EXPECT_EQ(ActiveSetOf(*model_, "dist"), 2u);
    EXPECT_EQ(page_->GetModificationMask(), 0u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"bob: Read / Write"}));
    EXPECT_TRUE(Messages().empty());
    KeepScreenshot(*sheet_, "security-page-profiles.png");
}

} // namespace

namespace {

using namespace accounts_test;

TEST_F(SecurityPageTest, WindowsAuthenticationAddsSystemAccountsByIdentifier) {
    model_->SetAuthenticationOptions(true, true, false, false);
    Open({"proj", "/"});
    platform::ModalInterceptor modal;
    // Takes the row named root from the picker, or returns 0 so that nothing is added and the row
    // count check fails.
    modal.Then([](QWidget& window) {
        auto& picker = dynamic_cast<CObjectPickerDlg&>(window);
        auto* list = picker.Control<QTreeWidget>(CObjectPickerDlg::kResultList);
        const QList<QTreeWidgetItem*> found = list->findItems("root", Qt::MatchExactly);
        if (found.isEmpty()) return 0;
        found.front()->setSelected(true);
        return picker.PressButton(platform::IDOK) ? picker.result() : 0;
    });
    Click(CSecurityPage::kAddButton);
    ASSERT_EQ(page_->VisibleList()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = page_->VisibleList()->topLevelItem(0);
    // The row keeps the account by its identifier, and its text is the display name looked up for
    // that identifier.
    EXPECT_EQ(CSecurityPage::RowOf(row).account, (RemoteAccount{RemoteAccountKind::WindowsAccount, "S-1-22-1-0"}));
    EXPECT_EQ(row->text(0).toStdString(), AccountDisplayName(*model_, "S-1-22-1-0"));
    EXPECT_NE(row->text(0), "S-1-22-1-0") << "the identifier is named";
    Apply();
    // A new row is saved as Read / Write.
    EXPECT_EQ(model_->GetPermissions({"proj", "/"}, 0),
              (std::vector<RemoteAccessRule>{Rule({RemoteAccountKind::WindowsAccount, "S-1-22-1-0"}, RemoteAccessLevel::ReadWrite)}));
}

TEST_F(SecurityPageTest, RefusedApplyKeepsTheEdits) {
    Open({"proj", "/trunk"});
    platform::ModalInterceptor modal;
    modal.Then(ChooseInAddDialog({"alice"}));
    Click(CSecurityPage::kAddButton);
    // Deleting alice on the server after she was added makes the server refuse the Apply.
    model_->DeleteUser("alice");
    Apply();
    ASSERT_EQ(presenter_.entries().size(), 1u) << "the server's refusal is shown";
    // A refused Apply leaves the page modified, keeps list A's change bit and the row, and stores
    // nothing.
    EXPECT_TRUE(page_->IsModified());
    EXPECT_EQ(page_->GetModificationMask(), unsigned(CSecurityPage::kListAChanged));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alice: Read / Write"}));
    EXPECT_TRUE(model_->GetPermissions({"proj", "/trunk"}, 0).empty());
}

} // namespace
