/*
 * Drives the one-off backup wizard against the real provider through BackupWizardTest's recording
 * connection. Each test runs the wizard with Run and, inside it, fills pages and presses buttons.
 * Afterwards it checks the in-parameters of BackupRepository, the files on the temporary drive,
 * the summary text and the messages shown. Backups wait on the progress dialog queued with
 * modal_.Then(WaitForProgress()) just before the Next that starts them. Also covered:
 * DefaultBackupFileName, destination folder validation, password refusals, credential trimming,
 * and an older server that refuses credentials and encryption.
 */
#include "manager/jobs/backup_destination_page.h"
#include "manager/jobs/backup_file_name.h"
#include "manager/jobs/backup_wizard.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/jobs/credentials_group.h"
#include "manager/jobs/encryption_fields.h"
#include "platform/base/string_table.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QRegularExpression>

using namespace backup_test;
using namespace backup_wizard;
using namespace wizard_test;
using backup_wizard_parts::kCurrentUserRadio;
using backup_wizard_parts::kCustomCredentialsRadio;
using Destination = CBackupDestinationPage;
using Fields = CEncryptionFields;

namespace {

class BackupWizardTestBase : public BackupWizardTest {
protected:
    // Every test starts with a repository "alpha" that has the standard structure, and opens the
    // wizard on it.
    BackupWizardTestBase() { model_->CreateRepository("alpha", /*withStructure=*/true); }

    /// Fills the destination page and goes on to the encryption page.
    void ToEncryption(CBackupWizard& wizard, const QString& folder, const QString& file) {
        // The credentials choice is left as it is. If Next stays on the destination page, the
        // ASSERT returns only from this helper.
        Edit(wizard, Destination::kFolderEdit)->setText(folder);
        Edit(wizard, Destination::kFileNameEdit)->setText(file);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kEncryptionPage);
    }
    // setText does not emit textEdited in Qt, so the signal is emitted by hand for the page's edit
    // handlers to see the change.
    static void SetPasswords(const CBackupWizard& wizard, const QString& password, const QString& confirmation) {
        for (auto [id, text] : {std::pair{Fields::kPasswordEdit, password}, {Fields::kConfirmationEdit, confirmation}}) {
            QLineEdit* edit = Edit(wizard, id);
            edit->setText(text);
            emit edit->textEdited(text);
        }
    }
};

// std::tm counts years from 1900 and months from 0, hence the offsets. The year is padded to four
// digits (987 gives 0987), and the time comes as six digits, hhmmss.
TEST(DefaultBackupFileName, RepositoryAndLocalTimeWithFixedWidths) {
    const struct {
        int year, month, day, hour, minute, second;
        const char* name;
    } cases[] = {
        {2024, 3, 3, 14, 5, 9, "Docs-2024-03-03-140509-full.tsrobak"},
        {2025, 12, 31, 0, 0, 0, "Docs-2025-12-31-000000-full.tsrobak"},
        {987, 1, 1, 9, 59, 59, "Docs-0987-01-01-095959-full.tsrobak"},
    };
    for (const auto& c : cases) {
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_EQ(DefaultBackupFileName("Docs", local), c.name);
    }
}

using BackupWizardDestination = BackupWizardTestBase;

