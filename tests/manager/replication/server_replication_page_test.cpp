/*
 * Tests the server-wide replication property page over the real provider. It covers loading the
 * Halyx service settings into the partner list and certificate controls, choosing a certificate
 * and adding partners through the add menu. It also checks that Apply sends only what changed and
 * asks the sheet to restart the service when the certificate settings change. Other tests cover
 * the refusals, an older server that has only account partners, and the certificate description
 * and expiry warning for a missing or expiring certificate. Helpers look controls up by id under
 * the host widget and queue modal handlers in the order the page opens dialogs.
 */
#include "manager/replication/add_schannel_replicator_dlg.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "manager/replication/select_certificate_dlg.h"
#include "manager/replication/server_replication_page.h"
#include "platform/ui/link_control.h"
#include "tests/manager/replication/replication_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace replication_test {
namespace {

using Page = CServerReplicationPage;

class ServerReplicationPageTest : public ReplicationTest {
protected:
    // Finds a control by its id anywhere under host_, the widget the opened page is shown in.
    template <class T = QWidget>
    T* Control(int id) const {
        return platform::FindControl<T>(host_.get(), id);
    }
    CReplicatorsListCtrl& List() const { return *Control<CReplicatorsListCtrl>(Page::kPartnerList); }
    void ClickBox() const { Control<QCheckBox>(Page::kCertificateAuthenticationBox)->click(); }

