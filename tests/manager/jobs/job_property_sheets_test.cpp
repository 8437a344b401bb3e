// The property sheets of backup and verification jobs over the real provider: each tab sends its
// own changes, the server keeps them, refusals keep the sheet open, and a job removed meanwhile
// is reported without losing what was typed.

#include "manager/client/display_format.h"
#include "manager/jobs/backup_job_destination_page.h"
#include "manager/jobs/backup_job_encryption_page.h"
#include "manager/jobs/backup_job_property_sheet.h"
#include "manager/jobs/backup_job_retention_page.h"
#include "manager/jobs/credentials_group.h"
#include "manager/jobs/encryption_fields.h"
#include "manager/jobs/full_backup_time_picker_dlg.h"
#include "manager/jobs/job_general_page.h"
#include "manager/jobs/job_property_sheet_parts.h"
#include "manager/jobs/job_repositories_pages.h"
#include "manager/jobs/job_schedule_pages.h"
#include "manager/jobs/retention_editor.h"
#include "manager/jobs/schedule_editor.h"
#include "manager/jobs/select_repositories_dlg.h"
#include "manager/jobs/verify_job_property_sheet.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/static_text_with_icon.h"
#include "tests/manager/accounts/accounts_fixture.h"
#include "tests/manager/jobs/schedule_test_locale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Each constant is a string id. ExpectRefusal compares the last error box's text with LoadText of
// that id, so a constant must equal the id the page loads for that refusal, or the test fails even
// when the refusal happens.
constexpr std::uint32_t kNoRepositoryToBackup = 208;
constexpr std::uint32_t kNotAnAbsolutePath = 206;
constexpr std::uint32_t kNoBackupDay = 214;
constexpr std::uint32_t kEmptyUserName = 215;
constexpr std::uint32_t kNoRepositoryToVerify = 217;
constexpr std::uint32_t kNoVerifyDay = 218;
constexpr std::uint32_t kPasswordsDiffer = 247;
constexpr std::uint32_t kPasswordNotAscii = 249;
constexpr std::uint32_t kEmptyPassword = 250;
constexpr std::uint32_t kInvalidRetention = 210;

// Indexes follow the order in which the backup sheet adds its pages, as the first test checks by
// title. Show passes them to both SetCurrentPage and Page, so a reordered sheet makes the
// dynamic_cast there fail.
enum BackupTab { kGeneral, kSchedule, kRepositories, kDestination, kRetention, kEncryption };
// The verification sheet has three pages in this order, as TheVerificationSheet asserts with
// PageCount.
enum VerifyTab { kVerifyGeneral, kVerifySchedule, kVerifyRepositories };

/// Whether `edit` shows the stand-in of a stored password: 15 of its own password characters.
bool ShowsStandIn(const QLineEdit* edit) {
    // The style reports, as an int, the character it draws for each password character. Casting it
    // to char16_t rebuilds that character. Text that was typed is non-empty and fails the first
    // test, so only an untouched field with a 15-character masked placeholder passes.
    const int mask = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    return edit->text().isEmpty() && edit->placeholderText() == QString(15, QChar(static_cast<char16_t>(mask)));
}

/// A backup job sheet with the real pages that records every change set it sends.
class RecordingBackupSheet final : public platform::PropertySheet, public IcBackupJobPropertySheet {
public:
    // The job is read once, here. Only the destination and encryption pages are added, so the
    // tests that use this sheet address them as pages 0 and 1, not through BackupTab.
    RecordingBackupSheet(CModel& model, const std::string& name) : model_(model), job_(model.GetBackupJob(name)) {
        AddPage(std::make_unique<CBackupJobDestinationPage>(*this));
        AddPage(std::make_unique<CBackupJobEncryptionPage>(*this));
    }
    // Every getter answers from the job_ copy. None of them asks the model again, so the pages see
    // the server's values only after Update has replaced job_.
    CModel& GetModel() override { return model_; }
    const RemoteJobInfo& GetJob() const override { return job_; }
    const RemoteBackupJobInfo& GetBackupJob() const override { return job_; }
    // The type and help link texts come back empty because no test here checks them.
    std::string GetTypeText() const override { return {}; }
    std::string GetHelpLinkText() const override { return {}; }
    std::string GetHelpLinkAddress() const override { return {}; }
    bool GetAllRepositories() const override { return job_.backupAllRepositories; }
    std::vector<std::string> GetRepositoryNames() const override { return job_.repositoryNames; }
    RemoteJobSchedule GetSchedule() const override { return job_.schedule; }
    // The change set is recorded before the model is called, so a set is kept in sent even if
    // UpdateBackupJob throws. The tests that expect sent to be empty therefore show that the page
    // refused before it called Update. ReloadUnchangedPages then refreshes the pages from the new
    // job_; after this, a stored password shows as a masked placeholder.
    void Update(const RemoteJobChanges& changes) override {
        sent.push_back(changes);
        job_ = model_.UpdateBackupJob(job_.name, changes);
        ReloadUnchangedPages(*this);
    }

