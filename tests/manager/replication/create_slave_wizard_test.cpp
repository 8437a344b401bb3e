// The slave path of the create repository wizard over the scripted provider, which stands in for
// a master that answers: the tested master is remembered and leads to the name page, the slave is
// created with what the pages collected, and the summary page follows the slave's revision count
// to the master's.

#include "manager/client/ui/console_failure_reporter.h"
#include "manager/client/user_settings.h"
#include "manager/replication/create_wizard_windows.h"
#include "manager/replication/slave_auth_options_dlg.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_slave_pages.h"
#include "manager/repository/repository_wizard.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_control.h"
#include "tests/manager/replication/scripted_replication_fixture.h"
#include "tests/support/qt_wait.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

namespace replication_test {
namespace {

using namespace create_wizard;
using Summary = CSlaveSummaryPage;

// Provider path of the slave "copy". SetSlaveRevisions writes it, and erasing it makes reading the
// slave fail.
constexpr const char* kSlavePath = "Tessaro_Repository.Name=\"copy\"";
// Expected summary-page lines: the finished status, the closing line once done, and the closing
// line while still synchronizing.
constexpr const char* kComplete = "Initial synchronization is now complete.";
constexpr const char* kReady = "The new slave HALYX repository is ready to use. Click Finish to close the wizard.";
constexpr const char* kInBackground =
    "The synchronization will continue in background if you click Finish and close the wizard.";

// The constructor puts a running replication service that accepts certificates and a web service
// into the scripted provider. It also scripts the connection test to report masterRevisions and
// the create call to write the slave with 0 revisions.
class CreateSlaveWizardTest : public ScriptedReplicationTest {
protected:
    CreateSlaveWizardTest() {
        // A running HALYX service that accepts certificate-based replication.
        scripted.provider.instances.insert_or_assign(
            kHalyxServicePath, MakeInstance("Tessaro_HalyxService",
                                            {{"Name", Value::String("halyxsvc")},
                                             {"EnableSchannel", Value::Boolean(true)},
                                             {"ServiceState", Value::UInt32(kServiceRunning)},
                                             {"StartMode", Value::UInt32(kStartModeAutomatic)}}));
        scripted.provider.instances.insert_or_assign("Tessaro_Service.Name=\"TessaroServer\"", WebServer());
        // masterRevisions is read when the script runs, so a test can change it after construction
        // and before the wizard tests the master.
        scripts["TestHalyxConnection"] = [this](Object& out, const std::optional<Object>&) {
            out.Put("TotalRevisions", Value::UInt32(masterRevisions));
        };
        // The created slave starts at 0 revisions, which is the count the summary page shows
        // first.
        scripts["CreateHalyxSlave"] = [this](Object&, const std::optional<Object>&) { SetSlaveRevisions(0); };
        InstallConsoleFailureReporter();
    }
    // Removes the reporter the constructor installed.
    ~CreateSlaveWizardTest() override { platform::SetFailureReporter(nullptr); }

    static Object WebServer() {
        return MakeInstance("Tessaro_Service", {{"Name", Value::String("TessaroServer")},
                                                {"ServerName", Value::String("slave.example")},
                                                {"UseSecureConnection", Value::Boolean(true)},
                                                {"SecurePort", Value::UInt32(443)},
                                                {"UnsecurePort", Value::UInt32(80)},
                                                {"RepositoriesURLPrefix", Value::String("/svn")},
                                                {"RepositoriesRoot", Value::String("C:\\Repositories")},
                                                {"UseCustomServerName", Value::Boolean(false)},
                                                {"IsDomainController", Value::Boolean(false)},
                                                {"AuthType", Value::UInt32(0)},
                                                {"UseUPNFormat", Value::Boolean(false)},
                                                {"ListenAllIPAddresses", Value::Boolean(true)},
                                                {"AuthWindowsBasic", Value::Boolean(false)},
                                                {"AuthWindowsIntegrated", Value::Boolean(false)},
                                                {"AccessLoggingEnabled", Value::Boolean(false)},
                                                {"OperationalLoggingEnabled", Value::Boolean(false)},
                                                {"AdjustRepositoriesRootPermissions", Value::Boolean(false)},
                                                {"RedirectFromLegacyWebInterface", Value::Boolean(false)},
                                                {"RedirectToHTTPS", Value::Boolean(false)},
                                                {"SvnCacheSize", Value::UInt32(128)},
                                                {"SSLCompatibilityLevel", Value::UInt32(0)},
                                                {"UseHTTPCompression", Value::Boolean(true)}});
    }

