// The Delegation and Replication tabs of a repository over the real provider: what they load,
// what Apply writes, and the refusals that keep the page as it was.

#include "manager/accounts/account_pickers.h"
#include "manager/replication/add_schannel_replicator_dlg.h"
#include "manager/replication/delegation_page.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replication_page.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "platform/accounts/sid.h"
#include "tests/manager/repository/repository_pages_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <pwd.h>
#include <unistd.h>

namespace replication_test {
namespace {

// Login name of the current user from the password database. The account picker is searched with
// this name, and the lists are expected to show it.
std::string MyName() { return getpwuid(getuid())->pw_name; }

class RepositoryTabsTest : public repository_test::RepositoryPagesTest {
protected:
    // Presses the sheet's Apply Now, the only point at which these tests expect the pages to write
    // to the provider.
    void Apply() { sheet_->Press(platform::SheetButton::ApplyNow); }

    // Textual SID of the current user. The provider stores supervisors and account replicators in
    // this form, not by name.
    const std::string me_ = platform::SidForUser(getuid()).ToString();
};

// --- Delegation ------------------------------------------------------------------------------

using Delegation = CDelegationPage;

// In the account picker: finds the current user by name and chooses the first account of that
// name (a group may share it).
int PickMe(QWidget& window) {
    // The interceptor hands over whichever window went modal, so this reference cast throws
    // std::bad_cast if a different dialog opened.
    auto& picker = dynamic_cast<CUserGroupPickerDlg&>(window);
    picker.Control<QLineEdit>(CObjectPickerDlg::kPrefixEdit)->setText(QString::fromStdString(MyName()));
    picker.PressButton(CObjectPickerDlg::kFindNow);
    auto* list = picker.Control<QTreeWidget>(CObjectPickerDlg::kResultList);
    const auto found = list->findItems(QString::fromStdString(MyName()), Qt::MatchExactly);
    // If the search finds nothing, no row is selected and the size check below fails.
    if (!found.isEmpty()) found.front()->setSelected(true);
    picker.PressButton(platform::IDOK);
    EXPECT_EQ(picker.GetSids().size(), 1u);
    return picker.result();
}

// Walks the page through its whole life. A new repository starts disabled with an empty list, and
// checking the box marks the page modified. The same account added twice is kept once, and only
// Apply writes the settings: first with the account, then with the emptied list.
TEST_F(RepositoryTabsTest, DelegationIsEnabledWithSupervisorsAddedAndRemovedOnApply) {
    model_->CreateRepository("proj", false);
    Delegation page(*model_, "proj", /*windowsAuthentication=*/true);
    OpenInSheet(page);
    auto* enable = page.Control<QCheckBox>(Delegation::kEnableCheck);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page.Control(Delegation::kRemoveButton)->isEnabled());

    // Windows authentication is on in this test, so the click sticks; the next test shows the
    // refusal.
    enable->click();
    EXPECT_TRUE(enable->isChecked());
    EXPECT_TRUE(page.IsModified());
    {
        platform::ModalInterceptor modal;
        // Two picker runs are queued, one for each Add click. A pending count of zero afterwards
        // proves both dialogs actually opened.
        modal.Then(PickMe).Then(PickMe);
        page.Control<QPushButton>(Delegation::kAddButton)->click();
        page.Control<QPushButton>(Delegation::kAddButton)->click();
        EXPECT_EQ(modal.pending(), 0u);
    }
    ASSERT_EQ(page.Supervisors(), std::vector<std::string>{me_}) << "an account already listed is not added twice";
    EXPECT_TRUE(page.List()->topLevelItem(0)->text(0).toStdString().ends_with(MyName())) << "shown by name";
    EXPECT_TRUE(page.Control(Delegation::kRemoveButton)->isEnabled()) << "the added account is selected";
    KeepScreenshot(*sheet_, "delegation_page.png");
    // Equality with a default-constructed value shows the provider still reports the untouched
    // settings.
    EXPECT_EQ(model_->GetDelegationSettings("proj"), RemoteDelegationSettings{}) << "nothing is written before Apply";

