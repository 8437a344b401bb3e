/*
 * Drives the backup and verification job wizards through their steps, checking each step's
 * controls, validation and button texts, and then the job the model stores and the wizard's
 * summary text. The helpers at the top handle the repeated widget work. Current casts the shown
 * page to a step type, CheckRows ticks list rows by their text, and SetSchedule clicks only the
 * day boxes whose state differs before it sets the time. TypeInto emits textEdited, so a step
 * treats the text as typed by the user. The fixture creates three repositories out of alphabetical
 * order and sets a default backup folder, and ToDestination and CreateFromDestination walk the
 * default path so a test can vary a single step. Each test acts inside Run, where modal_ answers
 * queued dialogs and presenter_ records every message shown.
 */
#include "manager/jobs/backup_job_wizard.h"
#include "manager/jobs/full_backup_time_picker_dlg.h"
#include "manager/jobs/verify_job_wizard.h"
#include "platform/base/string_table.h"
#include "platform/ui/qt_text.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"
#include "tests/manager/repository/create_wizard_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>

using namespace backup_job_wizard;
using namespace wizard_test;

namespace {

using Name = CJobNameStep;
using Repositories = CJobRepositoriesStep;
using Destination = CBackupJobDestinationStep;
using Fields = CEncryptionFields;

// Set as the default backup folder by the fixture. The destination step starts with it, and the
// nested folder option appends the job name, so the job "weekly" ends up in "C:\\Backups\\weekly".
const std::string kDefaultDir = "C:\\Backups";

template <class Step>
Step& Current(const platform::Wizard& wizard) {
    // dynamic_cast yields null when the shown page is of another step type, and the expectation
    // then reports the id of the page that is actually shown.
    auto* step = dynamic_cast<Step*>(wizard.CurrentPage());
    EXPECT_NE(step, nullptr) << "page " << wizard.CurrentPage()->Id();
    return *step;
}

// The Next button's enabled state is how the tests read the current step's live validation.
bool NextEnabled(const platform::Wizard& wizard) { return wizard.Button(platform::ID_WIZNEXT)->isEnabled(); }

// Looks the list up on the current page each time, so it only works while the repository step is
// shown.
QListWidget* RepositoryList(const platform::Wizard& wizard) {
    return wizard.CurrentPage()->Control<QListWidget>(Repositories::kRepositoryList);
}

/// Checks the rows named `names` of the repository step's list.
void CheckRows(const platform::Wizard& wizard, std::initializer_list<const char*> names) {
    // Each name must match exactly one row. A failing ASSERT returns only from this helper, not
    // from the calling test. Setting the check state goes through the list's item change handling,
    // which also switches the step to the "these repositories" choice.
    for (const char* name : names) {
        const auto items = RepositoryList(wizard)->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        items[0]->setCheckState(Qt::Checked);
    }
}

/// Sets the days and time of the current schedule step as the user would.
void SetSchedule(const platform::Wizard& wizard, const RemoteJobSchedule& schedule) {
    CScheduleEditor* editor = Current<CJobScheduleStep>(wizard).Editor();
    // Days run from 0 to 6, and the stored schedules in the tests place Sunday at 0 and Saturday
    // at 6. A box is clicked only when its state differs, so the clicked signal fires as it would
    // for a user. For example, going from the default {1..5} to {0, 1, 3} clicks boxes 0, 2, 4 and
    // 5.
    for (std::uint32_t day = 0; day < 7; ++day) {
        const bool wanted = std::find(schedule.daysOfWeek.begin(), schedule.daysOfWeek.end(), day) !=
                            schedule.daysOfWeek.end();
        if (editor->DayBox(day)->isChecked() != wanted) editor->DayBox(day)->click();
    }
    // The schedule keeps hour and minute as unsigned values, so they are cast to int for QTime.
    editor->TimePicker()->setTime(QTime(static_cast<int>(schedule.hour), static_cast<int>(schedule.minute)));
}

// setText alone emits textChanged but never textEdited. Steps that keep track of whether the user
// typed a value only react to textEdited.
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// Creates the repositories as gamma, alpha, beta, so a list that starts with alpha shows that the
// wizard sorts them itself.
class JobWizardTest : public WizardTest {
protected:
    JobWizardTest() {
        for (const char* name : {"gamma", "alpha", "beta"}) model_->CreateRepository(name, false);
        // Forces the default backup folder without skipping its check, and expects the result
        // kFolderSet.
        EXPECT_EQ(model_->SetDefaultBackupDir(kDefaultDir, /*force=*/true, /*skipCheck=*/false), kFolderSet);
    }

