/*
 * Drives the repository creation wizard end to end over the real provider, with the WizardTest
 * fixture. Each test builds a CRepositoryWizard with MakeWizard and runs it with Run. Inside the
 * script it presses Next and Back and fills controls, while modal_ queues answers for the windows
 * that pages open, in the order they open. presenter_ records the messages that pages show, and
 * halyxStarts_ records each HALYX service start the wizard asks for. After the wizard closes, each
 * test checks what the model now holds (repository type, top-level folders, permissions,
 * replication settings, revisions) and the summary text.
 */
#include "manager/accounts/account_pickers.h"
#include "manager/accounts/add_permission_dlg.h"
#include "manager/accounts/security_page.h"
#include "manager/client/ui/console_failure_reporter.h"
#include "manager/client/user_settings.h"
#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_master_pages.h"
#include "manager/repository/create_slave_pages.h"
#include "manager/repository/initial_permissions.h"
#include "manager/repository/repository_wizard.h"
#include "platform/base/string_table.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/property_sheet.h"
#include "provider/services/start_modes.h"
#include "tests/manager/repository/create_wizard_fixture.h"
#include "tests/support/loopback.h"

#include <QComboBox>
#include <QTreeWidget>

using namespace create_wizard;
using namespace wizard_test;
using Perm = CAdjustPermissionsPage;

namespace {

const RemotePermissionLocation kGlobal{"", "/"};

class CreateWizardTest : public WizardTest {
protected:
    /// A wizard over the server's current settings whose HALYX start is recorded.
    std::unique_ptr<CRepositoryWizard> MakeWizard() {
        // The callback passed here is what the wizard calls to start HALYX. It records whether the
        // owner widget was the role page, so tests can check both where the start came from and
        // how many starts there were.
        return std::make_unique<CRepositoryWizard>(*model_, model_->GetServerSettings(),
                                                   [this](QWidget* owner) {
            halyxStarts_.push_back(dynamic_cast<CHalyxRolePage*>(owner) != nullptr);
        });
    }
    std::string Url(const std::string& name) { return model_->ComposeRepositoryUrl(name); }
    /// Answers "Customize Permissions": adds `user` with Read Only and presses OK; keeps a
    /// picture when `picture` is given.
    platform::ModalHandler CustomizeWith(const char* user, const char* picture = nullptr) {
        // The handler answers the Customize Permissions sheet. It must queue the add-permission
        // answer on modal_ before clicking Add, because Add opens that dialog modally from inside
        // this handler.
        return [this, user, picture](QWidget& window) {
            auto& sheet = dynamic_cast<platform::PropertySheet&>(window);
            EXPECT_EQ(sheet.windowTitle(), "Customize Permissions");
            // The check accepts an Apply Now button that is either absent or hidden.
            EXPECT_TRUE(sheet.Button(platform::ID_APPLY_NOW) == nullptr ||
                        sheet.Button(platform::ID_APPLY_NOW)->isHidden());
            auto& page = dynamic_cast<CSecurityPage&>(*sheet.CurrentPage());
            modal_.Then(accounts_test::ChooseRows<CAddPermissionDlg>({user}));
            page.Control<QAbstractButton>(CSecurityPage::kAddButton)->click();
            page.Control<QAbstractButton>(CSecurityPage::kReadOnlyRadio)->click();
            if (picture) KeepScreenshot(sheet, picture);
            // Pressing OK ends the sheet, and its result goes back as the modal answer, so the
            // permissions page sees the sheet accepted.
            sheet.Press(platform::SheetButton::OK);
            return sheet.result();
        };
    }

