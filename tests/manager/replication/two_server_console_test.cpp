// Replication set up from the consoles alone, across two real servers on this machine: each
// server is a provider daemon of its own (tests/support/replication_pair.h), and each console a
// model that reaches its server as a remote computer through a stand-in for ssh. Everything the
// administrator does goes through the windows; the fixture only sets up the servers themselves
// (ports, web server certificates, the slave's certificate in the master's trust folder) and
// carries an exported seed from one server to the other.

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/client/ui/console_failure_reporter.h"
#include "manager/replication/add_schannel_replicator_dlg.h"
#include "manager/replication/create_wizard_windows.h"
#include "manager/replication/auth_method_choice.h"
#include "manager/replication/master_connection_details_dlg.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replication_cert_wizard.h"
#include "manager/replication/replication_certificate_facts.h"
#include "manager/replication/replication_page.h"
#include "manager/replication/replication_seed_export_pages.h"
#include "manager/replication/replication_seed_export_wizard.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "manager/replication/select_certificate_dlg.h"
#include "manager/replication/server_replication_page.h"
#include "manager/replication/slave_auth_options_dlg.h"
#include "manager/replication/slave_delegation_page.h"
#include "manager/replication/slave_replication_page.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_slave_pages.h"
#include "manager/repository/import_source_pages.h"
#include "manager/repository/import_wizard.h"
#include "manager/repository/import_wizard_interface.h"
#include "manager/repository/repository_wizard.h"
#include "manager/resources/resources.h"
#include "manager/server/server_property_sheet.h"
#include "platform/base/presenter.h"
#include "platform/base/string_table.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_control.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/property_sheet.h"
#include "tests/support/qt_wait.h"
#include "tests/support/replication_pair.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace replication_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReplicationPair;
using testing_support::ReplicationServer;
using testing_support::WaitUntil;

// Sets up replication end to end between the two servers of a ReplicationPair, with one console
// CModel per server; every step an administrator takes is a press on the real sheets, dialogs and
// wizards. SetUpTestSuite creates the pair once, points TESSARO_SSH at the script the pair writes
// and builds the master's repositories; an exception is kept in setUpFailure_ for SetUp to report.
// Modal windows are answered in queue order by modal_, whose Then lambdas often queue the answers
// for the windows they open themselves. Each test first calls LetTheSlaveIn, which authorises the
// slave only once per run through the static slaveLetIn_.
constexpr const char* kMasterRepository = "origin";
// Number of revisions loaded into "origin". The create wizard must report this total, its progress
// bar takes it as maximum, and the seed test checks one revision file for each of them.
constexpr int kMasterRevisions = 30;
// The replication certificate the master's administrator makes with the console.
constexpr const char* kConsoleCertificate = "master-replica";
// The status line text the slave summary page must reach; the create test waits up to 60 seconds
// for it.
constexpr const char* kComplete = "Initial synchronization is now complete.";

// Reason numbers given to AdviceText; each result is compared with the content of the task dialog
// that was presented.
constexpr std::uint32_t kMasterUnreachable = 2;
constexpr std::uint32_t kRepositoryNotReplicated = 3;
constexpr std::uint32_t kAnotherRepository = 5;
constexpr std::uint32_t kCertificateNotListed = 9;

// A dump of `revisions` revisions, each adding a file, for `svnadmin load`.
void WriteDump(const fs::path& file, int revisions) {
    std::ofstream out(file, std::ios::binary);
    out << "SVN-fs-dump-format-version: 2\n\n";
    for (int revision = 1; revision <= revisions; ++revision) {
        const std::string log = "Revision " + std::to_string(revision) + ".";
        // The log property block. For revision 3 the log is "Revision 3.", which is 11 bytes, so
        // the block reads K 7, svn:log, V 11, the log, PROPS-END. Its size is written as both
        // Prop-content-length and Content-length, since a revision record has no text.
        const std::string props = "K 7\nsvn:log\nV " + std::to_string(log.size()) + "\n" + log + "\nPROPS-END\n";
        out << "Revision-number: " << revision << "\nProp-content-length: " << props.size()
            << "\nContent-length: " << props.size() << "\n\n"
            << props << "\n";
        // Each file holds 256 copies of one letter, 'a' + revision % 26, so revision 1 is all 'b'
        // and revision 26 all 'a'. Prop-content-length 10 is the length of "PROPS-END\n", hence
        // Content-length is the text size plus 10.
        const std::string text(256, static_cast<char>('a' + revision % 26));
        out << "Node-path: file-" << revision << ".txt\nNode-kind: file\nNode-action: add\n"
            << "Prop-content-length: 10\nText-content-length: " << text.size()
            << "\nContent-length: " << text.size() + 10 << "\n\nPROPS-END\n"
            << text << "\n\n";
    }
}