TEST_F(BackupWizardDestination, ProposesTheDefaultsAndRefusesFoldersThatAreNotAbsolute) {
    const std::string defaultDir = model_->GetServerSettings().defaultBackupDir.value_or("");
    const struct {
        const char* folder;
        bool accepted;
    } cases[] = {
        {"Backups", false},          {"C:", false},           {"C:Backups", false},
        {"\\\\?\\C:\\Backups", false}, {"\\\\.\\pipe", false}, {"\\\\nas", false},
        {"\\\\nas\\", false},        {"\\\\\\share", false},  {"C:/Backups", true},
        {"\\\\nas\\share", true},    {"c:\\Backups", true},
    };
    CBackupWizard wizard(*model_, "alpha");
    Run(wizard, [&] {
        ASSERT_EQ(PageId(wizard), kDestinationPage);
        EXPECT_EQ(wizard.windowTitle(), "Backup Repository");
        QLineEdit* folder = Edit(wizard, Destination::kFolderEdit);
        QLineEdit* file = Edit(wizard, Destination::kFileNameEdit);
        // The folder proposed is the server's defaultBackupDir, or empty when the server has none.
        EXPECT_EQ(folder->text().toStdString(), defaultDir);
        EXPECT_TRUE(QRegularExpression("^alpha-\\d{4}-\\d\\d-\\d\\d-\\d{6}-full\\.tsrobak$").match(file->text()).hasMatch())
            << file->text().toStdString();
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(kCurrentUserRadio)->isChecked());
        EXPECT_FALSE(Edit(wizard, CCredentialsGroup::kUserNameEdit)->isEnabled());
        EXPECT_TRUE(wizard.CurrentPage()->Control(repository_wizard::kBrowseButtonId)->isEnabled()) << "this computer";
        Picture(wizard, "backup_wizard");

        // Next needs a folder, a file name and, with custom credentials, a user name.
        folder->setText("C:\\Backups");
        EXPECT_TRUE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        // A file name of only spaces counts as no name.
        file->setText("  ");
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        file->setText("alpha.tsrobak");
        Click(wizard, kCustomCredentialsRadio);
        EXPECT_TRUE(Edit(wizard, CCredentialsGroup::kUserNameEdit)->isEnabled());
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "no user name";
        Edit(wizard, CCredentialsGroup::kUserNameEdit)->setText(" NAS\\backup ");
        // With custom credentials, a user name alone is enough, even with surrounding spaces.
        EXPECT_TRUE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "the password may be empty";
        Picture(wizard, "backup_wizard_credentials");
        // Returning to the current user makes the loop's Next depend on the folder alone.
        Click(wizard, kCurrentUserRadio);

        for (const auto& c : cases) {
            presenter_.clear();
            folder->setText(c.folder);
            Next(wizard);
            if (c.accepted) {
                EXPECT_EQ(PageId(wizard), kEncryptionPage) << c.folder;
                EXPECT_TRUE(presenter_.entries().empty()) << c.folder;
                Back(wizard);
            } else {
                EXPECT_EQ(PageId(wizard), kDestinationPage) << c.folder;
                EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(134)}) << c.folder;
                EXPECT_EQ(presenter_.last().flags, platform::MB_OK | platform::MB_ICONERROR);
            }
        }
        wizard.Press(platform::SheetButton::Cancel);
    });
    // Cancelling before the encryption page never starts a backup.
    EXPECT_EQ(Count("BackupRepository"), 0u);
}

using BackupWizardRun = BackupWizardTestBase;