    // Holds one entry per Update call, in call order, so sent[n] is the set sent by the (n+1)th
    // successful Apply.
    std::vector<RemoteJobChanges> sent;

private:
    CModel& model_;
    // Replaced wholesale by the value that UpdateBackupJob returns, so it always reflects the
    // server's view after the last change.
    RemoteBackupJobInfo job_;
};

// The three repositories let the picker tests count and choose names. "nightly" is the backup job
// under test and "weekly" the verification job. presenter_ and model_ come from AccountsTest;
// presenter_ records every message box the sheets show.
class JobSheetsTest : public accounts_test::AccountsTest {
protected:
    JobSheetsTest() {
        model_->CreateRepository("alpha", false);
        model_->CreateRepository("beta", false);
        model_->CreateRepository("gamma", false);
        RemoteNewBackupJob job;
        job.name = "nightly";
        job.description = "Every night";
        job.backupDirectory = "C:\\Backups\\nightly";
        job.retentionDays = 30;
        // The tests bear out the meaning of the last three numbers: the first test renders them as
        // "Saturday at 1:00 AM", and after choosing Sunday 3:15 the policy becomes {.., 0, 3, 15}.
        // They are the weekly full backup's day (0 is Sunday, 6 is Saturday), hour and minute.
        job.policy = {RemoteBackupPolicy::kIncremental, 6, 1, 0};
        // Monday through Friday at 18:00, using the same day numbering as the policy.
        job.schedule = {{1, 2, 3, 4, 5}, 18, 0};
        model_->CreateBackupJob(job);
        // The verification job lists only "alpha" and runs on Sunday at 1:00. TheVerificationSheet
        // expects its "these repositories" radio to be checked.
        model_->CreateVerifyJob("weekly", "Sundays", false, {"alpha"}, {{0}, 1, 0});
    }

    // EXPECT rather than ASSERT, so a refused page switch is reported and the test goes on. A cast
    // to the wrong page type throws std::bad_cast, which gtest reports as a failure of the test.
    template <class Page>
    static Page& Show(platform::PropertySheet& sheet, int index) {
        EXPECT_TRUE(sheet.SetCurrentPage(index));
        return dynamic_cast<Page&>(*sheet.Page(index));
    }
    // Pressing Apply Now makes every page validate its fields and send its own changes; the tests
    // read the outcome from presenter_ and the model.
    static void Apply(platform::PropertySheet& sheet) { sheet.Press(platform::SheetButton::ApplyNow); }

    /// The refusal shown last is string `id`, as an error box.
    void ExpectRefusal(std::uint32_t id) {
        // An ASSERT inside a void helper only returns from the helper. The clear at the end means
        // the next call sees only the boxes shown after this one.
        ASSERT_GT(presenter_.count(), 0u);
        EXPECT_EQ(presenter_.last().text, LoadText(id));
        EXPECT_TRUE(presenter_.last().flags & platform::MB_ICONERROR);
        presenter_.clear();
    }

    // selectAll then insert replaces the text the way typing does, which emits textEdited; setText
    // would not emit it. The pages that watch textEdited would then not see the change and would
    // send nothing.
    static void SetText(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        edit->insert(text); // as typing: textEdited is emitted
    }

    // Pins en-US so that day names and times such as "1:00 AM" match the expected strings and the
    // screenshots.
    schedule_test::DefaultLocale locale_{"en-US"};
};