    /// From the name step of a backup job wizard: names the job and goes on with the defaults to
    /// the destination step.
    static void ToDestination(platform::Wizard& wizard, const QString& name) {
        // Two Next presses pass the repository step with its default of all repositories and land
        // on the destination step.
        Edit(wizard, Name::kNameEdit)->setText(name);
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kDestinationStep);
    }
    /// From the destination step on with the defaults: creates the job and finishes.
    static void CreateFromDestination(platform::Wizard& wizard) {
        // Steps through encryption, type, incremental schedule, retention and summary with their
        // defaults, and asserts the page after each press. Leaving the retention step is what
        // creates the job.
        for (int step : {kEncryptionStep, kTypeStep, kIncrementalScheduleStep, kRetentionStep, kSummaryStep}) {
            Next(wizard);
            ASSERT_EQ(PageId(wizard), step);
        }
        wizard.Press(platform::SheetButton::Finish);
    }
};

TEST_F(JobWizardTest, BackupJobWithEveryChoiceIsStoredAsChosen) {
    CBackupJobWizard wizard(*model_);
    const int result = Run(wizard, [&] {
        EXPECT_EQ(wizard.windowTitle(), "Create Backup Job");
        ASSERT_EQ(PageId(wizard), kNameStep);
        EXPECT_FALSE(NextEnabled(wizard)) << "no name yet";
        // A name made only of blanks counts as no name.
        Edit(wizard, Name::kNameEdit)->setText("   ");
        EXPECT_FALSE(NextEnabled(wizard)) << "blanks are no name";
        // The blanks around the name are trimmed, so the job is stored as "nightly". The
        // description below is stored as typed, blanks included.
        Edit(wizard, Name::kNameEdit)->setText("  nightly  ");
        wizard.CurrentPage()->Control<QPlainTextEdit>(Name::kDescriptionEdit)->setPlainText(" Every night ");
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kRepositoryStep);
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Repositories::kAllRadio)->isChecked());
        QListWidget* list = RepositoryList(wizard);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "alpha");
        EXPECT_EQ(list->currentRow(), 0);
        // Gamma is checked before alpha, yet the job stores them in list order. Checking a row
        // also selects the "these repositories" radio.
        CheckRows(wizard, {"gamma", "alpha"});
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Repositories::kTheseRadio)->isChecked());
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kDestinationStep);
        EXPECT_EQ(Edit(wizard, Destination::kDestinationEdit)->text().toStdString(), kDefaultDir);
        EXPECT_TRUE(wizard.CurrentPage()->Control<QCheckBox>(Destination::kNestedFolderBox)->isChecked());
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Destination::kServiceCredentialsRadio)->isChecked());
        // Typed through textEdited, so the destination no longer follows the default folder.
        TypeInto(Edit(wizard, Destination::kDestinationEdit), "\\\\nas\\backups");
        Click(wizard, Destination::kCustomCredentialsRadio);
        EXPECT_FALSE(NextEnabled(wizard)) << "custom credentials need a user name";
        // The user name is stored trimmed, as "backup".
        Edit(wizard, CCredentialsGroup::kUserNameEdit)->setText(" backup ");
        TypeInto(Edit(wizard, CCredentialsGroup::kPasswordEdit), "pw");
        EXPECT_TRUE(NextEnabled(wizard));
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kEncryptionStep);
        Click(wizard, Fields::kEnableBox);
        EXPECT_FALSE(NextEnabled(wizard)) << "encryption needs both passwords";
        auto* algorithm = wizard.CurrentPage()->Control<QComboBox>(Fields::kAlgorithmList);
        // The expectations further down show this algorithm stored as encryptionMethod 2 and
        // summarised as "AES-256".
        algorithm->setCurrentIndex(algorithm->findText("AES 256-bit"));
        TypeInto(Edit(wizard, Fields::kPasswordEdit), "s3cret");
        TypeInto(Edit(wizard, Fields::kConfirmationEdit), "s3cret");
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kTypeStep);
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(CBackupJobTypeStep::kIncrementalRadio)->isChecked());
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kIncrementalScheduleStep);
        // The default incremental timetable is days 1 to 5 at 18:00.
        EXPECT_EQ(Current<CJobScheduleStep>(wizard).GetSchedule(), (RemoteJobSchedule{{1, 2, 3, 4, 5}, 18, 0}));
        // Sunday, Monday and Wednesday at 21:45. It is stored as {1, 3, 0}, with Sunday placed
        // last.
        SetSchedule(wizard, {{0, 1, 3}, 21, 45});
        auto& incremental = Current<CBackupJobIncrementalBackupScheduleStep>(wizard);
        // Before the picker is used, the full backup slot of the incremental policy is Saturday at
        // 1:00.
        EXPECT_EQ(incremental.GetPolicy(), (RemoteBackupPolicy{RemoteBackupPolicy::kIncremental, kSaturday, 1, 0}));
        // The handler has to be queued before OpenPicker because the picker dialog is modal. The
        // handler sets Sunday at 23:30, presses OK and returns the dialog's result as the modal
        // outcome.
        modal_.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CFullBackupTimePickerDlg&>(window);
            auto* days = dialog.findChild<QComboBox*>(QString::number(CFullBackupTimePickerDlg::kDayListId));
            days->setCurrentIndex(days->findText("Sunday"));
            dialog.findChild<QTimeEdit*>(QString::number(CFullBackupTimePickerDlg::kTimePickerId))->setTime(QTime(23, 30));
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        incremental.SlotLine()->OpenPicker();
        Picture(wizard, "backup_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kRetentionStep);
        // Retention is the last step before creation, so Next reads "Cr&eate". The & marks the
        // mnemonic key.
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        EXPECT_EQ(Current<CBackupJobRetentionStep>(wizard).GetRetentionDays(), 30u);
        // The wizard has two schedule steps, and Back goes to the one that belongs to the chosen
        // backup type.
        Back(wizard);
        EXPECT_EQ(PageId(wizard), kIncrementalScheduleStep) << "Back returns to the chosen type's timetable";
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Next >");
        Next(wizard);
        // The retention days are entered as combo text and parsed when the step is left.
        Current<CBackupJobRetentionStep>(wizard).Editor()->Combo()->setEditText("14");
        Picture(wizard, "backup_job_wizard");
        // Creation happens only on leaving the retention step, so the model must not hold the job
        // yet.
        EXPECT_FALSE(model_->JobExists("nightly")) << "nothing is created before the retention step is left";
        Next(wizard);

        ASSERT_EQ(PageId(wizard), kSummaryStep);
        EXPECT_TRUE(wizard.IsJobCreated());
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZFINISH), "&Finish");
        EXPECT_EQ(wizard.ButtonText(platform::IDCANCEL), "Close");
        // The summary page shows the same text that GetSummaryText builds.
        EXPECT_EQ(Current<platform::SummaryPage>(wizard).Box()->SummaryText(), wizard.GetSummaryText());
        Picture(wizard, "backup_job_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    // The whole run, creation included, must have shown no message.
    EXPECT_EQ(Messages(), std::vector<std::string>{});

    const RemoteBackupJobInfo job = model_->GetBackupJob("nightly");
    EXPECT_EQ(job.description, " Every night ");
    EXPECT_FALSE(job.backupAllRepositories);
    EXPECT_EQ(job.repositoryNames, (std::vector<std::string>{"alpha", "gamma"})) << "in list order";
    // The nested folder adds the job name after a single backslash.
    EXPECT_EQ(job.backupDirectory, "\\\\nas\\backups\\nightly");
    EXPECT_TRUE(job.incremental);
    EXPECT_EQ(job.GetPolicy(), (RemoteBackupPolicy{RemoteBackupPolicy::kIncremental, kSunday, 23, 30}));
    EXPECT_EQ(job.schedule, (RemoteJobSchedule{{1, 3, 0}, 21, 45})) << "Monday to Saturday, then Sunday";
    EXPECT_EQ(job.retentionDays, 14u);
    EXPECT_EQ(job.encryptionMethod, 2u);
    EXPECT_TRUE(job.credentialEnabled);
    EXPECT_EQ(job.credentialUserName, "backup");

    const std::string summary = wizard.GetSummaryText();
    // Summary lines end in \r\n, and detail lines use a tab between label and value.
    for (const char* line : {"Job type: Backup\r\n", "Job name: nightly\r\n", "  Destination:\t\\\\nas\\backups\\nightly\r\n",
                             "  Backup type:\tIncremental\r\n", "  Retention policy:\tKeep backups for 14 days\r\n",
                             "  Encryption:\tAES-256\r\n", "Repositories to backup:\r\n- alpha\r\n- gamma\r\n"}) {
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\nin\n" << summary;
    }
}