    /// One entry per start of the HALYX service: whether the role page owned it.
    std::vector<bool> halyxStarts_;
};

// Names are sorted, so comparisons do not depend on the order GetChildren returns.
std::vector<std::string> ChildNames(CModel& model, const std::string& repository) {
    std::vector<std::string> names;
    for (const RemoteRepositoryEntry& entry : model.GetChildren(repository, "/")) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CreateWizardTest, FsfsSingleProjectRepositoryWithEveryoneReadWrite) {
    auto wizard = MakeWizard();
    const int result = Run(*wizard, [&] {
        EXPECT_EQ(PageId(*wizard), kTypePage);
        EXPECT_EQ(wizard->windowTitle(), "Create New Repository");
        // Back is disabled on the first page.
        EXPECT_FALSE(wizard->Button(platform::ID_WIZBACK)->isEnabled());
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kNamePage);
        // Next stays disabled until the name field has text.
        EXPECT_FALSE(wizard->Button(platform::ID_WIZNEXT)->isEnabled()) << "no name yet";
        Edit(*wizard, CNamePage::kNameEdit)->setText("proj");
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kStructurePage);
        Click(*wizard, CStructurePage::kSingleProjectRadio);
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSvnPermissionsPage);
        EXPECT_EQ(Text(*wizard, Perm::kFirstRadio).toStdString(), platform::LoadString(165));
        EXPECT_TRUE(wizard->CurrentPage()->Control<QAbstractButton>(Perm::kEveryoneRadio)->isChecked());
        // On the page that creates the repository, Next reads "Cr&eate". Going Back restores
        // "&Next >".
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        Picture(*wizard, "create_wizard");
        Back(*wizard);
        EXPECT_EQ(PageId(*wizard), kStructurePage);
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZNEXT), "&Next >") << "the normal text is back after Back";
        // Creation happens only when leaving the permissions page forward, so Back from it must
        // leave no repository.
        EXPECT_FALSE(model_->RepositoryExists("proj")) << "nothing is created before the creating page is left";
        Next(*wizard);
        // Two presses: structure page to permissions page, then leaving the permissions page
        // creates the repository and shows the summary.
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSummaryPage);
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZFINISH), "&Finish");
        // Once on the summary, Finish reads "&Finish" and the Cancel button reads "Close".
        EXPECT_EQ(wizard->ButtonText(platform::IDCANCEL), "Close");
        Picture(*wizard, "create_wizard");
        wizard->Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(model_->GetRepository("proj").type, 0);
    EXPECT_EQ(ChildNames(*model_, "proj"), (std::vector<std::string>{"branches", "tags", "trunk"}));
    // Everyone with read/write is what results when the permissions page is left unchanged.
    EXPECT_EQ(model_->GetPermissions({"proj", "/"}, 0), std::vector<RemoteAccessRule>{EveryoneReadWrite()});
    // Summary sections are separated by CRLF pairs, and each permission is one "- name (level)"
    // line.
    EXPECT_EQ(wizard->GetSummaryText(), "Repository type: FSFS\r\n\r\nRepository name: proj\r\n\r\nRepository URL: " +
                                            Url("proj") +
                                            "\r\n\r\nConfigured repository permissions:\r\n- Everyone (Read / Write)\r\n");
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(CreateWizardTest, NameChecks) {
    // Created up front, so the "taken" case gets the duplicate-name message.
    model_->CreateRepository("taken", false);
    const std::string invalid = platform::LoadString(115);
    const struct {
        const char* name;
        std::string message; // empty: accepted
    } cases[] = {
        {"svn-repo_1.x", ""},
        {"Ünïcode9", ""},
        {".repo", invalid},
        {"repo.", invalid},
        {" repo", invalid},
        {"repo ", invalid},
        {"my repo", invalid},
        {"a/b", invalid},
        {"taken", "A repository named 'taken' already exists. Please pick another name."},
    };
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Next(*wizard);
        // Each case starts on the name page. Accepted names move on to the structure page and are
        // followed by Back, while refused ones stay, so every case edits the same field.
        for (const auto& c : cases) {
            // Cleared per case, so Messages() and count() refer to this attempt only.
            presenter_.clear();
            Edit(*wizard, CNamePage::kNameEdit)->setText(QString::fromUtf8(c.name));
            Next(*wizard);
            if (c.message.empty()) {
                EXPECT_EQ(PageId(*wizard), kStructurePage) << c.name;
                EXPECT_EQ(presenter_.count(), 0u) << c.name;
                Back(*wizard);
            } else {
                EXPECT_EQ(PageId(*wizard), kNamePage) << c.name;
                EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
                // The icon is checked only when something was recorded, masking the flags down to
                // their icon bits.
                if (presenter_.count() > 0) {
                    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
                }
            }
        }
    });
}