    Apply();
    EXPECT_EQ(model_->GetDelegationSettings("proj"), (RemoteDelegationSettings{true, {me_}}));
    EXPECT_FALSE(page.IsModified());

    // Remove acts on the selected row, so the row is selected explicitly first.
    page.List()->topLevelItem(0)->setSelected(true);
    page.Control<QPushButton>(Delegation::kRemoveButton)->click();
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    Apply();
    // Removing the last supervisor keeps delegation enabled; only the list is emptied.
    EXPECT_EQ(model_->GetDelegationSettings("proj"), (RemoteDelegationSettings{true, {}}));
    EXPECT_TRUE(Messages().empty());
}

// Without Windows authentication the page refuses the switch. The box clears itself, nothing
// counts as a change, and exactly one warning box explains why.
TEST_F(RepositoryTabsTest, DelegationCannotBeSwitchedOnUnderSubversionAuthentication) {
    model_->CreateRepository("proj", false);
    Delegation page(*model_, "proj", /*windowsAuthentication=*/false);
    OpenInSheet(page);
    auto* enable = page.Control<QCheckBox>(Delegation::kEnableCheck);
    enable->click();
    EXPECT_FALSE(enable->isChecked()) << "the box is cleared again";
    EXPECT_FALSE(page.IsModified());
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_TRUE(presenter_.last().text.starts_with("Your server is configured to use Subversion authentication"));
    // Only the icon bits of the flags are compared, so the button and default flags may differ.
    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
}

// --- Replication -----------------------------------------------------------------------------

using Replication = CReplicationPage;

// Every test here starts from the Halyx master "master" with replication on, no account
// replicators and the single certificate replicator slave-1.
class ReplicationTabTest : public RepositoryTabsTest {
protected:
    ReplicationTabTest() {
        model_->CreateHalyxMaster("master", false);
        model_->SetReplicationSettings("master", true, {}, {"slave-1"});
    }

    // Sets the server-wide certificate switch and two certificate names. The add dialog later
    // offers these names as suggestions.
    void SetServerCertificates(bool enabled) {
        RemoteHalyxServiceChanges changes;
        changes.certificateAuthentication = enabled;
        changes.certificateReplicators = std::vector<std::string>{"alpha-slave", "beta-slave"};
        model_->SetHalyxServiceSettings(changes);
    }

    // The page is kept in page_ so it outlives the call and Groups() can read its list. Calling
    // Open again replaces the previous page.
    Replication& Open() {
        page_ = std::make_unique<Replication>(*model_, "master");
        OpenInSheet(*page_);
        return *page_;
    }

    // Texts of the visible top-level rows, that is, the group headers. Hidden group rows are
    // skipped, which is why only the certificate group is returned while there are no account
    // replicators.
    std::vector<std::string> Groups() const {
        std::vector<std::string> texts;
        for (int i = 0; i < page_->List()->topLevelItemCount(); ++i) {
            if (!page_->List()->topLevelItem(i)->isHidden())
                texts.push_back(page_->List()->topLevelItem(i)->text(0).toStdString());
        }
        return texts;
    }