// Full backups store the full timetable, not the incremental one.
TEST_F(JobWizardTest, FullBackupsStoreTheFullTimetableNotTheIncrementalOne) {
    CBackupJobWizard wizard(*model_);
    Run(wizard, [&] {
        ToDestination(wizard, "weekly");
        // Three presses pass encryption and type and reach the incremental timetable, which is
        // then changed and abandoned.
        Next(wizard);
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kIncrementalScheduleStep);
        SetSchedule(wizard, {{2, 4}, 20, 30});
        Back(wizard);
        ASSERT_EQ(PageId(wizard), kTypeStep);
        Click(wizard, CBackupJobTypeStep::kFullRadio);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kFullScheduleStep);
        // The full timetable defaults to Saturday at 1:00, whatever was set on the incremental
        // one.
        EXPECT_EQ(Current<CJobScheduleStep>(wizard).GetSchedule(), (RemoteJobSchedule{{kSaturday}, 1, 0}));
        // Sets Sunday only at 2:15, which unchecks Saturday. Unchecking Sunday next leaves no day,
        // and then Saturday and Sunday are both checked, which is stored as {6, 0}.
        SetSchedule(wizard, {{0}, 2, 15});
        EXPECT_TRUE(NextEnabled(wizard));
        Current<CJobScheduleStep>(wizard).Editor()->DayBox(kSunday)->click();
        EXPECT_FALSE(NextEnabled(wizard)) << "no day checked";
        Current<CJobScheduleStep>(wizard).Editor()->DayBox(kSaturday)->click();
        Current<CJobScheduleStep>(wizard).Editor()->DayBox(kSunday)->click();
        Picture(wizard, "backup_job_wizard");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kRetentionStep);
        Back(wizard);
        EXPECT_EQ(PageId(wizard), kFullScheduleStep) << "Back returns to the chosen type's timetable";
        // Retention creates the job and the next press shows the summary.
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryStep);
        wizard.Press(platform::SheetButton::Finish);
    });
    const RemoteBackupJobInfo job = model_->GetBackupJob("weekly");
    EXPECT_FALSE(job.incremental);
    // A full job stores a default constructed backup policy.
    EXPECT_EQ(job.GetPolicy(), RemoteBackupPolicy{});
    EXPECT_EQ(job.schedule, (RemoteJobSchedule{{6, 0}, 2, 15}));
    // Every setting left at its default is checked here: all repositories, the nested default
    // folder, no encryption and service credentials.
    EXPECT_TRUE(job.backupAllRepositories);
    EXPECT_EQ(job.backupDirectory, "C:\\Backups\\weekly");
    EXPECT_EQ(job.encryptionMethod, 0u);
    EXPECT_FALSE(job.credentialEnabled);
    EXPECT_NE(wizard.GetSummaryText().find("  Backup type:\tFull\r\n"), std::string::npos);
}