TEST_F(CreateWizardTest, CustomPermissionsComeFromTheSecurityPage) {
    model_->CreateUser("alice", "Secret#9");
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Next(*wizard);
        Edit(*wizard, CNamePage::kNameEdit)->setText("custom");
        Next(*wizard);
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSvnPermissionsPage);
        // Queued before the click, because the Custom button opens the Customize Permissions sheet
        // modally.
        modal_.Then(CustomizeWith("alice", "create_wizard_customize_permissions.png"));
        Click(*wizard, Perm::kCustomButton);
        // After the sheet returns OK, the custom radio is the checked choice.
        EXPECT_TRUE(wizard->CurrentPage()->Control<QAbstractButton>(Perm::kCustomRadio)->isChecked());
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSummaryPage);
    });
    const std::vector<RemoteAccessRule> expected{{{RemoteAccountKind::User, "alice"}, RemoteAccessLevel::ReadOnly}};
    EXPECT_EQ(model_->GetPermissions({"custom", "/"}, 0), expected);
    EXPECT_NE(wizard->GetSummaryText().find("permissions:\r\n- alice (Read Only)\r\n"), std::string::npos);
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(CreateWizardTest, AFailedStepKeepsThePageAndATryAgainGoesOnFromIt) {
    model_->CreateUser("carl", "Secret#9");
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Next(*wizard);
        Edit(*wizard, CNamePage::kNameEdit)->setText("retried");
        Next(*wizard);
        Next(*wizard);
        modal_.Then(CustomizeWith("carl"));
        Click(*wizard, Perm::kCustomButton);
        // Deleting carl after the sheet leaves a rule that names a missing user, so the
        // permissions step fails on the next Next.
        model_->DeleteUser("carl");
        Next(*wizard);
        // On failure the wizard stays on the permissions page and shows one message.
        EXPECT_EQ(PageId(*wizard), kSvnPermissionsPage) << "the rules name a user that is gone";
        EXPECT_EQ(presenter_.count(), 1u);
        // The repository itself already exists, but IsCreated() stays false, so the next attempt
        // only retries the failed step.
        EXPECT_TRUE(model_->RepositoryExists("retried"));
        EXPECT_FALSE(wizard->IsCreated());
        presenter_.clear();
        model_->CreateUser("carl", "Secret#9");
        // With carl back, the retry applies the rule to the existing repository. Empty Messages()
        // shows that no duplicate-name refusal came from creating it again.
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSummaryPage);
        EXPECT_EQ(Messages(), std::vector<std::string>{}) << "the repository is not created twice";
    });
    const std::vector<RemoteAccessRule> expected{{{RemoteAccountKind::User, "carl"}, RemoteAccessLevel::ReadOnly}};
    EXPECT_EQ(model_->GetPermissions({"retried", "/"}, 0), expected);
}

TEST_F(CreateWizardTest, WindowsAuthenticationOffersTheConsoleUser) {
    // With these authentication options the wizard shows the Windows permissions page in place of
    // the Subversion one.
    model_->SetAuthenticationOptions(true, true, false, false);
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Next(*wizard);
        Edit(*wizard, CNamePage::kNameEdit)->setText("win");
        Next(*wizard);
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kWinPermissionsPage);
        EXPECT_EQ(Text(*wizard, Perm::kFirstRadio).toStdString(), platform::LoadString(164));
        EXPECT_EQ(Text(*wizard, Perm::kCurrentUserRadio).toStdString(),
                  "Explicit Read / &Write access for the current user (" + CurrentUserAccountName() + ")");
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSummaryPage);
    });
    // Leaving this page unchanged gives the current user read/write.
    EXPECT_EQ(model_->GetPermissions({"win", "/"}, 0), std::vector<RemoteAccessRule>{CurrentUserReadWrite()});
    EXPECT_NE(wizard->GetSummaryText().find("- " + CurrentUserAccountName() + " (Read / Write)\r\n"), std::string::npos)
        << wizard->GetSummaryText();
}