TEST_F(BackupWizardRun, WithoutEncryptionSendsMethodZeroAndNoPassword) {
    Folder("C:\\Backups");
    CBackupWizard wizard(*model_, "alpha");
    const int result = Run(wizard, [&] {
        // The folder's trailing backslash and the spaces around the file name disappear from the
        // path that is sent: a single separator joins the two parts.
        ToEncryption(wizard, "C:\\Backups\\", " alpha.tsrobak ");
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Back&up");
        auto* enable = wizard.CurrentPage()->Control<QCheckBox>(Fields::kEnableBox);
        auto* algorithm = wizard.CurrentPage()->Control<QComboBox>(Fields::kAlgorithmList);
        EXPECT_FALSE(enable->isChecked());
        EXPECT_EQ(algorithm->currentText(), "AES 128-bit");
        EXPECT_EQ(algorithm->count(), 2);
        EXPECT_FALSE(algorithm->isEnabled());
        EXPECT_TRUE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        Picture(wizard, "backup_wizard");
        // A password typed while encryption was on is not sent once it is off again.
        enable->click();
        SetPasswords(wizard, "s3cret", "s3cret");
        enable->click();
        Back(wizard);
        // Only the encryption page, which starts the backup, labels Next as Back&up.
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Next >");
        Next(wizard);
        modal_.Then(WaitForProgress());
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        // The summary hides Back and turns Cancel into Close, since the backup has already run.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZBACK)->isVisible());
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZFINISH), "&Finish");
        EXPECT_EQ(wizard.ButtonText(platform::IDCANCEL), "Close");
        Picture(wizard, "backup_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(modal_.unexpected(), 0u);
    const std::optional<Object> in = LastIn("BackupRepository");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Get("BackupPath").GetString(), "C:\\Backups\\alpha.tsrobak");
    EXPECT_EQ(in->Get("EncryptionMethod").GetUInt32(), 0u);
    // The parameters are sent as null, not empty: no password without encryption, no credential
    // for the current user.
    EXPECT_TRUE(in->IsNull("EncryptionPassword"));
    EXPECT_TRUE(in->IsNull("Credential"));
    EXPECT_TRUE(std::filesystem::is_regular_file(LocalPath("C:\\Backups\\alpha.tsrobak")));
    EXPECT_EQ(wizard.GetSummaryText(),
              "Repository name: alpha\r\n\r\nBackup file name:\r\nC:\\Backups\\alpha.tsrobak\r\n\r\nEncryption: None");
    // Unencrypted: the file opens without a password.
    EXPECT_EQ(model_->GetBackup("C:\\Backups\\alpha.tsrobak", std::nullopt, std::nullopt).repositoryName, "alpha");
}

// String 195 is the mismatch refusal and 245 the refusal for a non-ASCII or tab character. The
// last case shows that the mismatch is checked before the characters. Every refusal keeps the
// encryption page and sends nothing.
TEST_F(BackupWizardRun, EncryptionPasswordsAreCheckedBeforeTheBackupAndAFailureKeepsThePage) {
    Folder("C:\\Backups");
    const struct {
        QString password;
        QString confirmation;
        std::uint32_t refusal;
    } refusals[] = {
        {"s3cret", "s3cre", 195},
        {QString::fromUtf8("p\xC3\xA4ss"), QString::fromUtf8("p\xC3\xA4ss"), 245},
        {"tab\there", "tab\there", 245},
        {QString::fromUtf8("p\xC3\xA4ss"), "other", 195}, // the mismatch is told first
    };
    CBackupWizard wizard(*model_, "alpha");
    Run(wizard, [&] {
        // A folder the server cannot write to fails the backup: the page stays as it was.
        ToEncryption(wizard, "Q:\\nowhere", "alpha.tsrobak");
        auto* enable = wizard.CurrentPage()->Control<QCheckBox>(Fields::kEnableBox);
        enable->click();
        EXPECT_TRUE(wizard.CurrentPage()->Control<QComboBox>(Fields::kAlgorithmList)->isEnabled());
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "no password";
        SetPasswords(wizard, "", "s3cret");
        // A confirmation without a password still keeps Next disabled.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "no password";
        for (const auto& refusal : refusals) {
            presenter_.clear();
            SetPasswords(wizard, refusal.password, refusal.confirmation);
            Next(wizard);
            EXPECT_EQ(PageId(wizard), kEncryptionPage);
            EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(refusal.refusal)})
                << refusal.password.toStdString();
        }
        EXPECT_EQ(Count("BackupRepository"), 0u);

        // The second algorithm is sent as EncryptionMethod 2 and summarized as AES-256. The
        // default first entry is AES 128-bit.
        wizard.CurrentPage()->Control<QComboBox>(Fields::kAlgorithmList)->setCurrentIndex(1);
        SetPasswords(wizard, "s3cret", "s3cret");
        Picture(wizard, "backup_wizard_encrypted");
        presenter_.clear();
        modal_.Then(WaitForProgress());
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kEncryptionPage);
        // Exactly one message reports the failed backup. Both the page and the typed passwords
        // survive it.
        EXPECT_EQ(presenter_.count(), 1u) << "the failure is shown";
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Back&up");
        EXPECT_EQ(Edit(wizard, Fields::kPasswordEdit)->text(), "s3cret");

        // Going back to correct the folder keeps the encryption choices, so the second backup is
        // sent encrypted.
        Back(wizard);
        Edit(wizard, Destination::kFolderEdit)->setText("C:\\Backups");
        Next(wizard);
        modal_.Then(WaitForProgress());
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(modal_.unexpected(), 0u);
    EXPECT_EQ(Sent("BackupRepository", "EncryptionPassword"), "s3cret");
    EXPECT_EQ(LastIn("BackupRepository")->Get("EncryptionMethod").GetUInt32(), 2u);
    EXPECT_EQ(wizard.GetSummaryText(),
              "Repository name: alpha\r\n\r\nBackup file name:\r\nC:\\Backups\\alpha.tsrobak\r\n\r\nEncryption: AES-256");
}