// Every expected value here comes straight from the fixture's "nightly" job. Nothing has been
// edited yet, so Apply must be disabled at the end.
TEST_F(JobSheetsTest, TheBackupSheetShowsEveryTab) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    EXPECT_EQ(sheet.windowTitle(), "Properties for nightly");
    std::vector<std::string> tabs;
    for (int i = 0; i < sheet.PageCount(); ++i) tabs.push_back(sheet.Page(i)->Title().toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Schedule", "Repositories", "Destination", "Retention",
                                              "Encryption"}));
    auto& general = Show<CJobGeneralPage>(sheet, kGeneral);
    EXPECT_EQ(general.Control<QLineEdit>(CJobGeneralPage::kNameEdit)->text(), "nightly");
    EXPECT_EQ(general.Control<QLineEdit>(CJobGeneralPage::kTypeEdit)->text(), "Backup (incremental)");
    EXPECT_EQ(general.Control<QPlainTextEdit>(CJobGeneralPage::kDescriptionEdit)->toPlainText(), "Every night");
    KeepScreenshot(sheet, "backup_job_sheet_general.png");

    auto& schedule = Show<CBackupJobSchedulePage>(sheet, kSchedule);
    EXPECT_EQ(schedule.Control<QLabel>(CJobSchedulePage::kHeading)->text(), "Perform the incremental backup every week");
    EXPECT_EQ(schedule.Editor().GetSchedule(), (RemoteJobSchedule{{1, 2, 3, 4, 5}, 18, 0}));
    EXPECT_EQ(schedule.SlotLine().Link()->LinkText(),
              "Weekly full backups will be created every <a>Saturday at 1:00 AM</a>");
    KeepScreenshot(sheet, "backup_job_sheet_schedule.png");

    auto& repositories = Show<CBackupJobRepositoriesPage>(sheet, kRepositories);
    EXPECT_TRUE(repositories.Control<QRadioButton>(CJobRepositoriesPage::kAllRadio)->isChecked());
    EXPECT_FALSE(repositories.Control<QPushButton>(CJobRepositoriesPage::kAddButton)->isEnabled());
    KeepScreenshot(sheet, "backup_job_sheet_repositories.png");

    auto& destination = Show<CBackupJobDestinationPage>(sheet, kDestination);
    EXPECT_EQ(destination.Control<QLineEdit>(CBackupJobDestinationPage::kFolderEdit)->text(), "C:\\Backups\\nightly");
    EXPECT_FALSE(destination.Credentials().IsCustom());
    EXPECT_TRUE(ShowsStandIn(destination.Credentials().PasswordEdit())); // the disabled stand-in
    KeepScreenshot(sheet, "backup_job_sheet_destination.png");

    auto& retention = Show<CBackupJobRetentionPage>(sheet, kRetention);
    EXPECT_EQ(retention.Editor().GetValue(), 30u);
    KeepScreenshot(sheet, "backup_job_sheet_retention.png");

    auto& encryption = Show<CBackupJobEncryptionPage>(sheet, kEncryption);
    EXPECT_FALSE(encryption.Fields().IsEnabled());
    KeepScreenshot(sheet, "backup_job_sheet_encryption.png");
    EXPECT_FALSE(sheet.Button(platform::ID_APPLY_NOW)->isEnabled());
}

TEST_F(JobSheetsTest, TheGeneralTabSendsTheDescription) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& general = Show<CJobGeneralPage>(sheet, kGeneral);
    // setPlainText is enough for the description; the enabled Apply button proves that the page
    // counted it as a change.
    general.Control<QPlainTextEdit>(CJobGeneralPage::kDescriptionEdit)->setPlainText("Weeknights only");
    EXPECT_TRUE(sheet.Button(platform::ID_APPLY_NOW)->isEnabled());
    Apply(sheet);
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(model_->GetBackupJob("nightly").description, "Weeknights only");
    // After a change set is accepted, the page is no longer modified and Apply is disabled again.
    EXPECT_FALSE(sheet.Button(platform::ID_APPLY_NOW)->isEnabled());
}