    /// The slave as the provider reports it; no count is a slave whose revisions cannot be read.
    void SetSlaveRevisions(std::optional<std::uint32_t> revisions) {
        // The slave's properties as the page reads them; TotalRevisions is added only when a count
        // is given.
        scripted_model::Values values{
            {"Name", Value::String("copy")},
            {"URL", Value::String("https://slave.example/svn/copy")},
            {"InheritedOnlyPermissions", Value::Boolean(true)},
            {"Type", Value::UInt32(2)},
            {"FormatNumber", Value::UInt32(8)},
            {"ShardSize", Value::UInt32(0)},
            {"LogAddressing", Value::Boolean(false)},
            {"ActiveAuthorizationSet", Value::UInt32(1)},
            {"MasterServer", Value::String("master.example")},
            {"MasterRepository", Value::String("origin")},
            {"HalyxAuthOptions", Value::EmbeddedObject(MakeInstance("Tessaro_HalyxWinNTAuthOptions"))}};
        // Leaving TotalRevisions out models a slave whose count cannot be read, which the summary
        // treats as an error.
        if (revisions) values.emplace_back("TotalRevisions", Value::UInt32(*revisions));
        scripted.provider.instances.insert_or_assign(kSlavePath, MakeInstance("Tessaro_Repository", values));
    }

    // A fresh wizard with replication enabled, so each case starts on the type page.
    std::unique_ptr<CRepositoryWizard> MakeWizard() {
        return std::make_unique<CRepositoryWizard>(model, RemoteServerSettings{}, nullptr,
                                                   CreateWizardReplicationSettings{true, {}, {}}, CreateWizardWindows());
    }

    // The script is queued as the answer to the wizard's own modal window and runs while the
    // wizard is shown. The wizard's result becomes DoModal's return value.
    int Run(platform::Wizard& wizard, const std::function<void()>& script) {
        modal.Then([&wizard, script](QWidget&) {
            script();
            return wizard.result();
        });
        return wizard.DoModal(nullptr);
    }

    static void Next(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Next); }
    static int PageId(const platform::Wizard& wizard) { return wizard.CurrentPage()->Id(); }
    template <class Control = QWidget>
    static Control* Find(const platform::Wizard& wizard, int id) {
        return wizard.CurrentPage()->Control<Control>(id);
    }

    /// From the type page to the slave settings page.
    static void ToSlaveSettings(platform::Wizard& wizard) {
        Find<QAbstractButton>(wizard, CRepositoryTypePage::kHalyxRadio)->click();
        Next(wizard);
        Find<QAbstractButton>(wizard, CHalyxRolePage::kSlaveRadio)->click();
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSlaveSettingsPage);
    }
    static void TypeMaster(platform::Wizard& wizard, const char* server, const char* repository) {
        Find<QComboBox>(wizard, CSlaveSettingsPage::kServerCombo)->setEditText(QString::fromUtf8(server));
        Find<QLineEdit>(wizard, CSlaveSettingsPage::kRepositoryEdit)->setText(QString::fromUtf8(repository));
    }
    /// From the type page to the slave summary, the master having `masterRevisions`.
    void ToSummary(platform::Wizard& wizard) {
        ToSlaveSettings(wizard);
        TypeMaster(wizard, "master.example", "origin");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSlaveNamePage);
        Find<QLineEdit>(wizard, CSlaveNamePage::kNameEdit)->setText("copy");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSlaveSummaryPage);
    }

    static std::string Line(const platform::Wizard& wizard, int id) {
        return Find<QLabel>(wizard, id)->text().toStdString();
    }
    // Visibility is checked relative to the current page, so a hidden line reads false even while
    // the wizard is shown.
    static bool Shown(const platform::Wizard& wizard, int id) {
        return Find(wizard, id)->isVisibleTo(wizard.CurrentPage());
    }

    // The master's revision count reported by the scripted connection test.
    std::uint32_t masterRevisions = 3;
    platform::ModalInterceptor modal;
};