// The name step of the verification wizard applies the same name rules.
TEST_F(JobWizardTest, JobNamesFollowTheRuleAndMustBeNew) {
    // Creates a job named "taken" so the duplicate check has a name to hit.
    model_->CreateVerifyJob("taken", "", true, {}, {{0}, 1, 0});
    const std::string invalid = platform::LoadString(213);
    const struct {
        const char* name;
        // The expected message text, left empty when the name is accepted.
        std::string message; // empty: accepted
    } cases[] = {
        {"backup.", invalid}, {".daily", invalid}, {"a\\b", invalid}, {"a/b", invalid},  {"a:b", invalid},
        {"a*b", invalid},     {"a?b", invalid},    {"a\"b", invalid}, {"a<b", invalid},  {"a>b", invalid},
        {"a|b", invalid},     {"nightly.2", ""},   {" daily ", ""},   {"backup_1-x", ""},
        {"taken", "A job named 'taken' already exists. Please pick another name."},
        {"  taken ", "A job named 'taken' already exists. Please pick another name."},
    };
    CVerifyJobWizard wizard(*model_);
    Run(wizard, [&] {
        for (const auto& c : cases) {
            // Clears the recorded messages so each case sees only its own.
            presenter_.clear();
            Edit(wizard, Name::kNameEdit)->setText(QString::fromUtf8(c.name));
            Next(wizard);
            if (c.message.empty()) {
                EXPECT_EQ(PageId(wizard), CVerifyJobRepositoryStep::kResourceId) << c.name;
                EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.name;
                // An accepted name moves on to the repository step, so Back returns to the name
                // step for the next case.
                Back(wizard);
            } else {
                EXPECT_EQ(PageId(wizard), CVerifyJobNameStep::kResourceId) << c.name;
                EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
                // Only a shown message has flags to check. Refusals must use the error icon.
                if (presenter_.count() > 0) {
                    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
                }
            }
        }
        wizard.Press(platform::SheetButton::Cancel);
    });
    // Cancel creates nothing, so only the job made at the start remains.
    EXPECT_EQ(model_->ListJobs().size(), 1u);
}