TEST_F(CreateWizardTest, HalyxServiceCheck) {
    // Each case holds the answer to the service question, the page expected afterwards, the start
    // mode the service must end with, and how many starts the wizard must request.
    const struct {
        int answer;
        int page;
        std::uint32_t startMode;
        std::size_t starts;
    } cases[] = {
        {platform::IDCANCEL, kRolePage, kStartModeDisabled, 0},
        {platform::IDNO, kNamePage, kStartModeDisabled, 0},
        {platform::IDYES, kNamePage, kStartModeAutomatic, 1},
    };
    for (const auto& c : cases) {
        // The service is reset to disabled before each case, so the question is asked every time.
        provider::WriteStartMode(provider::ServiceId::Halyx, kStartModeDisabled);
        presenter_.clear();
        halyxStarts_.clear();
        auto wizard = MakeWizard();
        Run(*wizard, [&] {
            Click(*wizard, CRepositoryTypePage::kHalyxRadio);
            Next(*wizard);
            ASSERT_EQ(PageId(*wizard), kRolePage);
            Picture(*wizard, "create_wizard");
            presenter_.Answer(c.answer);
            // Next on the role page asks the question, and the queued answer decides the outcome.
            // Cancel stays on the role page, while No and Yes move on to the name page, but only
            // Yes enables automatic start and starts the service once.
            Next(*wizard);
            EXPECT_EQ(PageId(*wizard), c.page) << c.answer;
            // Back from the name page is checked only when the wizard moved on, and it must return
            // to the role page.
            if (PageId(*wizard) == kNamePage) {
                Back(*wizard);
                EXPECT_EQ(PageId(*wizard), kRolePage);
            }
        });
        // Exactly one question per run, even after going Back to the role page.
        ASSERT_EQ(presenter_.count(), 1u) << c.answer;
        const platform::TaskDialogSpec question = presenter_.last().taskDialog;
        EXPECT_EQ(question.mainInstruction, "Enable the HALYX service");
        EXPECT_EQ(question.content, platform::LoadString(197));
        EXPECT_EQ(question.mainIcon, platform::DialogIcon::Information);
        EXPECT_EQ(question.commonButtons,
                  platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON | platform::TDCBF_CANCEL_BUTTON);
        EXPECT_EQ(model_->GetHalyxServiceState().startMode, c.startMode) << c.answer;
        // c.starts trues: {} for Cancel and No, {true} for Yes. Each entry must show that the role
        // page owned the start.
        EXPECT_EQ(halyxStarts_, std::vector<bool>(c.starts, true)) << "started over the role page";
    }
}

TEST_F(CreateWizardTest, SlaveWhoseMasterCannotBeReachedStaysOnTheConnectionPage) {
    InstallConsoleFailureReporter();
    // A free loopback port gives a master address where nothing answers.
    const std::string master = "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Click(*wizard, CRepositoryTypePage::kHalyxRadio);
        Next(*wizard);
        Click(*wizard, CHalyxRolePage::kSlaveRadio);
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSlaveSettingsPage);
        const auto* page = wizard->CurrentPage();
        EXPECT_FALSE(wizard->Button(platform::ID_WIZNEXT)->isEnabled()) << "no master named yet";
        // Both values carry padding spaces. Next is enabled only once both the server and the
        // repository fields are filled.
        page->Control<QComboBox>(CSlaveSettingsPage::kServerCombo)->setEditText(QString::fromStdString(" " + master));
        EXPECT_FALSE(wizard->Button(platform::ID_WIZNEXT)->isEnabled()) << "no master repository named yet";
        Edit(*wizard, CSlaveSettingsPage::kRepositoryEdit)->setText(" origin ");
        EXPECT_TRUE(wizard->Button(platform::ID_WIZNEXT)->isEnabled());
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        // The connection attempt fails, so the wizard stays on the settings page.
        EXPECT_EQ(PageId(*wizard), kSlaveSettingsPage);
        Back(*wizard);
        EXPECT_EQ(PageId(*wizard), kRolePage);
    });
    // This server has no Kerberos host keytab to replicate by Active Directory: the provider's refusal is shown.
    ASSERT_EQ(presenter_.count(), 1u);
    const auto shown = presenter_.last();
    // The plain text and every task dialog part are joined, so the check finds "host keytab" in
    // whichever part holds it.
    const std::string said = shown.text + shown.taskDialog.mainInstruction + "\n" + shown.taskDialog.content + "\n" +
                             shown.taskDialog.expandedInformation;
    EXPECT_NE(said.find("host keytab"), std::string::npos) << said;
    // The recent servers list stays empty because the master never answered.
    EXPECT_EQ(ListRecentHalyxServers(), std::vector<std::string>{}) << "only a master that answered is remembered";
    EXPECT_EQ(model_->ListRepositoryNames(), std::vector<std::string>{});
    // The reporter is set back to null, so it does not outlive this test.
    platform::SetFailureReporter(nullptr);
}