// Looks the id up on the wizard's current page only, so the control must belong to the page shown
// at that moment.
template <class T = QWidget>
T* Find(const platform::Wizard& wizard, int id) {
    return wizard.CurrentPage()->Control<T>(id);
}
int PageId(const platform::Wizard& wizard) { return wizard.CurrentPage()->Id(); }
void Next(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Next); }

// Shows `window`, writes its picture to the artifacts folder as `file` and hides it again.
void KeepScreenshot(QWidget& window, const std::string& file) {
    window.show();
    // A few rounds of event processing let the shown window lay out and paint before grab. A
    // failed save adds a non-fatal failure that names the path.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    fs::create_directories(ARTIFACTS_DIR);
    const QString path = QString::fromStdString((fs::path(ARTIFACTS_DIR) / file).string());
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    window.hide();
}

// The restart action of the server sheet, done through the model as the service window does.
bool RestartThroughTheModel(CModel& model, const std::vector<ServerService>& services, QWidget*) {
    for (ServerService service : services) {
        model.StopService(service);
        model.StartService(service);
    }
    return true;
}

class TwoServerConsoles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        manager_resources::EnsureStringsRegistered();
        consoleRoot_ = new testing_support::TempRoot();
        // A failure here is kept in setUpFailure_ rather than thrown out of the suite set-up.
        // SetUp then fails each test with this message when pair_ was never created.
        try {
            pair_ = new ReplicationPair(ReplicationPair::MasterSettings::PortOnly);
            ssh_ = new testing_support::ScopedEnv("TESSARO_SSH", pair_->WriteSshStandIn().string());
            MakeMasterRepositories();
        } catch (const std::exception& failure) {
            setUpFailure_ = failure.what();
        }
    }
    static void TearDownTestSuite() {
        // The commit loop is deleted first, before the pair it was built with; the pointers are
        // nulled so nothing is deleted twice.
        delete commits_;
        commits_ = nullptr;
        delete ssh_;
        delete pair_;
        delete consoleRoot_;
        ssh_ = nullptr;
        pair_ = nullptr;
        consoleRoot_ = nullptr;
    }

    // The master "origin" with a history (replication not enabled yet: the console does that),
    // "other" replicated to the slave server, and "closed" replicated to another server only.
    static void MakeMasterRepositories() {
        ReplicationServer& master = pair_->Master();
        // The repository is built on the host under the master's root drive_c folder, and the
        // import below names the same folder by the Windows path C:\sources\origin.
        const fs::path source = master.Root() / "drive_c" / "sources" / kMasterRepository;
        fs::create_directories(source.parent_path());
        const fs::path dump = pair_->Folder() / "origin.dump";
        WriteDump(dump, kMasterRevisions);
        const auto load = testing_support::RunShell("svnadmin create " + testing_support::ShellQuote(source.string()) +
                                                    " && svnadmin load -q " + testing_support::ShellQuote(source.string()) +
                                                    " < " + testing_support::ShellQuote(dump.string()));
        // A failed create or load stops the suite set-up, with the shell's output in the message.
        if (load.status != 0) throw std::runtime_error("svnadmin load failed: " + load.text);
        // Imports the loaded folder as "origin" through the repository activity; replication for
        // it is left for the console to enable.
        platform::wmi::Object in = master.In("Tessaro_Repository", "ImportHalyxMaster");
        in.Put("Name", platform::wmi::Value::String(kMasterRepository));
        in.Put("ImportPath", platform::wmi::Value::String(std::string("C:\\sources\\") + kMasterRepository));
        master.CallRepositoryActivity("ImportHalyxMaster", in);
        // "other" lists the slave's name and "closed" only a name that is not the slave. The
        // refused-connection cases and the follower slave rely on both.
        master.CreateMaster("other", {ReplicationPair::kSlaveName});
        master.CreateMaster("closed", {"someone-else"});
    }

    void SetUp() override {
        // GTEST_FAIL returns from SetUp, so the consoles are never connected when the pair is
        // missing.
        if (!pair_) GTEST_FAIL() << "the two servers could not be set up: " << setUpFailure_;
        InstallConsoleFailureReporter();
        // Every test gets two fresh console models; only the servers and the static suite state
        // carry over between tests.
        master_ = Console(ReplicationPair::kMasterName);
        slave_ = Console(ReplicationPair::kSlaveName);
    }
    void TearDown() override {
        // The failure reporter is cleared first, before the models are released.
        platform::SetFailureReporter(nullptr);
        master_.reset();
        slave_.reset();
    }

    static std::unique_ptr<CModel> Console(const char* server) {
        auto model = std::make_unique<CModel>();
        model->Connect(server, false);
        return model;
    }

    ReplicationServer& Master() { return pair_->Master(); }
    ReplicationServer& Slave() { return pair_->Slave(); }

    /// The master's administrator lets the slave server in, once for the whole suite: on the
    /// server's Replication tab certificate-based authentication, a new self-signed replication
    /// certificate from the chooser and the slave's certificate name; on the Replication tab of
    /// "origin" replication for that name.
    void LetTheSlaveIn() {
        // The flag is set only after both steps pass, so a fatal failure in one test lets the next
        // test try again.
        if (slaveLetIn_) return;
        AuthoriseOnTheServer();
        ASSERT_FALSE(HasFatalFailure());
        AuthoriseOnTheRepository();
        ASSERT_FALSE(HasFatalFailure());
        slaveLetIn_ = true;
    }

    void AuthoriseOnTheServer() {
        using Page = CServerReplicationPage;
        CServerPropertySheet sheet(*master_, RestartThroughTheModel);
        sheet.SetFirstPage(CServerPropertySheet::kReplicationPage);
        sheet.PrepareModal();
        QWidget* page = sheet.PageWindow(CServerPropertySheet::kReplicationPage);
        ASSERT_NE(page, nullptr);
        // The pair leaves certificate authentication off, so this click is what turns it on for
        // the master.
        auto* box = platform::FindControl<QCheckBox>(page, Page::kCertificateAuthenticationBox);
        ASSERT_FALSE(box->isChecked()) << "the pair leaves it to the console";
        box->click();

        // "Selec&t certificate..." -> "&More actions" -> "&New self-signed certificate".
        modal_.Then([this](QWidget& window) {
            auto& chooser = dynamic_cast<CSelectCertificateDlg&>(window);
            modal_.ThenAnswer(CSelectCertificateDlg::kNewSelfSignedCommand);
            modal_.Then([](QWidget& window) {
                auto& wizard = dynamic_cast<CReplicationCertWizard&>(window);
                Find<QLineEdit>(wizard, CReplicationCertCommonNamePage::kCommonNameEdit)->setText(kConsoleCertificate);
                Next(wizard);
                // Two Next presses pass the common name page and the page after it, which must
                // bring the summary page.
                Next(wizard);
                EXPECT_EQ(PageId(wizard), replication_cert_wizard::kSummaryPage);
                wizard.Press(platform::SheetButton::Finish);
                return wizard.result();
            });
            chooser.Control<QPushButton>(CSelectCertificateDlg::kMoreActionsButton)->click();
            // After the wizard the chooser lists the new certificate first, then the one named
            // after the master server.
            EXPECT_EQ(chooser.RowNames(), (std::vector<std::string>{kConsoleCertificate, ReplicationPair::kMasterName}));
            KeepScreenshot(chooser, "two_servers_master_certificate_chooser.png");
            chooser.PressButton(platform::IDOK);
            return chooser.result();
        });
        platform::FindControl<QPushButton>(page, Page::kSelectButton)->click();
        const QString description = platform::FindControl<QPlainTextEdit>(page, Page::kCertificateDescription)->toPlainText();
        // The description field shows the chosen certificate with its Issued To line, so the
        // selection reached the page.
        EXPECT_TRUE(description.contains(QString("Issued To:\t ") + kConsoleCertificate)) << description.toStdString();

        // The Add menu button first asks for a command, answered with the certificate command, and
        // then opens the add replicator dialog queued next.
        modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
            dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo)->setEditText(ReplicationPair::kSlaveName);
            KeepScreenshot(dialog, "two_servers_add_replicator.png");
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        platform::FindControl<CMenuButton>(page, Page::kAddButton)->click();
        EXPECT_EQ(platform::FindControl<CReplicatorsListCtrl>(page, Page::kPartnerList)->CommonNames(),
                  std::vector<std::string>{ReplicationPair::kSlaveName});
        KeepScreenshot(sheet, "two_servers_master_server_replication.png");

        // OK must close the sheet with IDOK; if it does not, the last presented error is printed.
        ASSERT_TRUE(sheet.PressButton(platform::IDOK));
        ASSERT_EQ(sheet.result(), platform::IDOK) << (presenter_.count() ? presenter_.last().text : "");
        // Every queued answer was used, so every window the script expected did open.
        EXPECT_EQ(modal_.pending(), 0u);
    }

    void AuthoriseOnTheRepository() {
        CReplicationPage page(*master_, kMasterRepository);
        platform::PropertySheet sheet;
        sheet.AddPage(page);
        sheet.PrepareModal();
        auto* enable = page.Control<QCheckBox>(CReplicationPage::kEnableCheck);
        ASSERT_FALSE(enable->isChecked());
        // Enabling replication on "origin" is what the slave's create wizard later needs from the
        // master.
        enable->click();
        modal_.ThenAnswer(replicator_commands::kAddCertificateCommand);
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CAddSchannelReplicatorDlg&>(window);
            auto* names = dialog.Control<QComboBox>(CAddSchannelReplicatorDlg::kNameCombo);
            // The combo suggests exactly the replicators set on the server a moment before, so
            // index 0 is the slave's name.
            EXPECT_EQ(names->count(), 1) << "the server's replicators are suggested";
            names->setCurrentIndex(0);
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        page.AddButton()->click();
        EXPECT_EQ(page.List()->CommonNames(), std::vector<std::string>{ReplicationPair::kSlaveName});
        KeepScreenshot(sheet, "two_servers_master_repository_replication.png");
        ASSERT_TRUE(sheet.PressButton(platform::IDOK));
        ASSERT_EQ(sheet.result(), platform::IDOK) << (presenter_.count() ? presenter_.last().text : "");
    }

    /// The create wizard of the slave's console, run with `script` as the user.
    int RunCreateWizard(const std::function<void(CRepositoryWizard&)>& script) {
        // The wizard takes the slave server's own certificate settings; a missing certificate id
        // is passed as an empty byte vector.
        const RemoteHalyxServiceSettings settings = slave_->GetHalyxServiceSettings();
        CRepositoryWizard wizard(*slave_, slave_->GetServerSettings(), nullptr,
                                 {settings.certificateAuthentication, settings.certificateId.value_or(std::vector<std::uint8_t>{}),
                                  settings.certificateReplicators},
                                 CreateWizardWindows());
        // The script runs inside the wizard's modal loop as the first queued answer, and the
        // wizard's result becomes the value DoModal returns.
        modal_.Then([&](QWidget&) {
            script(wizard);
            return wizard.result();
        });
        return wizard.DoModal(nullptr);
    }

    /// From the type page to the master connection page, certificate-based authentication chosen.
    void ToConnectionPage(CRepositoryWizard& wizard, const char* picture = nullptr) {
        // Pictures are named by the prefix and the current page id, taken on the type page and the
        // role page.
        auto shot = [&] {
            if (picture) KeepScreenshot(wizard, std::string(picture) + std::to_string(PageId(wizard)) + ".png");
        };
        shot();
        Find<QAbstractButton>(wizard, CRepositoryTypePage::kHalyxRadio)->click();
        Next(wizard);
        shot();
        Find<QAbstractButton>(wizard, CHalyxRolePage::kSlaveRadio)->click();
        Next(wizard);
        ASSERT_EQ(PageId(wizard), create_wizard::kSlaveSettingsPage);
        // The auth options dialog opened by the link is answered with the certificate method; a
        // refused OK returns 0 instead.
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CSlaveAuthOptionsDlg&>(window);
            dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->click();
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        Find<platform::LinkControl>(wizard, CSlaveSettingsPage::kAuthenticationLink)->ActivateFirstLink();
        // The link text shows the chosen method, so the dialog's answer reached the settings page.
        EXPECT_EQ(Find<platform::LinkControl>(wizard, CSlaveSettingsPage::kAuthenticationLink)->LinkText(),
                  "Authentication method: <a>Replication Certificate</a>");
    }
    static void TypeMaster(CRepositoryWizard& wizard, const std::string& server, const std::string& repository) {
        // Puts both values in place without pressing Next, so each case can fill the same page
        // again.
        Find<QComboBox>(wizard, CSlaveSettingsPage::kServerCombo)->setEditText(QString::fromStdString(server));
        Find<QLineEdit>(wizard, CSlaveSettingsPage::kRepositoryEdit)->setText(QString::fromStdString(repository));
    }

    /// The slave repository's tabs in a sheet as the repository's properties show them.
    struct SlaveTabs {
        // Delegation is page 0 and Replication page 1, and SetStartPage(1) opens Replication
        // first. The sheet is declared last, so it is destroyed before the pages it holds.
        SlaveTabs(CModel& model, const std::string& name) : replication(model, name) {
            sheet.AddPage(delegation);
            sheet.AddPage(replication);
            sheet.SetStartPage(1);
            sheet.PrepareModal();
        }
        std::string Field(int id) const { return replication.Control<QLineEdit>(id)->text().toStdString(); }
        CSlaveDelegationPage delegation;
        CSlaveReplicationPage replication;
        platform::PropertySheet sheet;
    };

    /// Commits one revision on the master's "origin" (from one working copy for the suite); its
    /// number.
    std::uint64_t CommitOnTheMaster(const std::string& message) {
        // The working copy is made on the first commit and then shared through the static commits_
        // by every later test in the run.
        if (!commits_) {
            commits_ = new testing_support::CommitLoop(*pair_, Master().RepositoryUrl(kMasterRepository),
                                                       pair_->Folder() / "origin-wc");
        }
        // Returns the number of the revision just committed, for WaitForSynchronised to wait on.
        return commits_->Commit(message);
    }

    static testing_support::TempRoot* consoleRoot_;
    static ReplicationPair* pair_;
    static testing_support::ScopedEnv* ssh_;
    static std::string setUpFailure_;
    static bool slaveLetIn_;
    static testing_support::CommitLoop* commits_;

    platform::RecordingPresenter presenter_;
    platform::ModalInterceptor modal_;
    std::unique_ptr<CModel> master_;
    std::unique_ptr<CModel> slave_;
};