// The destination follows the default until the user types, and it must be an absolute path.
TEST_F(JobWizardTest, DestinationFollowsTheDefaultUntilTypedAndMustBeAbsolute) {
    CBackupJobWizard wizard(*model_);
    Run(wizard, [&] {
        ToDestination(wizard, "nightly");
        QLineEdit* destination = Edit(wizard, Destination::kDestinationEdit);
        EXPECT_EQ(destination->text().toStdString(), kDefaultDir);
        // setText without textEdited does not count as typing, so Back and Next restore the
        // default.
        destination->setText("elsewhere");
        Back(wizard);
        Next(wizard);
        EXPECT_EQ(destination->text().toStdString(), kDefaultDir) << "not typed: the default again";

        // A relative path is refused with a message and the step stays.
        TypeInto(destination, "Backups");
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kDestinationStep);
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(206)});
        // A destination made of blanks disables Next.
        TypeInto(destination, "   ");
        EXPECT_FALSE(NextEnabled(wizard));
        TypeInto(destination, "D:\\Jobs");
        Back(wizard);
        Next(wizard);
        EXPECT_EQ(destination->text(), "D:\\Jobs") << "typed: kept";
        wizard.Press(platform::SheetButton::Cancel);
    });
    EXPECT_FALSE(model_->JobExists("nightly"));
}

// Each case uses a fresh wizard, and the job is deleted after each one so the name "nightly" can
// be reused. A trailing backslash is not doubled when nested, and the blanks around the path are
// trimmed. Without nesting, the destination is stored as typed, trailing backslash included.
TEST_F(JobWizardTest, NestedFolderJoinsTheJobNameWithOneBackslash) {
    const struct {
        const char* destination;
        bool nested;
        const char* directory;
    } cases[] = {
        {"\\\\nas\\backups", true, "\\\\nas\\backups\\nightly"},
        {"\\\\nas\\backups", false, "\\\\nas\\backups"},
        {"  D:\\Backups\\ ", true, "D:\\Backups\\nightly"},
        {"D:\\Backups\\", false, "D:\\Backups\\"},
    };
    for (const auto& c : cases) {
        CBackupJobWizard wizard(*model_);
        Run(wizard, [&] {
            ToDestination(wizard, "nightly");
            TypeInto(Edit(wizard, Destination::kDestinationEdit), c.destination);
            // Nesting is on by default, so a click turns it off.
            if (!c.nested) Click(wizard, Destination::kNestedFolderBox);
            CreateFromDestination(wizard);
        });
        EXPECT_EQ(model_->GetBackupJob("nightly").backupDirectory, c.directory) << c.destination << " " << c.nested;
        model_->DeleteJob("nightly");
    }
}