    /// Queues the add menu's certificate command and the dialog typing `name` and pressing OK.
    void QueueAddByCertificate(const std::string& name) {
        // Queues two entries: the menu answer, then the dialog handler. The name is captured by
        // value because the lambda runs after this function has returned.
        modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
        modal_.Then([name](QWidget& window) {
            auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
            dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->setEditText(QString::fromStdString(name));
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
    }
    void ClickAdd() const { Control<CMenuButton>(Page::kAddButton)->click(); }

    // Parameters of the most recent Set call that reached the provider. The tests use it to see
    // which properties Apply left null.
    std::optional<backup_test::Object> LastSet() const { return LastIn("Set"); }
};

// The loaded partners are one account and two certificate names. The box starts off, so the
// certificate group shows its disabled text and the Select button is off.
TEST_F(ServerReplicationPageTest, LoadsTheServerSettingsAndAppliesOnlyWhatChanged) {
    const RemoteReplicationCertificate certificate = MakeCertificate("master.example.com");
    model_->SetHalyxServiceSettings({.windowsReplicators = std::vector<std::string>{OwnSid()},
                                     .certificateReplicators = std::vector<std::string>{"slave10", "slave9"}});
    Page page(*model_, sheet_);
    Open(page);
    ASSERT_EQ(presenter_.count(), 0u) << presenter_.last().text;

    // Accounts first, then certificate names in natural order; the certificate group says it is off.
    ASSERT_EQ(List().Entries().size(), 3u);
    EXPECT_EQ(List().Entries()[0].value, OwnSid());
    // Natural order puts slave9 before slave10, unlike plain character order.
    EXPECT_EQ(List().CommonNames(), (std::vector<std::string>{"slave9", "slave10"}));
    EXPECT_EQ(List().topLevelItem(1)->text(0), CReplicatorsListCtrl::kCertificateGroupDisabledText);
    EXPECT_FALSE(Control(Page::kSelectButton)->isEnabled());
    EXPECT_FALSE(page.IsModified());

    ClickBox();
    EXPECT_TRUE(Control<QCheckBox>(Page::kCertificateAuthenticationBox)->isChecked());
    EXPECT_EQ(List().topLevelItem(1)->text(0), CReplicatorsListCtrl::kCertificateGroupText);
    EXPECT_TRUE(Control(Page::kSelectButton)->isEnabled());
    // View needs a chosen certificate, and none is configured yet.
    EXPECT_FALSE(Control(Page::kViewButton)->isEnabled()) << "no certificate yet";

    // The store holds one certificate. The handler makes it current and presses OK, and the page
    // then fills its description from it.
    modal_.Then([&](QWidget& window) {
        auto& chooser = dynamic_cast<CSelectCertificateDlg&>(window);
        auto* list = chooser.Control<QTreeWidget>(CSelectCertificateDlg::kCertificateList);
        EXPECT_EQ(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        chooser.PressButton(platform::IDOK);
        return chooser.result();
    });
    Control<QPushButton>(Page::kSelectButton)->click();
    const QString description = Control<QPlainTextEdit>(Page::kCertificateDescription)->toPlainText();
    EXPECT_TRUE(description.contains("Issued To:\t master.example.com")) << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromStdString(certificate.id))) << description.toStdString();
    EXPECT_TRUE(Control(Page::kViewButton)->isEnabled());

    QueueAddByCertificate("  new-slave.example.com ");
    ClickAdd();
    // The trimmed new name sorts ahead of the existing two.
    EXPECT_EQ(List().CommonNames(), (std::vector<std::string>{"new-slave.example.com", "slave9", "slave10"}));
    KeepScreenshot(*host_, "server_replication_page.png");

    // Apply returns 0 on success. Switching certificate authentication on and choosing a
    // certificate makes the sheet restart the Halyx service once.
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");
    const RemoteHalyxServiceSettings stored = model_->GetHalyxServiceSettings();
    EXPECT_TRUE(stored.certificateAuthentication);
    EXPECT_EQ(stored.certificateId, HashOf(certificate));
    // Only the account appears among the replication partners; the certificate names are kept in
    // the service settings.
    EXPECT_EQ(model_->GetReplicationPartners(), std::vector<std::string>{OwnSid()});
    EXPECT_EQ(sheet_.restarts, (std::vector<std::vector<ServerService>>{{ServerService::Halyx}}));
    EXPECT_FALSE(page.IsModified());
    EXPECT_TRUE(Control<QCheckBox>(Page::kCertificateAuthenticationBox)->isChecked()) << "reloaded";

    // Removing a partner sends the lists only, and needs no restart.
    List().clearSelection();
    // Top-level row 1 is the certificate group, and its child 0 is new-slave.example.com, the
    // first in sorted order.
    List().topLevelItem(1)->child(0)->setSelected(true);
    Control<QPushButton>(Page::kRemoveButton)->click();
    EXPECT_TRUE(page.IsModified());
    ASSERT_EQ(page.Apply(), 0);
    const std::optional<backup_test::Object> in = LastSet();
    ASSERT_TRUE(in.has_value());
    // The certificate switch and id were not touched, so the Set call leaves them null. The
    // restart list keeps its single entry.
    EXPECT_TRUE(in->IsNull("EnableSchannel"));
    EXPECT_TRUE(in->IsNull("CertificateId"));
    EXPECT_EQ(model_->GetHalyxServiceSettings().certificateReplicators.size(), 2u);
    EXPECT_EQ(sheet_.restarts.size(), 1u);
}

// Each refusal leaves the page as it was or keeps it modified, and sends nothing that cannot be
// applied.
TEST_F(ServerReplicationPageTest, RefusesWhatCannotBeApplied) {
    Page page(*model_, sheet_);
    Open(page);

    // Adding by certificate while certificate-based authentication is off: the error task dialog.
    modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
    // The switch is off, so the certificate command shows the error task dialog and changes
    // nothing.
    ClickAdd();
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(presenter_.last().taskDialog.mainInstruction, LoadText(244));
    EXPECT_TRUE(presenter_.last().taskDialog.content.starts_with("Adding certificate-based replicators is not available"));
    EXPECT_FALSE(page.IsModified());

    // Switched on without a certificate: string 229 and nothing sent.
    ClickBox();
    // Apply with the box on and no certificate fails and shows a message, with no Set call sent.
    // The page stays modified, so the change is kept.
    EXPECT_EQ(page.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(presenter_.last().text, LoadText(229));
    EXPECT_EQ(Count("Set"), 0u);
    EXPECT_TRUE(page.IsModified());

    // A name with a blank is refused and the dialog stays; a name differing only in case selects
    // the row already listed.
    QueueAddByCertificate("slave-a");
    // First adds slave-a, so the name that differs only in case has a row to match.
    ClickAdd();
    modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
    // The handler checks the refusal inside the still-open dialog: a message appears, the result
    // stays 0 and the combo holds one entry. It then retries with SLAVE-A, which matches slave-a,
    // so that row is selected instead of a duplicate being added.
    modal_.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
        dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->setEditText("bad name");
        dialog.PressButton(platform::IDOK);
        EXPECT_EQ(presenter_.last().text, LoadText(232));
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        EXPECT_EQ(dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->count(), 1) << "suggestions";
        KeepScreenshot(dialog, "add_schannel_replicator_dlg.png");
        dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->setEditText("SLAVE-A");
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    ClickAdd();
    EXPECT_EQ(List().CommonNames(), std::vector<std::string>{"slave-a"});
    ASSERT_EQ(List().selectedItems().size(), 1);
    EXPECT_EQ(List().selectedItems().front()->text(0), "slave-a");
    KeepScreenshot(*host_, "server_replication_page_no_certificate.png");
    EXPECT_EQ(modal_.unexpected(), 0u);
}

// After reconnecting as an older version, the page lists only accounts. It refuses the certificate
// switch and the certificate command with the same message each time, and Apply updates the
// partners through SetReplicationPartners alone.
TEST_F(ServerReplicationPageTest, AnOlderServerHasOnlyAccountPartners) {
    model_->SetHalyxServiceSettings({.windowsReplicators = std::vector<std::string>{OwnSid()}});
    ReconnectAs("3.6.0.0");
    // Counted after the reconnect and the settings call, so only Set calls made by the page could
    // change the count.
    const std::size_t setsBefore = Count("Set");
    Page page(*model_, sheet_);
    Open(page);
    EXPECT_EQ(List().Accounts(), std::vector<std::string>{OwnSid()});
    EXPECT_TRUE(List().CommonNames().empty());

    ClickBox();
    EXPECT_FALSE(Control<QCheckBox>(Page::kCertificateAuthenticationBox)->isChecked());
    modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
    ClickAdd();
    ASSERT_EQ(presenter_.count(), 2u);
    // The box click and the add command each produce one message, and both show the same text.
    EXPECT_EQ(presenter_.entries()[0].text, LoadText(225));
    EXPECT_EQ(presenter_.entries()[1].text, LoadText(225));
    EXPECT_FALSE(page.IsModified());

    // With no certificate partners, top-level row 0 is the account group and child 0 is the
    // current user.
    List().topLevelItem(0)->child(0)->setSelected(true);
    Control<QPushButton>(Page::kRemoveButton)->click();
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(Count("SetReplicationPartners"), 1u);
    EXPECT_EQ(Count("Set"), setsBefore);
    EXPECT_TRUE(model_->GetReplicationPartners().empty());
}

// The configured id is altered so that it matches no certificate. The page then shows <not found>
// for the three facts but still prints the id, disables View, and shows the help link rather than
// a warning.
TEST_F(ServerReplicationPageTest, AConfiguredCertificateThatIsGoneReadsNotFound) {
    const RemoteReplicationCertificate certificate = MakeCertificate("old.example.com");
    model_->SetHalyxServiceSettings({.certificateAuthentication = true, .certificateId = HashOf(certificate)});
    std::vector<std::uint8_t> missing = HashOf(certificate);
    // XOR with 0xFF flips every bit of the first byte, so the id is bound to differ from the real
    // hash.
    missing[0] ^= 0xFF;
    model_->SetHalyxServiceSettings({.certificateId = missing});
    Page page(*model_, sheet_);
    Open(page);
    const QString description = Control<QPlainTextEdit>(Page::kCertificateDescription)->toPlainText();
    EXPECT_TRUE(description.startsWith(" Issued To:\t <not found>\n Issued By:\t <not found>\n Expires On:\t <not found>"))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromStdString(CertificateIdText(missing))));
    EXPECT_FALSE(Control(Page::kViewButton)->isEnabled());
    EXPECT_TRUE(Control(Page::kHelpLink)->isVisibleTo(host_.get()));
    EXPECT_FALSE(Control(Page::kExpiryWarning)->isVisibleTo(host_.get()));
}

TEST_F(ServerReplicationPageTest, ACertificateNearItsEndShowsTheWarningInPlaceOfTheHelpLink) {
    // With this validity the warning reads 10 days. The warning takes the place of the help link.
    const RemoteReplicationCertificate certificate = MakeCertificate("soon.example.com", 10.5);
    model_->SetHalyxServiceSettings({.certificateAuthentication = true, .certificateId = HashOf(certificate)});
    Page page(*model_, sheet_);
    Open(page);
    auto* warning = Control<platform::LinkControl>(Page::kExpiryWarning);
    EXPECT_TRUE(warning->isVisibleTo(host_.get()));
    EXPECT_FALSE(Control(Page::kHelpLink)->isVisibleTo(host_.get()));
    EXPECT_TRUE(warning->LinkText().starts_with("Replication certificate expires in 10 days.")) << warning->LinkText();
    KeepScreenshot(*host_, "server_replication_page_expiring.png");

    // Clicking the box switches certificate authentication off, which hides the warning.
    ClickBox();
    EXPECT_FALSE(warning->isVisibleTo(host_.get())) << "no warning while certificate-based authentication is off";
}

} // namespace
} // namespace replication_test