TEST_F(JobSheetsTest, TheScheduleTabSendsDaysTimeAndTheWeeklyFullSlot) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& page = Show<CBackupJobSchedulePage>(sheet, kSchedule);
    // Unchecking all seven days must be refused before anything is sent. The sheet stays on the
    // schedule tab and the stored schedule keeps its original weekdays.
    for (std::uint32_t day = 0; day < 7; ++day) page.Editor().DayBox(day)->setChecked(false);
    Apply(sheet);
    ExpectRefusal(kNoBackupDay);
    EXPECT_EQ(sheet.CurrentIndex(), kSchedule);
    EXPECT_EQ(model_->GetBackupJob("nightly").schedule, (RemoteJobSchedule{{1, 2, 3, 4, 5}, 18, 0}));

    page.Editor().DayBox(0)->setChecked(true);
    page.Editor().DayBox(1)->setChecked(true);
    page.Editor().TimePicker()->setTime(QTime(23, 30));
    // The interceptor must be set up before the link is activated: its handler runs when that
    // modal dialog opens, and the handler's return value becomes the dialog's result.
    platform::ModalInterceptor modal;
    modal.Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CFullBackupTimePickerDlg&>(window);
        auto* days = dialog.Control<QComboBox>(CFullBackupTimePickerDlg::kDayListId);
        days->setCurrentIndex(days->findText("Sunday"));
        dialog.Control<QTimeEdit>(CFullBackupTimePickerDlg::kTimePickerId)->setTime(QTime(3, 15));
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    // This opens the weekly full backup picker; the handler above sets Sunday at 3:15 and presses
    // OK.
    page.SlotLine().Link()->ActivateFirstLink();
    Apply(sheet);
    EXPECT_EQ(presenter_.count(), 0u);
    const RemoteBackupJobInfo stored = model_->GetBackupJob("nightly");
    // The expected list {1, 0} is order-sensitive. It is the order in which the editor reports the
    // checked days, not sorted and not the order in which they were checked.
    EXPECT_EQ(stored.schedule, (RemoteJobSchedule{{1, 0}, 23, 30}));
    // The full backup slot moves from Saturday 1:00 to Sunday 3:15, while the job stays
    // incremental.
    EXPECT_EQ(stored.GetPolicy(), (RemoteBackupPolicy{RemoteBackupPolicy::kIncremental, 0, 3, 15}));
    // The link text is rebuilt from the newly chosen slot once the Apply succeeds.
    EXPECT_EQ(page.SlotLine().Link()->LinkText(), "Weekly full backups will be created every <a>Sunday at 3:15 AM</a>");
}

TEST_F(JobSheetsTest, AFullJobsScheduleHasNoWeeklySlotAndADisabledJobSaysSo) {
    RemoteNewBackupJob job;
    job.name = "full";
    job.backupDirectory = "C:\\Backups\\full";
    // A full job scheduled only on Saturday at 1:00, with no retention or policy set; it is
    // disabled next so that the sheet shows its disabled state.
    job.schedule = {{6}, 1, 0};
    model_->CreateBackupJob(job);
    model_->EnableJob("full", false);

    CBackupJobPropertySheet sheet(*model_, "full");
    sheet.PrepareModal();
    EXPECT_EQ(Show<CJobGeneralPage>(sheet, kGeneral).Control<QLineEdit>(CJobGeneralPage::kTypeEdit)->text(),
              "Backup (full)");
    auto& page = Show<CBackupJobSchedulePage>(sheet, kSchedule);
    EXPECT_EQ(page.Control<QLabel>(CJobSchedulePage::kHeading)->text(), "Perform the full backup every week");
    // A full job has no weekly full slot, so the slot line is hidden while the disabled-job note
    // is shown.
    EXPECT_FALSE(page.SlotLine().isVisibleTo(&page));
    EXPECT_TRUE(page.Control<QWidget>(CJobSchedulePage::kDisabledNote)->isVisibleTo(&page));
    EXPECT_FALSE(page.Control<QWidget>(1128)->isVisibleTo(&page));
    KeepScreenshot(sheet, "backup_job_sheet_schedule_disabled.png");

    page.Editor().DayBox(0)->setChecked(true);
    Apply(sheet);
    const RemoteBackupJobInfo stored = model_->GetBackupJob("full");
    // Sunday is appended after the existing Saturday. The stored job stays a full one because the
    // schedule page sends only days and time.
    EXPECT_EQ(stored.schedule.daysOfWeek, (std::vector<std::uint32_t>{6, 0}));
    EXPECT_FALSE(stored.incremental);
}