// The encryption passwords must be ASCII and then must match.
TEST_F(JobWizardTest, EncryptionPasswordsAreAsciiThenEqual) {
    CBackupJobWizard wizard(*model_);
    Run(wizard, [&] {
        ToDestination(wizard, "secret");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kEncryptionStep);
        Click(wizard, Fields::kEnableBox);
        TypeInto(Edit(wizard, Fields::kPasswordEdit), QString::fromUtf8("pässword"));
        TypeInto(Edit(wizard, Fields::kConfirmationEdit), "other");
        // Next is enabled as soon as both fields hold text. The content is only checked when Next
        // is pressed.
        EXPECT_TRUE(NextEnabled(wizard));
        Next(wizard);
        // The password is not ASCII and does not match either, yet only the ASCII message appears,
        // so that check runs first.
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(249)}) << "ASCII is checked first";
        presenter_.clear();
        TypeInto(Edit(wizard, Fields::kPasswordEdit), "password");
        Next(wizard);
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(247)});
        EXPECT_EQ(PageId(wizard), kEncryptionStep);
        TypeInto(Edit(wizard, Fields::kConfirmationEdit), "password");
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kTypeStep);
        wizard.Press(platform::SheetButton::Cancel);
    });
}

// A failed creation keeps the retention step, and the job is created only once.
TEST_F(JobWizardTest, AFailedCreationStaysAndTheJobIsCreatedOnce) {
    CBackupJobWizard wizard(*model_);
    Run(wizard, [&] {
        ToDestination(wizard, "nightly");
        // Four presses pass encryption, type and incremental schedule and reach retention.
        for (int i = 0; i < 4; ++i) Next(wizard);
        ASSERT_EQ(PageId(wizard), kRetentionStep);
        // Zero retention days are refused with a message before any creation is attempted.
        Current<CBackupJobRetentionStep>(wizard).Editor()->Combo()->setEditText("0");
        Next(wizard);
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(210)});
        // Leading zeros are accepted, and "0007" is stored as 7 days.
        Current<CBackupJobRetentionStep>(wizard).Editor()->Combo()->setEditText("0007");
        presenter_.clear();
        // Someone else takes the name meanwhile: the server refuses and the step stays.
        model_->CreateVerifyJob("nightly", "", true, {}, {{0}, 1, 0});
        Next(wizard);
        // The refused creation leaves the wizard on the retention step with no job marked as
        // created.
        EXPECT_EQ(PageId(wizard), kRetentionStep);
        EXPECT_FALSE(wizard.IsJobCreated());
        ASSERT_EQ(presenter_.count(), 1u) << "the server's refusal is shown";
        EXPECT_EQ(presenter_.last().caption, "Tessaro Server");
        EXPECT_NE(presenter_.last().text.find("nightly"), std::string::npos) << presenter_.last().text;
        // The refusal is shown with the current page as its owner window.
        EXPECT_EQ(presenter_.last().owner, platform::AsHandle(wizard.CurrentPage()));
        model_->DeleteJob("nightly");
        presenter_.clear();
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryStep);
        EXPECT_TRUE(wizard.IsJobCreated());
        // Once the job exists, the Back button is hidden.
        EXPECT_TRUE(wizard.Button(platform::ID_WIZBACK)->isHidden()) << "no way back after the creation";
        // Calling CreateJob again after the job exists must not add a second job, as the job count
        // below checks.
        wizard.CreateJob();
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(model_->ListJobs().size(), 1u);
    EXPECT_EQ(model_->GetBackupJob("nightly").retentionDays, 7u);
}

