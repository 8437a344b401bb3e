// The replication partners of a new master in the create repository wizard, over the real
// provider: a certificate common name is asked for with the replication dialog (once per name,
// whatever its letter case) and authorized on creation; with certificate-based authentication
// off on this server the wizard says why none can be added.

#include "manager/replication/add_schannel_replicator_dlg.h"
#include "manager/replication/create_wizard_windows.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_master_pages.h"
#include "manager/repository/repository_wizard.h"
#include "tests/manager/replication/replication_fixture.h"

#include <QComboBox>
#include <QListWidget>

namespace replication_test {
namespace {

using namespace create_wizard;
using Partners = CAdjustReplicationSettings;

class CreateMasterPartnersTest : public ReplicationTest {
protected:
    /// From the type page to the replication partners of a new empty master `name`.
    static void ToPartners(platform::Wizard& wizard, const char* name) {
        Click(wizard, CRepositoryTypePage::kHalyxRadio);
        Next(wizard);
        Next(wizard);
        Edit(wizard, CNamePage::kNameEdit)->setText(name);
        Next(wizard);
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kReplicationPage);
    }
    /// Chooses the certificate entry of "A&dd..." and answers the dialog with `commonName`.
    void AddCertificate(platform::Wizard& wizard, const char* commonName) {
        modal_.ThenAnswer(Partners::kAddCertificateCommand).Then([commonName](QWidget& window) {
            auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
            dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->setEditText(commonName);
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        Click(wizard, Partners::kAddButton);
    }
    static std::vector<std::string> Rows(const platform::Wizard& wizard) {
        std::vector<std::string> rows;
        auto* list = wizard.CurrentPage()->Control<QListWidget>(Partners::kPartnerList);
        for (int row = 0; row < list->count(); ++row) rows.push_back(list->item(row)->text().toStdString());
        return rows;
    }
};

TEST_F(CreateMasterPartnersTest, CertificateNamesAreAskedForListedOnceAndAuthorized) {
    CRepositoryWizard wizard(*model_, model_->GetServerSettings(), nullptr,
                             CreateWizardReplicationSettings{true, {}, {"slave-2.example"}}, CreateWizardWindows());
    Run(wizard, [&] {
        ToPartners(wizard, "master");
        AddCertificate(wizard, " Slave-1.example ");
        AddCertificate(wizard, "slave-1.EXAMPLE");
        EXPECT_EQ(Rows(wizard), std::vector<std::string>{"Slave-1.example (Replication Certificate)"});
        Picture(wizard, "create_wizard_partners");
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kSummaryPage);
    });
    EXPECT_EQ(model_->GetReplicationSettings("master").certificateReplicators,
              std::vector<std::string>{"Slave-1.example"});
    EXPECT_NE(wizard.GetSummaryText().find("Authorized replicators:\r\n- Slave-1.example (Replication Certificate)\r\n"),
              std::string::npos)
        << wizard.GetSummaryText();
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(CreateMasterPartnersTest, WithCertificatesOffOnThisServerNoneCanBeAdded) {
    CRepositoryWizard wizard(*model_, model_->GetServerSettings(), nullptr, CreateWizardReplicationSettings{},
                             CreateWizardWindows());
    Run(wizard, [&] {
        ToPartners(wizard, "master");
        modal_.ThenAnswer(Partners::kAddCertificateCommand);
        Click(wizard, Partners::kAddButton);
        EXPECT_EQ(Rows(wizard), std::vector<std::string>{});
    });
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(presenter_.last().taskDialog.mainInstruction, "Cannot add a certificate-based replicator");
    EXPECT_EQ(model_->ListRepositoryNames(), std::vector<std::string>{}) << "the wizard was left before creating";
}

} // namespace
} // namespace replication_test