    std::unique_ptr<Replication> page_;
};

// Add is a menu button, so each click first answers a menu command and then runs the dialog for
// that command. The certificate name is typed with spaces around it and ends up trimmed; the
// account comes from the picker.
TEST_F(ReplicationTabTest, LoadsAddsByCommonNameWithTheServersSuggestionsRemovesAndApplies) {
    SetServerCertificates(true);
    Replication& page = Open();
    auto* enable = page.Control<QCheckBox>(Replication::kEnableCheck);
    EXPECT_TRUE(enable->isChecked());
    EXPECT_EQ(page.List()->Texts(), std::vector<std::string>{"slave-1"});
    EXPECT_EQ(Groups(), std::vector<std::string>{CReplicatorsListCtrl::kCertificateGroupText});

    // The list and its buttons follow the box.
    enable->click();
    EXPECT_FALSE(page.List()->isEnabled());
    EXPECT_FALSE(page.AddButton()->isEnabled());
    EXPECT_FALSE(page.Control(Replication::kRemoveButton)->isEnabled());
    enable->click();
    EXPECT_TRUE(page.List()->isEnabled());
    EXPECT_TRUE(page.AddButton()->isEnabled());

    std::vector<std::string> suggestions;
    {
        platform::ModalInterceptor modal;
        // The interceptor consumes its queue in order. ThenAnswer picks the menu entry, and the
        // following Then drives the dialog that entry opens.
        modal.ThenAnswer(replicator_commands::kAddCertificateCommand);
        modal.Then([&](QWidget& window) {
            auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
            auto* combo = dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo);
            for (int i = 0; i < combo->count(); ++i) suggestions.push_back(combo->itemText(i).toStdString());
            combo->setEditText(QStringLiteral(" gamma-slave "));
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        page.AddButton()->click();
        // Queued only after the first click, once the first menu answer and dialog have been
        // consumed.
        modal.ThenAnswer(replicator_commands::kAddActiveDirectoryCommand).Then(PickMe);
        page.AddButton()->click();
        EXPECT_EQ(modal.pending(), 0u);
    }
    EXPECT_EQ(suggestions, (std::vector<std::string>{"alpha-slave", "beta-slave"}));
    ASSERT_EQ(page.List()->Accounts().size(), 1u);
    const std::string account = page.List()->Accounts().front();
    // Common names come back sorted, so gamma-slave precedes slave-1 whatever the order of adding.
    EXPECT_EQ(page.List()->CommonNames(), (std::vector<std::string>{"gamma-slave", "slave-1"}));

    page.List()->clearSelection();
    // With an account listed, top-level row 1 is the certificate group. Its child 1 is slave-1 in
    // the sorted order.
    page.List()->topLevelItem(1)->child(1)->setSelected(true);
    ASSERT_TRUE(page.Control(Replication::kRemoveButton)->isEnabled());
    page.Control<QPushButton>(Replication::kRemoveButton)->click();
    EXPECT_EQ(page.List()->CommonNames(), std::vector<std::string>{"gamma-slave"});
    KeepScreenshot(*sheet_, "replication_page.png");
    EXPECT_EQ(model_->GetReplicationSettings("master").certificateReplicators, std::vector<std::string>{"slave-1"})
        << "nothing is written before Apply";

    Apply();
    EXPECT_FALSE(page.IsModified());
    // Apply writes all three fields at once: enabled, the picked account's value and the one
    // remaining common name.
    EXPECT_EQ(model_->GetReplicationSettings("master"), (RemoteReplicationSettings{true, {account}, {"gamma-slave"}}));

    // Clearing the box and applying switches replication off on the master.
    enable->click();
    Apply();
    EXPECT_FALSE(model_->GetReplicationSettings("master").enabled);
    EXPECT_TRUE(Messages().empty());
}

// With the server's certificate switch off, the group header shows its disabled text. The
// certificate command is refused with a task dialog before any name dialog opens, and the list and
// the modified state stay as they were.
TEST_F(ReplicationTabTest, WithCertificatesOffOnTheServerTheGroupSaysSoAndNoneCanBeAdded) {
    SetServerCertificates(false);
    Replication& page = Open();
    EXPECT_EQ(Groups(), std::vector<std::string>{CReplicatorsListCtrl::kCertificateGroupDisabledText});
    KeepScreenshot(*sheet_, "replication_page_certificates_off.png");

    platform::ModalInterceptor modal;
    modal.ThenAnswer(replicator_commands::kAddCertificateCommand);
    page.AddButton()->click();
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(presenter_.last().taskDialog.mainInstruction, "Cannot add a certificate-based replicator");
    EXPECT_EQ(page.List()->Texts(), std::vector<std::string>{"slave-1"});
    EXPECT_FALSE(page.IsModified());
}

} // namespace
} // namespace replication_test