TEST_F(JobSheetsTest, TheRepositoriesTabSendsTheListedNames) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& page = Show<CBackupJobRepositoriesPage>(sheet, kRepositories);
    // Switching to "these repositories" with an empty list must be refused, and the stored job
    // keeps backing up all repositories.
    page.Control<QRadioButton>(CJobRepositoriesPage::kTheseRadio)->click();
    Apply(sheet);
    ExpectRefusal(kNoRepositoryToBackup);
    EXPECT_TRUE(model_->GetBackupJob("nightly").backupAllRepositories);

    platform::ModalInterceptor modal;
    // Builds one dialog handler per call, so the two Then calls below answer the first and second
    // picker in turn. The handler first presses OK with nothing selected, which the picker
    // refuses. It then selects the given names and confirms either with OK or by double-clicking
    // the last name.
    const auto choose = [this](std::vector<std::string> names, bool doubleClick) {
        return [this, names, doubleClick](QWidget& window) {
            auto& picker = dynamic_cast<CSelectRepositoriesDlg&>(window);
            EXPECT_EQ(picker.windowTitle(), "Add repositories to backup");
            auto* list = picker.Control<QListWidget>(CSelectRepositoriesDlg::kListId);
            EXPECT_EQ(list->count(), 3);
            EXPECT_FALSE(picker.PressButton(platform::IDOK)); // nothing selected yet
            QListWidgetItem* last = nullptr;
            for (const std::string& name : names) {
                // front() assumes the name is in the picker; all names passed here are among the
                // three created in the fixture.
                last = list->findItems(QString::fromStdString(name), Qt::MatchExactly).front();
                last->setSelected(true);
            }
            if (doubleClick) {
                emit list->itemDoubleClicked(last);
            } else {
                KeepScreenshot(picker, "select_repositories_dlg.png");
                picker.PressButton(platform::IDOK);
            }
            return picker.result();
        };
    };
    modal.Then(choose({"gamma", "alpha"}, false)).Then(choose({"alpha", "beta"}, true));
    page.Control<QPushButton>(CJobRepositoriesPage::kAddButton)->click();
    page.Control<QPushButton>(CJobRepositoriesPage::kAddButton)->click(); // alpha is listed already
    // The first add lists alpha before gamma although gamma was selected first, so the order comes
    // from the picker, not from the selection. The second add contributes only beta because alpha
    // is listed already.
    EXPECT_EQ(page.ListedNames(), (std::vector<std::string>{"alpha", "gamma", "beta"}));

    auto* list = page.Control<QListWidget>(CJobRepositoriesPage::kList);
    // Remove stays disabled until a row is selected. Row 1 is gamma, so removing it leaves alpha
    // and beta.
    EXPECT_FALSE(page.Control<QPushButton>(CJobRepositoriesPage::kRemoveButton)->isEnabled());
    list->item(1)->setSelected(true);
    page.Control<QPushButton>(CJobRepositoriesPage::kRemoveButton)->click();
    Apply(sheet);
    EXPECT_EQ(presenter_.count(), 0u);
    RemoteBackupJobInfo stored = model_->GetBackupJob("nightly");
    EXPECT_FALSE(stored.backupAllRepositories);
    EXPECT_EQ(stored.repositoryNames, (std::vector<std::string>{"alpha", "beta"}));

    page.Control<QRadioButton>(CJobRepositoriesPage::kAllRadio)->click();
    Apply(sheet);
    stored = model_->GetBackupJob("nightly");
    EXPECT_TRUE(stored.backupAllRepositories);
    // After the switch back to all repositories, the page's list matches what the server stored
    // for the job.
    EXPECT_EQ(page.ListedNames(), stored.repositoryNames);
    // Zero means no modal dialog opened beyond the two handlers queued above.
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(JobSheetsTest, TheDestinationTabChecksThePathAndSendsOnlyATypedPassword) {
    RecordingBackupSheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    // Page 0 here is the destination page, because RecordingBackupSheet adds only two pages.
    auto& page = Show<CBackupJobDestinationPage>(sheet, 0);
    auto* folder = page.Control<QLineEdit>(CBackupJobDestinationPage::kFolderEdit);
    CCredentialsGroup& credentials = page.Credentials();

    SetText(folder, "Backups\\relative");
    Apply(sheet);
    // A path without a drive or share is refused before any change set is built.
    ExpectRefusal(kNotAnAbsolutePath);

    SetText(folder, "  D:\\Backups\\nightly  ");
    credentials.CustomRadio()->click();
    ASSERT_TRUE(credentials.IsCustom());
    // A user name of only spaces counts as empty once trimmed. sent staying empty shows that the
    // refusal comes before Update.
    SetText(credentials.UserNameEdit(), "   ");
    Apply(sheet);
    ExpectRefusal(kEmptyUserName);
    EXPECT_TRUE(sheet.sent.empty());

    SetText(credentials.UserNameEdit(), " backup ");
    SetText(credentials.PasswordEdit(), "pw");
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 1u);
    // Both the folder and the user name arrive trimmed of their surrounding spaces.
    EXPECT_EQ(sheet.sent[0].backupDirectory, "D:\\Backups\\nightly");
    EXPECT_EQ(sheet.sent[0].credentialEnabled, true);
    EXPECT_EQ(sheet.sent[0].credentialUserName, "backup");
    EXPECT_EQ(sheet.sent[0].credentialPassword, "pw");
    RemoteBackupJobInfo stored = model_->GetBackupJob("nightly");
    EXPECT_EQ(stored.backupDirectory, "D:\\Backups\\nightly");
    EXPECT_TRUE(stored.credentialEnabled);
    EXPECT_EQ(stored.credentialUserName, "backup");
    // The stored password is shown as a stand-in only.
    EXPECT_TRUE(ShowsStandIn(credentials.PasswordEdit()));

    // A share path is accepted as absolute. Only the folder was typed, so the user name is sent
    // again while the password holds no value, and the stored password stays as it is.
    SetText(folder, "\\\\nas\\backups");
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 2u);
    EXPECT_EQ(sheet.sent[1].credentialUserName, "backup");
    EXPECT_FALSE(sheet.sent[1].credentialPassword);

    // Going back to default credentials sends the flag off with an empty user name and no
    // password.
    credentials.DefaultRadio()->click();
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 3u);
    EXPECT_EQ(sheet.sent[2].credentialEnabled, false);
    EXPECT_EQ(sheet.sent[2].credentialUserName, "");
    EXPECT_FALSE(sheet.sent[2].credentialPassword);
    stored = model_->GetBackupJob("nightly");
    EXPECT_FALSE(stored.credentialEnabled);
    EXPECT_EQ(stored.backupDirectory, "\\\\nas\\backups");
}