TEST_F(CreateWizardTest, EmptyHalyxMaster) {
    std::string partner;
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Click(*wizard, CRepositoryTypePage::kHalyxRadio);
        Next(*wizard);
        // Leaving the role page untouched leads on to the name page and gives a master.
        Next(*wizard);
        Edit(*wizard, CNamePage::kNameEdit)->setText("master");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kMasterStructurePage);
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kSvnPermissionsPage);
        // For a master the replication page is the one that creates, so the permissions page still
        // shows "&Next >".
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZNEXT), "&Next >") << "a master's permissions page does not create";
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kReplicationPage);
        EXPECT_EQ(wizard->ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        // Remove is disabled while the partner list is empty.
        EXPECT_FALSE(wizard->CurrentPage()->Control(CAdjustReplicationSettings::kRemoveButton)->isEnabled());
        Picture(*wizard, "create_wizard");
        // Add is answered with a command id. The certificate command only reports that the feature
        // is unavailable.
        modal_.ThenAnswer(CAdjustReplicationSettings::kAddCertificateCommand);
        Click(*wizard, CAdjustReplicationSettings::kAddButton);
        EXPECT_EQ(Messages(), std::vector<std::string>{"This feature is not available yet."})
            << "the wizard was given no replication windows";
        // The same account picked twice is listed once.
        for (int pick = 0; pick < 2; ++pick) {
            // Each pick queues the Active Directory command, then a picker handler that selects
            // the first result row and presses OK. It returns 0 if OK was not accepted.
            modal_.ThenAnswer(CAdjustReplicationSettings::kAddActiveDirectoryCommand).Then([&](QWidget& window) {
                auto& picker = dynamic_cast<CObjectPickerDlg&>(window);
                QTreeWidgetItem* row = picker.Control<QTreeWidget>(CObjectPickerDlg::kResultList)->topLevelItem(0);
                partner = row->text(0).toStdString();
                row->setSelected(true);
                return picker.PressButton(platform::IDOK) ? picker.result() : 0;
            });
            Click(*wizard, CAdjustReplicationSettings::kAddButton);
        }
        auto* partners = wizard->CurrentPage()->Control<QListWidget>(CAdjustReplicationSettings::kPartnerList);
        // Two picks of the same account give one selected entry, with Remove enabled.
        ASSERT_EQ(partners->count(), 1);
        EXPECT_EQ(partners->item(0)->text().toStdString(), partner + " (Active Directory)");
        EXPECT_TRUE(partners->item(0)->isSelected());
        EXPECT_TRUE(wizard->CurrentPage()->Control(CAdjustReplicationSettings::kRemoveButton)->isEnabled());
        Back(*wizard);
        EXPECT_EQ(PageId(*wizard), kSvnPermissionsPage);
        Next(*wizard);
        // From the permissions page, the first Next reaches the replication page, and the second
        // creates the master and shows the summary.
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSummaryPage);
    });
    const RemoteRepositoryInfo info = model_->GetRepository("master");
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(ChildNames(*model_, "master"), std::vector<std::string>{});
    const RemoteReplicationSettings replication = model_->GetReplicationSettings("master");
    EXPECT_TRUE(replication.enabled);
    ASSERT_EQ(replication.windowsReplicators.size(), 1u);
    // The replicator is stored as an identifier starting with "S-1-", not as the display name
    // shown in the list.
    EXPECT_EQ(replication.windowsReplicators[0].rfind("S-1-", 0), 0u) << "accounts are sent as identifiers";
    EXPECT_EQ(model_->GetPermissions({"master", "/"}, 0), std::vector<RemoteAccessRule>{EveryoneReadWrite()});
    EXPECT_EQ(wizard->GetSummaryText(),
              "Repository type: HALYX (master)\r\n\r\nRepository name: master\r\n\r\nRepository URL: " + Url("master") +
                  "\r\n\r\nConfigured repository permissions:\r\n- Everyone (Read / Write)\r\n\r\n"
                  "Authorized replicators:\r\n- " + partner + " (Active Directory)\r\n");
}