// Creates a verification job for chosen repositories on Saturday.
TEST_F(JobWizardTest, VerificationJobOnSaturdayForChosenRepositories) {
    CVerifyJobWizard wizard(*model_);
    const int result = Run(wizard, [&] {
        EXPECT_EQ(wizard.windowTitle(), "Create Verification Job");
        Edit(wizard, Name::kNameEdit)->setText("check");
        wizard.CurrentPage()->Control<QPlainTextEdit>(Name::kDescriptionEdit)->setPlainText("Weekends");
        Picture(wizard, "verify_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), CVerifyJobRepositoryStep::kResourceId);
        // The repository step starts with all repositories, which is valid at once.
        EXPECT_TRUE(NextEnabled(wizard));
        Click(wizard, Repositories::kTheseRadio);
        EXPECT_FALSE(NextEnabled(wizard)) << "these repositories, but none checked";
        CheckRows(wizard, {"beta"});
        EXPECT_TRUE(NextEnabled(wizard));
        // The list is sorted alpha, beta, gamma, so row 1 is the beta row just checked. Unchecking
        // it leaves "these" with nothing checked, and the Next press that follows stays on the
        // step.
        RepositoryList(wizard)->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(NextEnabled(wizard));
        Next(wizard);
        EXPECT_EQ(PageId(wizard), CVerifyJobRepositoryStep::kResourceId);
        Click(wizard, Repositories::kAllRadio);
        // Checking rows while "all" is selected switches the choice back to "these".
        CheckRows(wizard, {"gamma", "beta"});
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Repositories::kTheseRadio)->isChecked())
            << "checking a row chooses these repositories";
        Picture(wizard, "verify_job_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), CVerifyJobScheduleStep::kResourceId);
        // The verification timetable defaults to Sunday at 1:00. For this wizard the schedule step
        // is the last one before creation, so Next reads "Cr&eate".
        EXPECT_EQ(Current<CJobScheduleStep>(wizard).GetSchedule(), (RemoteJobSchedule{{kSunday}, 1, 0}));
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        // Clearing every day disables Next.
        SetSchedule(wizard, {{}, 3, 5});
        EXPECT_FALSE(NextEnabled(wizard)) << "no day checked";
        SetSchedule(wizard, {{kSaturday}, 3, 5});
        Picture(wizard, "verify_job_wizard");
        EXPECT_FALSE(model_->JobExists("check"));
        Next(wizard);

        ASSERT_EQ(PageId(wizard), CVerifyJobSummaryStep::kResourceId);
        EXPECT_EQ(wizard.ButtonText(platform::IDCANCEL), "Close");
        Picture(wizard, "verify_job_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(wizard.IsJobCreated());
    const RemoteVerifyJobInfo job = model_->GetVerifyJob("check");
    EXPECT_EQ(job.description, "Weekends");
    EXPECT_FALSE(job.verifyAllRepositories);
    // The names are stored in list order, not in the order they were checked.
    EXPECT_EQ(job.repositoryNames, (std::vector<std::string>{"beta", "gamma"}));
    EXPECT_EQ(job.schedule, (RemoteJobSchedule{{6}, 3, 5}));
    const std::string summary = wizard.GetSummaryText();
    // rfind with position 0 checks only the start of the text. The formatted time in the middle is
    // skipped, and the day and repositories are checked by the find that follows.
    EXPECT_EQ(summary.rfind("Job type: Verify\r\n\r\nJob name: check\r\n\r\nSchedule: Weekly at ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" on Saturday\r\n\r\nRepositories to verify:\r\n- beta\r\n- gamma\r\n"), std::string::npos)
        << summary;
}

// Uses the fixture that records the parameters of each connection call.
class JobWizardOnOlderServer : public backup_test::BackupWizardTest {};

TEST_F(JobWizardOnOlderServer, NeitherCredentialsNorEncryptionAreOfferedOrSent) {
    // The connection reports a server version at which the wizard refuses credentials and
    // encryption.
    connection_.version = "3.7.0.0";
    CBackupJobWizard wizard(*model_);
    Run(wizard, [&] {
        Edit(wizard, Name::kNameEdit)->setText("old");
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kDestinationStep);
        TypeInto(Edit(wizard, Destination::kDestinationEdit), "C:\\Backups");
        // Asking for custom credentials shows a message and the service credentials radio stays
        // selected.
        Click(wizard, Destination::kCustomCredentialsRadio);
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Destination::kServiceCredentialsRadio)->isChecked());
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(251)});
        presenter_.clear();
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kEncryptionStep);
        // Clicking the encryption box is undone and a message is shown.
        Click(wizard, Fields::kEnableBox);
        EXPECT_FALSE(wizard.CurrentPage()->Control<QCheckBox>(Fields::kEnableBox)->isChecked());
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(248)});
        presenter_.clear();
        // Passes type, schedule and retention, which creates the job, and reaches the summary.
        for (int i = 0; i < 4; ++i) Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryStep);
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    // Reads the parameters of the last CreateBackupJob call. Every encryption and credential
    // parameter must be null, while the nested directory is still sent.
    const std::optional<backup_test::Object> in = LastIn("CreateBackupJob");
    ASSERT_TRUE(in);
    for (const char* parameter : {"BackupEncryptionMethod", "BackupEncryptionPassword", "BackupDirectoryCredentialEnabled",
                                  "BackupDirectoryCredentialUserName", "BackupDirectoryCredentialPassword"}) {
        EXPECT_TRUE(in->IsNull(parameter)) << parameter;
    }
    EXPECT_EQ(in->Get("BackupDirectory").GetString(), "C:\\Backups\\old");
}

} // namespace