TEST_F(CreateSlaveWizardTest, TestedMasterLeadsToTheNamePageAndTheSlaveIsCreatedWithIt) {
    // Added oldest first; the combo lists the newest first.
    AddRecentHalyxServer("older.example");
    AddRecentHalyxServer("old.example");
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        ToSlaveSettings(*wizard);
        auto* servers = Find<QComboBox>(*wizard, CSlaveSettingsPage::kServerCombo);
        ASSERT_EQ(servers->count(), 2);
        EXPECT_EQ(servers->itemText(0), "old.example") << "the newest first";
        auto* method = Find<platform::LinkControl>(*wizard, CSlaveSettingsPage::kAuthenticationLink);
        EXPECT_EQ(method->LinkText(), "Authentication method: <a>Active Directory</a>");

        // Queued before the link is activated. The dialog switches to the certificate method with
        // mutual authentication before OK.
        modal.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CSlaveAuthOptionsDlg&>(window);
            dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->click();
            dialog.Control<QAbstractButton>(CAuthMethodChoice::kMutualCheck)->click();
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        method->ActivateFirstLink();
        EXPECT_EQ(method->LinkText(), "Authentication method: <a>Replication Certificate</a>");

        // The padded server and repository names are trimmed before they reach the connection
        // test, as the LastIn checks show.
        TypeMaster(*wizard, "  master.example ", " origin\t");
        KeepScreenshot(*wizard, "create_wizard_252_certificate.png");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSlaveNamePage);
        EXPECT_EQ(LastIn("ServerName").GetString(), "master.example") << "names are trimmed before the test";
        EXPECT_EQ(LastIn("RepositoryName").GetString(), "origin");
        // After a successful test, that master becomes the combo's first entry.
        EXPECT_EQ(servers->currentText(), "master.example") << "the tested master is the first entry now";

        // On the name page, Next reads "Cr&eate" and is disabled before a name is typed.
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        EXPECT_FALSE(wizard->Button(platform::ID_WIZNEXT)->isEnabled());
        // "bad name" is refused and stays on the page; its message is the single one counted at
        // the end.
        Find<QLineEdit>(*wizard, CSlaveNamePage::kNameEdit)->setText("bad name");
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSlaveNamePage) << "the name rule holds for slaves";
        Find<QLineEdit>(*wizard, CSlaveNamePage::kNameEdit)->setText("copy");
        KeepScreenshot(*wizard, "create_wizard_253_slave.png");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSlaveSummaryPage);
        EXPECT_EQ(LastIn("Name").GetString(), "copy");
        EXPECT_EQ(LastIn("MasterServer").GetString(), "master.example");
        EXPECT_EQ(LastIn("MasterRepository").GetString(), "origin");
        // The certificate method is sent as an embedded options object of the certificate class
        // with MutualAuthentication set.
        const Object options = LastIn("AuthOptions").GetObject();
        EXPECT_EQ(options.ClassName(), "Tessaro_HalyxSchannelAuthOptions");
        EXPECT_TRUE(options.Get("MutualAuthentication").GetBoolean());
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZFINISH), "&Finish");
        EXPECT_EQ(wizard->ButtonText(platform::IDCANCEL), "Close");
        KeepScreenshot(*wizard, "create_wizard_281_synchronising.png");
    });
    // The stored recent list is oldest first, with the tested master appended last.
    EXPECT_EQ(ListRecentHalyxServers(), (std::vector<std::string>{"older.example", "old.example", "master.example"}));
    EXPECT_EQ(CallsOf("CreateHalyxSlave"), 1u);
    EXPECT_EQ(wizard->GetSummaryText(),
              "Repository type: HALYX (slave)\r\n\r\nRepository name: copy\r\n\r\nRepository URL: "
              "https://slave.example/svn/copy\r\n\r\nMaster repository connection details:\r\n"
              "  Master server: master.example\r\n  Master repository: origin\r\n"
              "  Authentication method: Replication Certificate\r\n  Mutual authentication: Enabled");
    EXPECT_EQ(presenter.count(), 1u) << "only the refused name: " << presenter.last().text;
    EXPECT_EQ(modal.unexpected(), 0u);
}