testing_support::TempRoot* TwoServerConsoles::consoleRoot_ = nullptr;
ReplicationPair* TwoServerConsoles::pair_ = nullptr;
testing_support::ScopedEnv* TwoServerConsoles::ssh_ = nullptr;
std::string TwoServerConsoles::setUpFailure_;
// Nothing resets this flag within a run, so authorisation done by one test holds for all that
// follow.
bool TwoServerConsoles::slaveLetIn_ = false;
testing_support::CommitLoop* TwoServerConsoles::commits_ = nullptr;

TEST_F(TwoServerConsoles, TheMastersConsoleLetsTheSlaveServerReplicate) {
    LetTheSlaveIn();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");

    // The settings are read back through the master's model, not from the windows, to show that
    // pressing OK stored them on the server.
    const RemoteHalyxServiceSettings server = master_->GetHalyxServiceSettings();
    EXPECT_TRUE(server.certificateAuthentication);
    EXPECT_EQ(server.certificateReplicators, std::vector<std::string>{ReplicationPair::kSlaveName});
    ASSERT_TRUE(server.certificateId.has_value());
    const auto certificate = master_->GetCertificate(*server.certificateId, false);
    ASSERT_TRUE(certificate.has_value());
    EXPECT_EQ(ReadCertificateFacts(*certificate).issuedTo, kConsoleCertificate);
    // The repository settings must be enabled, with an empty second member and the slave's name as
    // the only replicator.
    EXPECT_EQ(master_->GetReplicationSettings(kMasterRepository),
              (RemoteReplicationSettings{true, {}, {ReplicationPair::kSlaveName}}));

    // What the tabs show when they are opened again.
    CServerPropertySheet sheet(*master_, RestartThroughTheModel);
    sheet.SetFirstPage(CServerPropertySheet::kReplicationPage);
    sheet.PrepareModal();
    QWidget* page = sheet.PageWindow(CServerPropertySheet::kReplicationPage);
    EXPECT_TRUE(platform::FindControl<QCheckBox>(page, CServerReplicationPage::kCertificateAuthenticationBox)->isChecked());
    EXPECT_TRUE(platform::FindControl<QPlainTextEdit>(page, CServerReplicationPage::kCertificateDescription)
                    ->toPlainText()
                    .contains(kConsoleCertificate));
}

