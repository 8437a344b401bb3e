// The slave path of the create repository wizard over the real provider: a master that does not
// answer on its replication port is reported with the advice for that reason, the wizard stays on
// the connection page and the master is not remembered.

#include "manager/client/error_presentation.h"
#include "manager/client/ui/console_failure_reporter.h"
#include "manager/client/user_settings.h"
#include "manager/replication/create_wizard_windows.h"
#include "manager/replication/slave_auth_options_dlg.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_slave_pages.h"
#include "manager/repository/repository_wizard.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_control.h"
#include "tests/manager/replication/replication_fixture.h"
#include "tests/support/loopback.h"

#include <QComboBox>
#include <QRadioButton>

namespace replication_test {
namespace {

using namespace create_wizard;

// The reason passed to AdviceText for the advice the wizard must show.
constexpr std::uint32_t kMasterDoesNotAnswer = 2;

TEST_F(ReplicationTest, SlaveOfAMasterThatDoesNotAnswerStaysOnTheConnectionPageWithTheAdvice) {
    InstallConsoleFailureReporter();
    // Certificate-based replication needs this server's certificate.
    const RemoteReplicationCertificate certificate = MakeCertificate("slave.example");
    // Enables certificate authentication with the hash of the certificate just made, so choosing
    // the certificate method in the dialog has a certificate to use.
    model_->SetHalyxServiceSettings({.certificateAuthentication = true, .certificateId = HashOf(certificate)});
    // A loopback port picked as free, so the wizard's connection test to it gets no answer.
    const std::string master = "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());

    CRepositoryWizard wizard(*model_, model_->GetServerSettings(), nullptr, CreateWizardReplicationSettings{true, {}, {}},
                             CreateWizardWindows());
    Run(wizard, [&] {
        Click(wizard, CRepositoryTypePage::kHalyxRadio);
        Next(wizard);
        Click(wizard, CHalyxRolePage::kSlaveRadio);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSlaveSettingsPage);
        // The answer is queued before the link is activated, because activating it opens the
        // authentication dialog, which picks the certificate method.
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CSlaveAuthOptionsDlg&>(window);
            dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->click();
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        wizard.CurrentPage()->Control<platform::LinkControl>(CSlaveSettingsPage::kAuthenticationLink)->ActivateFirstLink();
        wizard.CurrentPage()->Control<QComboBox>(CSlaveSettingsPage::kServerCombo)->setEditText(QString::fromStdString(master));
        Edit(wizard, CSlaveSettingsPage::kRepositoryEdit)->setText("origin");
        Next(wizard);
        // The failed connection test keeps Next on the settings page.
        EXPECT_EQ(PageId(wizard), kSlaveSettingsPage);
    });
    // Exactly one error dialog, carrying the advice for this reason. The master is not added to
    // the recent list, and the slave is never created.
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec shown = presenter_.last().taskDialog;
    EXPECT_EQ(shown.content, AdviceText(kMasterDoesNotAnswer)) << presenter_.last().text;
    EXPECT_EQ(shown.mainIcon, platform::DialogIcon::Error);
    EXPECT_EQ(ListRecentHalyxServers(), std::vector<std::string>{});
    EXPECT_EQ(Count("CreateHalyxSlave"), 0u);
    EXPECT_EQ(modal_.unexpected(), 0u);
    // Removes the reporter that InstallConsoleFailureReporter set at the start.
    platform::SetFailureReporter(nullptr);
}

} // namespace
} // namespace replication_test