TEST_F(JobSheetsTest, TheEncryptionTabNeedsANewPasswordOnlyWhenItHadNone) {
    RecordingBackupSheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& page = Show<CBackupJobEncryptionPage>(sheet, 1);
    CEncryptionFields& fields = page.Fields();
    // Turning encryption on for a job that had none requires a password, so an empty one is
    // refused.
    fields.EnableBox()->click();
    ASSERT_TRUE(fields.IsEnabled());
    Apply(sheet);
    ExpectRefusal(kEmptyPassword);

    const struct {
        const char* password;
        const char* confirmation;
        std::uint32_t refusal;
    } refused[] = {{"pw", "px", kPasswordsDiffer}, {"p\xC3\xA4ss", "other", kPasswordNotAscii}};
    for (const auto& c : refused) {
        SetText(fields.PasswordEdit(), QString::fromUtf8(c.password));
        SetText(fields.ConfirmationEdit(), QString::fromUtf8(c.confirmation));
        Apply(sheet);
        ExpectRefusal(c.refusal);
    }
    EXPECT_TRUE(sheet.sent.empty());

    SetText(fields.PasswordEdit(), "s3cret");
    SetText(fields.ConfirmationEdit(), "s3cret");
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 1u);
    // The first algorithm offered is sent as method 1, together with the typed password.
    EXPECT_EQ(sheet.sent[0].encryptionMethod, 1u);
    EXPECT_EQ(sheet.sent[0].encryptionPassword, "s3cret");
    EXPECT_EQ(model_->GetBackupJob("nightly").encryptionMethod, 1u);
    // After the reload, both fields show a masked placeholder for the stored password instead of
    // the typed text.
    EXPECT_TRUE(ShowsStandIn(fields.PasswordEdit()));
    EXPECT_TRUE(ShowsStandIn(fields.ConfirmationEdit()));
    KeepScreenshot(sheet, "backup_job_sheet_encryption_stored.png");

    // The server keeps the stored password when only the algorithm changes.
    fields.AlgorithmList()->setCurrentIndex(fields.AlgorithmList()->findData(2));
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 2u);
    EXPECT_EQ(sheet.sent[1].encryptionMethod, 2u);
    // Only the algorithm changed, so no password is sent.
    EXPECT_FALSE(sheet.sent[1].encryptionPassword);
    EXPECT_EQ(model_->GetBackupJob("nightly").encryptionMethod, 2u);

    // Unchecking encryption sends method 0 without a password.
    fields.EnableBox()->click();
    Apply(sheet);
    ASSERT_EQ(sheet.sent.size(), 3u);
    EXPECT_EQ(sheet.sent[2].encryptionMethod, 0u);
    EXPECT_FALSE(sheet.sent[2].encryptionPassword);
    EXPECT_EQ(model_->GetBackupJob("nightly").encryptionMethod, 0u);
    EXPECT_EQ(presenter_.count(), 0u);
}