TEST_F(TwoServerConsoles, TheSlavesConsoleCreatesASlaveThatFollowsItsMaster) {
    LetTheSlaveIn();
    ASSERT_FALSE(HasFatalFailure());
    // The address the slave's console types for the master; the created repository must store it
    // unchanged.
    const std::string masterAddress = Master().ReplicationAddress();
    RunCreateWizard([&](CRepositoryWizard& wizard) {
        ToConnectionPage(wizard, "two_servers_create_slave_");
        TypeMaster(wizard, masterAddress, kMasterRepository);
        KeepScreenshot(wizard, "two_servers_create_slave_252.png");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), create_wizard::kSlaveNamePage) << (presenter_.count() ? presenter_.last().text : "");
        // Leaving the connection page made the wizard ask the master, which reports all 30 loaded
        // revisions.
        EXPECT_EQ(wizard.GetMasterTotalRevisions(), static_cast<std::uint32_t>(kMasterRevisions));
        // On the name page, the Next button reads Create.
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        // The slave takes the same name as its master repository, which later lookups on the slave
        // use.
        Find<QLineEdit>(wizard, CSlaveNamePage::kNameEdit)->setText(kMasterRepository);
        KeepScreenshot(wizard, "two_servers_create_slave_253.png");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), create_wizard::kSlaveSummaryPage) << (presenter_.count() ? presenter_.last().text : "");

        const auto* status = Find<QLabel>(wizard, CSlaveSummaryPage::kStatusLine);
        const auto* bar = Find<QProgressBar>(wizard, CSlaveSummaryPage::kProgressBar);
        EXPECT_EQ(bar->maximum(), kMasterRevisions);
        EXPECT_TRUE(status->text().startsWith("Initial synchronization is in progress")) << status->text().toStdString();
        KeepScreenshot(wizard, "two_servers_create_slave_281_synchronising.png");
        // Synchronisation runs in the background, so the status line is polled for up to 60
        // seconds; on timeout the slave's replication log is printed.
        EXPECT_TRUE(WaitUntil([&] { return status->text() == kComplete; }, 60s))
            << status->text().toStdString() << "\n" << Slave().ReplicationLog();
        EXPECT_EQ(bar->value(), bar->maximum());
        KeepScreenshot(wizard, "two_servers_create_slave_281_complete.png");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");
    const RemoteRepositoryInfo created = slave_->GetRepository(kMasterRepository);
    // Type 2 is what the slave record carries for a created slave, as in the scripted record of
    // the page test.
    EXPECT_EQ(created.type, 2);
    EXPECT_EQ(created.masterServer, masterAddress);

    // A commit on the master reaches the slave.
    const std::uint64_t revision = CommitOnTheMaster("After the slave was made.");
    // A commit made after creation must reach the slave within 30 seconds, so the slave keeps
    // following its master.
    EXPECT_TRUE(Slave().WaitForSynchronised(kMasterRepository, revision, 30s)) << Slave().ReplicationLog();

    // The slave's tabs, and a change of its connection (the same master by another name) applied
    // with ChangeMasterTo.
    SlaveTabs tabs(*slave_, kMasterRepository);
    EXPECT_EQ(tabs.Field(CSlaveReplicationPage::kServerField), masterAddress);
    EXPECT_EQ(tabs.Field(CSlaveReplicationPage::kRepositoryField), kMasterRepository);
    EXPECT_EQ(tabs.Field(CSlaveReplicationPage::kMethodField), "Replication Certificate");
    EXPECT_EQ(tabs.Field(CSlaveReplicationPage::kMutualField), "Disabled");
    KeepScreenshot(tabs.sheet, "two_servers_slave_replication.png");
    // Switching to page 0 and back takes the Delegation picture and leaves Replication current for
    // the clicks that follow.
    tabs.sheet.SetCurrentPage(0);
    KeepScreenshot(tabs.sheet, "two_servers_slave_delegation.png");
    tabs.sheet.SetCurrentPage(1);

    // The same master under another host name: localhost and the master's replication port.
    const std::string renamed = "localhost:" + std::to_string(Master().ReplicationPort());
    modal_.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<CMasterConnectionDetailsDlg&>(window);
        EXPECT_TRUE(dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->isChecked());
        // The leading space checks that the server name is trimmed before it is shown and stored.
        dialog.Control<QLineEdit>(CMasterConnectionDetailsDlg::kServerEdit)->setText(QString::fromStdString(" " + renamed));
        KeepScreenshot(dialog, "two_servers_master_connection_details.png");
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    tabs.replication.Control<QPushButton>(CSlaveReplicationPage::kChangeButton)->click();
    EXPECT_EQ(tabs.Field(CSlaveReplicationPage::kServerField), renamed);
    ASSERT_TRUE(tabs.sheet.PressButton(platform::IDOK));
    EXPECT_EQ(tabs.sheet.result(), platform::IDOK) << (presenter_.count() ? presenter_.last().text : "");
    // OK applied the change through the slave's model, so the stored master server now has the new
    // name.
    EXPECT_EQ(slave_->GetRepository(kMasterRepository).masterServer, renamed);

    const std::uint64_t after = CommitOnTheMaster("After the connection was changed.");
    // A commit after the change must still replicate, so the new name reaches the same master.
    EXPECT_TRUE(Slave().WaitForSynchronised(kMasterRepository, after, 30s)) << Slave().ReplicationLog();
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(TwoServerConsoles, ASeedExportedOnTheMasterBecomesASlaveThatFetchesOnlyNewerRevisions) {
    LetTheSlaveIn();
    ASSERT_FALSE(HasFatalFailure());
    // The export destination C:\seeds must exist on the master, so it is made under the master's
    // drive_c.
    fs::create_directories(Master().Root() / "drive_c" / "seeds");
    {
        CReplicationSeedExportWizard wizard(*master_, kMasterRepository);
        modal_.Then([&](QWidget&) {
            Find<QLineEdit>(wizard, CReplicationSeedExportDestinationPage::kFolderEdit)->setText("C:\\seeds");
            Find<QLineEdit>(wizard, CReplicationSeedExportDestinationPage::kNameEdit)->setText("seeded");
            KeepScreenshot(wizard, "two_servers_seed_export_275.png");
            // The export's progress dialog is queued before Next opens it. Its answer waits until
            // the dialog sets a nonzero result of its own, and returns that result.
            modal_.Then([](QWidget& window) {
                auto& progress = dynamic_cast<QDialog&>(window);
                EXPECT_TRUE(WaitUntil([&] { return progress.result() != 0; })) << "the export did not end";
                return progress.result();
            });
            Next(wizard);
            EXPECT_EQ(PageId(wizard), seed_export_wizard::kSummaryPage) << (presenter_.count() ? presenter_.last().text : "");
            KeepScreenshot(wizard, "two_servers_seed_export_276.png");
            wizard.Press(platform::SheetButton::Finish);
            return wizard.result();
        });
        wizard.DoModal(nullptr);
    }

    // The administrator carries the seed to the slave server.
    const fs::path carried = Slave().Root() / "drive_c" / "seeds" / "seeded";
    fs::create_directories(carried.parent_path());
    // cp -a keeps file times and attributes while copying the exported seed from the master's root
    // to the slave's.
    const auto copy = testing_support::RunShell(
        "cp -a " + testing_support::ShellQuote((Master().Root() / "drive_c" / "seeds" / "seeded").string()) + " " +
        testing_support::ShellQuote(carried.string()));
    ASSERT_EQ(copy.status, 0) << copy.text;

    {
        CRepositoryImportWizard wizard(*slave_);
        modal_.Then([&](QWidget&) {
            Next(wizard);
            Find<QLineEdit>(wizard, CImportSourcePageBase::kPathEdit)->setText("C:\\seeds\\seeded");
            Next(wizard);
            // If the seed is refused, the wizard does not reach the name page; returning 0 ends
            // the wizard there instead of pressing on.
            if (PageId(wizard) != import_wizard::kNamePage) {
                ADD_FAILURE() << "the seed was refused: " << (presenter_.count() ? presenter_.last().text : "");
                return 0;
            }
            // As with the export, the import's progress dialog is answered only once it has ended
            // by itself.
            modal_.Then([](QWidget& window) {
                auto& progress = dynamic_cast<QDialog&>(window);
                EXPECT_TRUE(WaitUntil([&] { return progress.result() != 0; })) << "the import did not end";
                return progress.result();
            });
            Next(wizard);
            EXPECT_EQ(PageId(wizard), import_wizard::kSummaryPage) << (presenter_.count() ? presenter_.last().text : "");
            KeepScreenshot(wizard, "two_servers_seed_import_summary.png");
            wizard.Press(platform::SheetButton::Finish);
            return wizard.result();
        });
        wizard.DoModal(nullptr);
    }
    const RemoteRepositoryInfo imported = slave_->GetRepository("seeded");
    EXPECT_EQ(imported.type, 2);
    // The imported seed is a slave of "origin", although the slave repository is named "seeded".
    EXPECT_EQ(imported.masterRepository, std::string(kMasterRepository));

    // Each revision file in revs/0 is timestamped before the new commit. All 30 must be untouched
    // after it replicates, showing that only the newer revision was fetched.
    const fs::path revisions = Slave().RepositoryFolder("seeded") / "db" / "revs" / "0";
    std::map<int, fs::file_time_type> seeded;
    for (int revision = 1; revision <= kMasterRevisions; ++revision) {
        seeded[revision] = fs::last_write_time(revisions / std::to_string(revision));
    }
    const std::uint64_t revision = CommitOnTheMaster("After the seed.");
    EXPECT_TRUE(Slave().WaitForSynchronised("seeded", revision, 30s)) << Slave().ReplicationLog();
    for (int r = 1; r <= kMasterRevisions; ++r) {
        EXPECT_EQ(fs::last_write_time(revisions / std::to_string(r)), seeded[r]) << "revision " << r << " came again";
    }
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(TwoServerConsoles, RefusedConnectionsGiveTheirAdviceAndKeepTheWindowOpen) {
    LetTheSlaveIn();
    ASSERT_FALSE(HasFatalFailure());
    const std::string master = Master().ReplicationAddress();
    const struct {
        const char* what;
        std::string server;
        const char* repository;
        std::uint32_t reason;
    } cases[] = {
        {"an unknown master", "no-such-host.invalid", kMasterRepository, kMasterUnreachable},
        {"a master repository replicated to another server only", master, "closed", kRepositoryNotReplicated},
        {"no such master repository", master, "missing", kRepositoryNotReplicated},
    };
    // The slave's repository names before the attempts; none of the refused attempts may add one.
    const std::vector<std::string> before = Slave().RepositoryNames();
    RunCreateWizard([&](CRepositoryWizard& wizard) {
        ToConnectionPage(wizard);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The presenter is cleared for each case, so exactly one task dialog must come from
            // each Next, and the wizard must stay on the settings page.
            presenter_.clear();
            TypeMaster(wizard, c.server, c.repository);
            Next(wizard);
            EXPECT_EQ(PageId(wizard), create_wizard::kSlaveSettingsPage);
            ASSERT_EQ(presenter_.count(), 1u);
            EXPECT_EQ(presenter_.last().taskDialog.content, AdviceText(c.reason)) << presenter_.last().text;
        }

        // The slave server presents a replication certificate the master does not list.
        Slave().UseCertificate(Slave().CreateCertificate("stranger-test"));
        presenter_.clear();
        TypeMaster(wizard, master, kMasterRepository);
        Next(wizard);
        Slave().EnableReplication({ReplicationPair::kMasterName});  // its own certificate again
        EXPECT_EQ(PageId(wizard), create_wizard::kSlaveSettingsPage);
        ASSERT_EQ(presenter_.count(), 1u);
        EXPECT_EQ(presenter_.last().taskDialog.content, AdviceText(kCertificateNotListed)) << presenter_.last().text;

        // With mutual authentication the slave server checks the master's certificate, which it
        // does not trust: the certificate requirements are explained.
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CSlaveAuthOptionsDlg&>(window);
            dialog.Control<QAbstractButton>(CAuthMethodChoice::kMutualCheck)->click();
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        });
        // The link reopens the auth options dialog, answered above with mutual authentication
        // switched on while the certificate method stays chosen.
        Find<platform::LinkControl>(wizard, CSlaveSettingsPage::kAuthenticationLink)->ActivateFirstLink();
        presenter_.clear();
        Next(wizard);
        EXPECT_EQ(PageId(wizard), create_wizard::kSlaveSettingsPage);
        ASSERT_EQ(presenter_.count(), 1u);
        // The main instruction must be entry 230 of the string table, and the server's own message
        // must fill the expanded information.
        EXPECT_EQ(presenter_.last().taskDialog.mainInstruction, platform::LoadString(230)) << presenter_.last().text;
        EXPECT_FALSE(presenter_.last().taskDialog.expandedInformation.empty()) << "the server's message";
    });
    EXPECT_EQ(Slave().RepositoryNames(), before);

    // A slave re-pointed to a master repository of another identity: its Replication tab refuses
    // the apply and the slave keeps its master.
    Slave().CreateSlave("follower", master, "other");
    SlaveTabs tabs(*slave_, "follower");
    modal_.Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CMasterConnectionDetailsDlg&>(window);
        // Only the repository name is changed; the server and the method are confirmed as shown.
        dialog.Control<QLineEdit>(CMasterConnectionDetailsDlg::kRepositoryEdit)->setText(kMasterRepository);
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    tabs.replication.Control<QPushButton>(CSlaveReplicationPage::kChangeButton)->click();
    presenter_.clear();
    ASSERT_TRUE(tabs.sheet.PressButton(platform::IDOK));
    // PressButton reports that OK was pressed, while result 0 shows that the refused apply kept
    // the sheet open.
    EXPECT_EQ(tabs.sheet.result(), 0) << "the sheet stays open";
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(presenter_.last().taskDialog.content, AdviceText(kAnotherRepository)) << presenter_.last().text;
    // The slave still follows "other", so the refused apply left its master unchanged.
    EXPECT_EQ(slave_->GetRepository("follower").masterRepository, std::string("other"));
    // No modal window opened without a queued answer during the test.
    EXPECT_EQ(modal_.unexpected(), 0u);
}

} // namespace
} // namespace replication_test