// The user name is sent trimmed, but the password is sent exactly as typed, spaces included.
TEST_F(BackupWizardRun, CustomCredentialsAreSentTrimmed) {
    Folder("C:\\Backups");
    CBackupWizard wizard(*model_, "alpha");
    Run(wizard, [&] {
        Edit(wizard, Destination::kFolderEdit)->setText("C:\\Backups");
        Click(wizard, kCustomCredentialsRadio);
        Edit(wizard, CCredentialsGroup::kUserNameEdit)->setText(" backup ");
        Edit(wizard, CCredentialsGroup::kPasswordEdit)->setText(" pw ");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kEncryptionPage);
        // The server may refuse the account; what matters is what was sent.
        modal_.Then(WaitForProgress());
        Next(wizard);
        // Cancel is pressed whatever the backup's outcome, because only the sent parameters are
        // checked.
        wizard.Press(platform::SheetButton::Cancel);
    });
    const std::optional<Object> in = LastIn("BackupRepository");
    ASSERT_TRUE(in);
    ASSERT_FALSE(in->IsNull("Credential"));
    const Object credential = in->Get("Credential").GetObject();
    EXPECT_EQ(credential.Get("UserName").GetString(), "backup");
    EXPECT_EQ(credential.Get("Password").GetString(), " pw ");
}

// ReconnectAs builds a new model whose server reports 3.7.0.0. Choosing custom credentials falls
// back to the current user with string 216. Ticking encryption leaves it unticked with string 246.
// The backup itself still runs and writes the file.
TEST_F(BackupWizardRun, AnOlderServerRefusesCredentialsAndEncryption) {
    ReconnectAs("3.7.0.0");
    Folder("C:\\Backups");
    CBackupWizard wizard(*model_, "alpha");
    Run(wizard, [&] {
        Click(wizard, kCustomCredentialsRadio);
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(kCurrentUserRadio)->isChecked());
        EXPECT_FALSE(Edit(wizard, CCredentialsGroup::kUserNameEdit)->isEnabled());
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(216)});
        presenter_.clear();
        ToEncryption(wizard, "C:\\Backups", "old.tsrobak");
        wizard.CurrentPage()->Control<QCheckBox>(Fields::kEnableBox)->click();
        EXPECT_FALSE(wizard.CurrentPage()->Control<QCheckBox>(Fields::kEnableBox)->isChecked());
        EXPECT_FALSE(Edit(wizard, Fields::kPasswordEdit)->isEnabled());
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(246)});
        modal_.Then(WaitForProgress());
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kSummaryPage) << "an older server still backs up without them";
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_TRUE(std::filesystem::is_regular_file(LocalPath("C:\\Backups\\old.tsrobak")));
}

} // namespace