// Each case removes the slave, sets the master count and walks to the summary. A master of 0
// finishes at once with a full bar. Otherwise the page starts at "revision 0 out of N", with the
// bar's maximum at N. Each Poll rereads the slave: below the master it keeps polling and moves the
// bar, and at or above it (5 against 2) it completes. A missing count or a failed read stops
// polling, hides the status line and the bar, and shows the error line.
TEST_F(CreateSlaveWizardTest, SummaryFollowsTheSlavesRevisionsToTheMasters) {
    const std::string readFailure = "reading fails";
    struct Tick {
        std::optional<std::uint32_t> slave; // none: no count; kFail: the read fails
        std::string status;                 // empty: the status line is hidden
        bool polling;
    };
    // A marker in a tick's slave field meaning the slave instance is erased instead of written.
    constexpr std::uint32_t kFail = 0xFFFFFFFF;
    const struct {
        const char* what;
        std::uint32_t master;
        std::vector<Tick> ticks;
        std::string error;
    } cases[] = {
        {"an empty master", 0, {}, ""},
        {"catching up", 3,
         {{1, "Initial synchronization is in progress (revision 1 out of 3):", true},
          {1, "Initial synchronization is in progress (revision 1 out of 3):", true},
          {3, kComplete, false}},
         ""},
        {"already ahead", 2, {{5, kComplete, false}}, ""},
        {"no count", 2, {{std::nullopt, "", false}}, "Cannot get replication status of the new repository."},
        {"a failed read", 2, {{kFail, "", false}}, "Cannot get replication status of the new repository:\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        masterRevisions = c.master;
        // Removes any slave left by the previous case; the scripted create call writes it again at
        // 0 revisions.
        scripted.provider.instances.erase(kSlavePath);
        auto wizard = MakeWizard();
        Run(*wizard, [&] {
            ToSummary(*wizard);
            auto& page = dynamic_cast<Summary&>(*wizard->CurrentPage());
            const auto* bar = Find<QProgressBar>(*wizard, Summary::kProgressBar);
            if (c.master == 0) {
                EXPECT_FALSE(page.IsPolling());
                EXPECT_EQ(Line(*wizard, Summary::kStatusLine), kComplete);
                EXPECT_EQ(Line(*wizard, Summary::kClosingLine), kReady);
                EXPECT_EQ(bar->value(), bar->maximum());
                return;
            }
            EXPECT_TRUE(page.IsPolling());
            EXPECT_EQ(Line(*wizard, Summary::kStatusLine),
                      "Initial synchronization is in progress (revision 0 out of " + std::to_string(c.master) + "):");
            EXPECT_EQ(Line(*wizard, Summary::kClosingLine), kInBackground);
            EXPECT_EQ(bar->maximum(), static_cast<int>(c.master));
            for (const Tick& tick : c.ticks) {
                // Compares true only when the optional holds kFail; an empty optional falls
                // through to SetSlaveRevisions with no count.
                if (tick.slave == kFail) {
                    scripted.provider.instances.erase(kSlavePath);
                } else {
                    SetSlaveRevisions(tick.slave);
                }
                page.Poll();
                EXPECT_EQ(page.IsPolling(), tick.polling);
                EXPECT_EQ(Shown(*wizard, Summary::kStatusLine), !tick.status.empty());
                if (!tick.status.empty()) {
                    EXPECT_EQ(Line(*wizard, Summary::kStatusLine), tick.status);
                }
                if (tick.polling) {
                    // Only polling ticks hold a count, so dereferencing is limited to them.
                    EXPECT_EQ(bar->value(), static_cast<int>(*tick.slave));
                }
            }
            EXPECT_EQ(Shown(*wizard, Summary::kErrorLine), !c.error.empty());
            EXPECT_EQ(Shown(*wizard, Summary::kProgressBar), c.error.empty());
            if (c.error.empty()) {
                EXPECT_EQ(Line(*wizard, Summary::kClosingLine), kReady);
                EXPECT_EQ(bar->value(), bar->maximum()) << "the bar is full";
                KeepScreenshot(*wizard, "create_wizard_281_complete.png");
            } else {
                // The failed-read error begins with a colon and CRLF, followed by the failure
                // detail, so only its start is compared.
                EXPECT_TRUE(Line(*wizard, Summary::kErrorLine).starts_with(c.error)) << Line(*wizard, Summary::kErrorLine);
                EXPECT_FALSE(Shown(*wizard, Summary::kClosingLine));
            }
        });
    }
}

// Poll is never called here; the page's own timer must pick up revision 2 within five seconds. It
// then completes at 3, the master's count, and stops polling.
TEST_F(CreateSlaveWizardTest, TheTimerPollsUntilTheSlaveHasCaughtUp) {
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        ToSummary(*wizard);
        auto& page = dynamic_cast<Summary&>(*wizard->CurrentPage());
        SetSlaveRevisions(2);
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return Line(*wizard, Summary::kStatusLine).find("revision 2") != std::string::npos; },
            std::chrono::seconds(5)))
            << Line(*wizard, Summary::kStatusLine) << page.IsPolling() << Line(*wizard, Summary::kErrorLine);
        SetSlaveRevisions(3);
        EXPECT_TRUE(testing_support::WaitUntil([&] { return Line(*wizard, Summary::kStatusLine) == kComplete; }));
        EXPECT_FALSE(page.IsPolling());
    });
}