TEST_F(CreateWizardTest, HalyxMasterImportedFromAnFsfsRepository) {
    MakeRepository("C:\\sources\\standalone", 2);
    model_->CreateHalyxMaster("other", false);
    // Data path of another HALYX master. Importing from it must be refused.
    const std::string otherMaster = model_->GetRepository("other").path.value_or("");
    // A folder that exists with a subfolder but is not a repository, so opening it for import
    // fails.
    std::filesystem::create_directories(LocalPath("C:\\sources\\plain\\x"));
    const struct {
        std::string path;
        std::string message; // prefix
    } refusals[] = {
        {"sources\\standalone", platform::LoadString(168)},
        {"C:", platform::LoadString(168)},
        {"\\\\server", platform::LoadString(168)},
        {"C:\\sources\\plain", "Failed to open the repository to be imported: "},
        {otherMaster, platform::LoadString(170)},
    };
    auto wizard = MakeWizard();
    Run(*wizard, [&] {
        Click(*wizard, CRepositoryTypePage::kHalyxRadio);
        Next(*wizard);
        Next(*wizard);
        Edit(*wizard, CNamePage::kNameEdit)->setText("copied");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kMasterStructurePage);
        QLineEdit* path = Edit(*wizard, CMasterStructurePage::kPathEdit);
        EXPECT_TRUE(wizard->CurrentPage()->Control(CMasterStructurePage::kBrowseButton)->isEnabled());
        for (const auto& refusal : refusals) {
            presenter_.clear();
            path->setText(QString::fromStdString(refusal.path));
            // QLineEdit::setText does not emit textEdited, so the signal is sent by hand. The page
            // reacts to it by checking the import radio.
            emit path->textEdited(path->text());
            EXPECT_TRUE(wizard->CurrentPage()->Control<QAbstractButton>(CMasterStructurePage::kImportRadio)->isChecked());
            Next(*wizard);
            EXPECT_EQ(PageId(*wizard), kMasterStructurePage) << refusal.path;
            ASSERT_EQ(presenter_.count(), 1u) << refusal.path;
            // rfind(prefix, 0) == 0 means the message begins with the expected prefix.
            EXPECT_EQ(presenter_.last().text.rfind(refusal.message, 0), 0u) << presenter_.last().text;
        }
        // Valid path. No textEdited is sent here, because the import radio is already checked from
        // the refusals.
        path->setText("C:\\sources\\standalone");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kImportOptionsPage);
        Picture(*wizard, "create_wizard");
        Next(*wizard);
        ASSERT_EQ(PageId(*wizard), kReplicationPage);
        Back(*wizard);
        // Back from replication after an import returns to the import options, not to the
        // structure page.
        EXPECT_EQ(PageId(*wizard), kImportOptionsPage) << "an import goes back to its options";
        Next(*wizard);
        // Queued before the creating Next, because the import shows a progress dialog.
        // WaitForProgress answers it once the server call ends.
        modal_.Then(WaitForProgress());
        Next(*wizard);
        EXPECT_EQ(PageId(*wizard), kSummaryPage);
    });
    const RemoteRepositoryInfo info = model_->GetRepository("copied");
    EXPECT_EQ(info.type, 1);
    // The two revisions made by MakeRepository carry over into the imported master.
    EXPECT_EQ(info.totalRevisions, 2);
    EXPECT_TRUE(model_->GetReplicationSettings("copied").enabled);
    EXPECT_EQ(wizard->GetSummaryText(),
              "Repository type: HALYX (master)\r\n\r\nRepository name: copied\r\n\r\nRepository URL: " + Url("copied") +
                  "\r\n\r\nRepository data imported from:\r\nC:\\sources\\standalone\r\n\r\n"
                  "Authorized replicators:\r\n- No replicators\r\n");
    EXPECT_EQ(modal_.unexpected(), 0u);
}

} // namespace