TEST_F(JobSheetsTest, TheRetentionTabRefusesZeroDays) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& page = Show<CBackupJobRetentionPage>(sheet, kRetention);
    // Zero days must be refused, and the sheet stays on the retention tab.
    page.Editor().Combo()->setEditText("0");
    Apply(sheet);
    ExpectRefusal(kInvalidRetention);
    EXPECT_EQ(sheet.CurrentIndex(), kRetention);
    // Leading zeros are accepted: "0007" is stored as 7, and the reload shows it as "7".
    page.Editor().Combo()->setEditText("0007");
    Apply(sheet);
    EXPECT_EQ(model_->GetBackupJob("nightly").retentionDays, 7u);
    EXPECT_EQ(page.Editor().Combo()->currentText(), "7");
}

TEST_F(JobSheetsTest, AnApplyReloadsTheUntouchedTabsAndKeepsTheEditedOnes) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    // Each page is opened once so that it is loaded before the job is changed behind the sheet's
    // back.
    auto& retention = Show<CBackupJobRetentionPage>(sheet, kRetention);
    auto& schedule = Show<CBackupJobSchedulePage>(sheet, kSchedule);
    auto& general = Show<CJobGeneralPage>(sheet, kGeneral);
    RemoteJobChanges elsewhere;
    elsewhere.retentionDays = 90;
    // The server's retention becomes 90 while the sheet still shows 30.
    model_->UpdateBackupJob("nightly", elsewhere);

    schedule.Editor().DayBox(6)->setChecked(true);
    general.Control<QPlainTextEdit>(CJobGeneralPage::kDescriptionEdit)->setPlainText("Every day");
    Apply(sheet);
    // The untouched retention page is reloaded from the server. The edited schedule and
    // description are not overwritten by the reload; they are sent, and they are stored.
    EXPECT_EQ(retention.Editor().GetValue(), 90u);
    const RemoteBackupJobInfo stored = model_->GetBackupJob("nightly");
    EXPECT_EQ(stored.description, "Every day");
    EXPECT_EQ(stored.schedule.daysOfWeek, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(JobSheetsTest, AJobRemovedMeanwhileIsReportedAndNothingTypedIsLost) {
    CBackupJobPropertySheet sheet(*model_, "nightly");
    sheet.PrepareModal();
    auto& general = Show<CJobGeneralPage>(sheet, kGeneral);
    auto* description = general.Control<QPlainTextEdit>(CJobGeneralPage::kDescriptionEdit);
    description->setPlainText("Changed");
    // The job disappears between the edit and the press of OK.
    model_->DeleteJob("nightly"); // as another console would

    sheet.Press(platform::SheetButton::OK);
    ASSERT_EQ(presenter_.count(), 1u);
    // A single error box is shown, owned by the general page that sent the rejected change.
    EXPECT_EQ(presenter_.last().owner, platform::AsHandle(&general));
    EXPECT_TRUE(sheet.isVisible() || sheet.result() == 0); // not ended
    EXPECT_EQ(sheet.CurrentIndex(), kGeneral);
    EXPECT_TRUE(general.IsModified());
    EXPECT_EQ(description->toPlainText(), "Changed");
    EXPECT_TRUE(sheet.Button(platform::ID_APPLY_NOW)->isEnabled());
    // The failed update left the sheet's own copy of the job as it was first read.
    EXPECT_EQ(sheet.GetJob().description, "Every night");
}

TEST_F(JobSheetsTest, AJobThatCannotBeReadRaisesTheModelsError) {
    // Construction reads the job at once, so an unknown name or a job of the other kind throws the
    // model's Exception.
    EXPECT_THROW(CBackupJobPropertySheet(*model_, "missing"), Exception);
    EXPECT_THROW(CVerifyJobPropertySheet(*model_, "nightly"), Exception); // not a verification job
}

TEST_F(JobSheetsTest, TheVerificationSheet) {
    CVerifyJobPropertySheet sheet(*model_, "weekly");
    sheet.PrepareModal();
    EXPECT_EQ(sheet.windowTitle(), "Properties for weekly");
    ASSERT_EQ(sheet.PageCount(), 3);
    auto& general = Show<CJobGeneralPage>(sheet, kVerifyGeneral);
    EXPECT_EQ(general.Control<QLineEdit>(CJobGeneralPage::kTypeEdit)->text(), "Verify");
    EXPECT_EQ(general.Control<platform::LinkControl>(1128)->LinkText(),
              "<a>Learn more about repository verification jobs</a>");
    KeepScreenshot(sheet, "verify_job_sheet_general.png");

    auto& schedule = Show<CVerifyJobSchedulePage>(sheet, kVerifySchedule);
    EXPECT_EQ(schedule.Control<QLabel>(CJobSchedulePage::kHeading)->text(), "Perform verification every week");
    KeepScreenshot(sheet, "verify_job_sheet_schedule.png");
    // Sunday is the weekly job's only day, so unchecking it leaves none and is refused.
    schedule.Editor().DayBox(0)->setChecked(false);
    Apply(sheet);
    ExpectRefusal(kNoVerifyDay);
    schedule.Editor().DayBox(6)->setChecked(true);
    schedule.Editor().TimePicker()->setTime(QTime(2, 45));

    auto& repositories = Show<CVerifyJobRepositoriesPage>(sheet, kVerifyRepositories);
    EXPECT_EQ(repositories.ListedNames(), (std::vector<std::string>{"alpha"}));
    EXPECT_TRUE(repositories.Control<QRadioButton>(CJobRepositoriesPage::kTheseRadio)->isChecked());
    KeepScreenshot(sheet, "verify_job_sheet_repositories.png");
    // Removing alpha leaves the list empty, which the repositories page refuses. The schedule
    // typed above is sent first and stored.
    repositories.Control<QListWidget>(CJobRepositoriesPage::kList)->item(0)->setSelected(true);
    repositories.Control<QPushButton>(CJobRepositoriesPage::kRemoveButton)->click();
    Apply(sheet);
    // The schedule went through before the repositories were refused.
    ExpectRefusal(kNoRepositoryToVerify);
    // After the refusal, the sheet turns to the page that refused.
    EXPECT_EQ(sheet.CurrentIndex(), kVerifyRepositories);
    RemoteVerifyJobInfo stored = model_->GetVerifyJob("weekly");
    EXPECT_EQ(stored.schedule, (RemoteJobSchedule{{6}, 2, 45}));
    EXPECT_EQ(stored.repositoryNames, (std::vector<std::string>{"alpha"}));

    repositories.Control<QRadioButton>(CJobRepositoriesPage::kAllRadio)->click();
    Apply(sheet);
    stored = model_->GetVerifyJob("weekly");
    EXPECT_TRUE(stored.verifyAllRepositories);
    // With all repositories chosen, the server keeps no names for the job.
    EXPECT_TRUE(stored.repositoryNames.empty());
}

} // namespace
