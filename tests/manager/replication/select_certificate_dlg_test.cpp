/*
 * Drives the certificate chooser over the real provider. It checks rows built from certificates
 * made in the store, sorting by clicked column headers while the selection is kept, and the
 * empty-store path that creates a self-signed certificate through the wizard and selects it. Each
 * test calls PrepareModal before looking at the list. DoModal runs only once an OK press is
 * queued, because otherwise the modal loop would not return.
 */
#include "manager/replication/replication_cert_wizard.h"
#include "manager/replication/select_certificate_dlg.h"
#include "tests/manager/replication/replication_fixture.h"

#include <QHeaderView>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace replication_test {
namespace {

using Dlg = CSelectCertificateDlg;

class SelectCertificateDlgTest : public ReplicationTest {
protected:
    std::unique_ptr<Dlg> MakeChooser() {
        auto chooser = std::make_unique<Dlg>(QStringLiteral("Replication Certificate Selection"),
                                             QStringLiteral("Select a replication certificate for this server:"),
                                             *model_);
        return chooser;
    }
    static QTreeWidget* List(const Dlg& chooser) { return chooser.Control<QTreeWidget>(Dlg::kCertificateList); }
    static bool OkEnabled(const Dlg& chooser) { return chooser.Control<QPushButton>(platform::IDOK)->isEnabled(); }
};

// Certificates are made out of name order, each with a different second argument, so sorting by
// expiration gives another order: alpha, gamma, Beta.
TEST_F(SelectCertificateDlgTest, SortsByTheClickedColumnAndPreselectsTheCurrentCertificate) {
    MakeCertificate("gamma", 50);
    const RemoteReplicationCertificate beta = MakeCertificate("Beta", 100);
    MakeCertificate("alpha", 10);
    auto chooser = MakeChooser();
    // The current certificate is named by its hash before PrepareModal, so the filled list opens
    // with that row selected.
    chooser->SetSelectedCertificate(HashOf(beta));
    chooser->PrepareModal();

    // Texts compare ordinally: upper case first.
    EXPECT_EQ(chooser->RowNames(), (std::vector<std::string>{"Beta", "alpha", "gamma"}));
    ASSERT_EQ(List(*chooser)->selectedItems().size(), 1);
    EXPECT_EQ(List(*chooser)->selectedItems().front()->text(Dlg::kIssuedTo), "Beta");
    EXPECT_EQ(List(*chooser)->topLevelItem(0)->text(Dlg::kPurposes), "Server Authentication, Client Authentication");
    EXPECT_TRUE(OkEnabled(*chooser));
    KeepScreenshot(*chooser, "select_certificate_dlg.png");

    // Emitting the header's sectionClicked signal triggers the sort a mouse click would. The list
    // starts sorted by this column ascending, so this click reverses it.
    List(*chooser)->header()->sectionClicked(Dlg::kIssuedTo);
    EXPECT_EQ(chooser->RowNames(), (std::vector<std::string>{"gamma", "alpha", "Beta"})) << "the same column reverses";
    EXPECT_EQ(List(*chooser)->selectedItems().front()->text(Dlg::kIssuedTo), "Beta") << "the selection stays";
    // A newly clicked column sorts ascending first; clicking it again reverses the order.
    List(*chooser)->header()->sectionClicked(Dlg::kExpiration);
    EXPECT_EQ(chooser->RowNames(), (std::vector<std::string>{"alpha", "gamma", "Beta"})) << "by end of validity";
    List(*chooser)->header()->sectionClicked(Dlg::kExpiration);
    EXPECT_EQ(chooser->RowNames(), (std::vector<std::string>{"Beta", "gamma", "alpha"}));
    EXPECT_EQ(List(*chooser)->selectedItems().front()->text(Dlg::kIssuedTo), "Beta") << "the selection stays";

    // The queued handler presses OK from inside the modal loop, so DoModal returns IDOK and the
    // chosen certificate can be read afterwards.
    modal_.Then([&](QWidget&) {
        chooser->PressButton(platform::IDOK);
        return chooser->result();
    });
    ASSERT_EQ(chooser->DoModal(), platform::IDOK);
    EXPECT_EQ(chooser->GetSelectedCertificate()->id, beta.id);
}

// With an empty store OK stays disabled, and the More actions menu offers to create a certificate.
TEST_F(SelectCertificateDlgTest, AnEmptyStoreOffersANewSelfSignedCertificate) {
    auto chooser = MakeChooser();
    chooser->PrepareModal();
    EXPECT_EQ(List(*chooser)->topLevelItemCount(), 0);
    EXPECT_FALSE(OkEnabled(*chooser));
    KeepScreenshot(*chooser, "select_certificate_dlg_empty.png");

    // "&More actions" -> "&New self-signed certificate" -> the wizard makes one, which is selected.
    modal_.ThenAnswer(Dlg::kNewSelfSignedCommand);
    // The wizard is driven as a user would drive it: a common name, two Next presses and Finish.
    // The new certificate is then listed and selected in the chooser.
    modal_.Then([&](QWidget& window) {
        auto& wizard = dynamic_cast<CReplicationCertWizard&>(window);
        wizard.CurrentPage()->Control<QLineEdit>(CReplicationCertCommonNamePage::kCommonNameEdit)->setText("made.here");
        Next(wizard);
        Next(wizard);
        wizard.Press(platform::SheetButton::Finish);
        return wizard.result();
    });
    chooser->Control<QPushButton>(Dlg::kMoreActionsButton)->click();
    // The text is streamed only when a message exists, so last() is never read on an empty
    // recorder.
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");
    EXPECT_EQ(chooser->RowNames(), std::vector<std::string>{"made.here"});
    ASSERT_EQ(List(*chooser)->selectedItems().size(), 1);
    EXPECT_TRUE(OkEnabled(*chooser));
}

} // namespace
} // namespace replication_test