// The scripted connection test fails with reason 9 while mutual authentication is on. The wizard
// shows one task dialog explaining the master's certificate, stays on the settings page, remembers
// no master and creates no slave.
TEST_F(CreateSlaveWizardTest, FailedMutualAuthenticationExplainsTheMastersCertificateAndStays) {
    scripts["TestHalyxConnection"] = [](Object&, const std::optional<Object>&) { FailWithReason(9); };
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        ToSlaveSettings(*wizard);
        modal.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CSlaveAuthOptionsDlg&>(window);
            dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->click();
            dialog.Control<QAbstractButton>(CAuthMethodChoice::kMutualCheck)->click();
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        Find<platform::LinkControl>(*wizard, CSlaveSettingsPage::kAuthenticationLink)->ActivateFirstLink();
        TypeMaster(*wizard, "master.example", "origin");
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSlaveSettingsPage);
    });
    ASSERT_EQ(presenter.count(), 1u);
    const platform::TaskDialogSpec shown = presenter.last().taskDialog;
    EXPECT_EQ(shown.mainInstruction, "Cannot establish secure connection with the remote HALYX service");
    EXPECT_TRUE(shown.content.starts_with("The slave server could not establish a mutually authenticated connection"));
    EXPECT_EQ(shown.expandedInformation, "The master refused the connection.");
    EXPECT_EQ(ListRecentHalyxServers(), std::vector<std::string>{});
    EXPECT_EQ(CallsOf("CreateHalyxSlave"), 0u);
}

} // namespace
} // namespace replication_test
