/*
 * Drives the restore wizard on the BackupWizardTest fixture, whose connection calls can be counted
 * and whose sent parameters can be read back. The source page checks the backup path before any
 * GetBackup call. An encrypted backup then asks for its password through CBackupPasswordDlg, and
 * the Prompt handlers queued on modal_ answer those dialogs in order. The destination page either
 * restores under a repository name that must be new or extracts into another folder. The tests
 * check the parameters that reached the server calls, the summary text, and that the restored
 * repository verifies.
 */
#include "manager/client/error_presentation.h"
#include "manager/jobs/backup_password_dlg.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/jobs/restore_destination_page.h"
#include "manager/jobs/restore_source_page.h"
#include "manager/jobs/restore_wizard.h"
#include "platform/base/string_table.h"
#include "platform/ui/summary_page.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"

#include <QRadioButton>

using namespace backup_test;
using namespace restore_wizard;
using namespace wizard_test;
using Source = CRestoreSourcePage;
using Destination = CRestoreDestinationPage;

namespace {

class RestoreWizardTest : public BackupWizardTest {
protected:
    // Creates alpha with its structure, so its backup holds a repository that can be checked with
    // Verifies after the restore.
    RestoreWizardTest() {
        model_->CreateRepository("alpha", /*withStructure=*/true);
        Folder("C:\\Backups");
    }

    /// Answers the password prompt: checks whether it shows the incorrect-password line, types
    /// `password` and presses OK (Cancel when empty).
    platform::ModalHandler Prompt(bool warned, const std::string& password, const std::string& picture = {}) {
        // Captures by value because the handler runs later, when the dialog opens. OK must start
        // disabled. An empty password presses Cancel. The typed password goes through textEdited,
        // which must hide the incorrect-password line. The dialog's result is returned as the
        // outcome of the modal call.
        return [this, warned, password, picture](QWidget& window) {
            auto& prompt = dynamic_cast<CBackupPasswordDlg&>(window);
            EXPECT_EQ(prompt.windowTitle(), "Password");
            auto* line = prompt.Control(CBackupPasswordDlg::kIncorrectPasswordLine);
            EXPECT_EQ(line->isVisibleTo(&prompt), warned);
            EXPECT_FALSE(prompt.Control(platform::IDOK)->isEnabled()) << "no password yet";
            if (!picture.empty()) KeepScreenshot(prompt, picture);
            if (password.empty()) {
                prompt.PressButton(platform::IDCANCEL);
                return prompt.result();
            }
            auto* edit = prompt.Control<QLineEdit>(CBackupPasswordDlg::kPasswordEdit);
            edit->setText(QString::fromStdString(password));
            emit edit->textEdited(edit->text());
            EXPECT_FALSE(line->isVisibleTo(&prompt)) << "editing hides the line";
            prompt.PressButton(platform::IDOK);
            return prompt.result();
        };
    }

    // Next from the source page opens the backup, and a password prompt may come up first.
    static void OpenSource(CRestoreWizard& wizard, const std::string& path) {
        Edit(wizard, Source::kPathEdit)->setText(QString::fromStdString(path));
        Next(wizard);
    }
    // Emits textEdited, so the page treats the name as the user's and stops replacing it with the
    // backup's name.
    static void Name(const CRestoreWizard& wizard, const QString& name) {
        QLineEdit* edit = Edit(wizard, Destination::kNameEdit);
        edit->setText(name);
        emit edit->textEdited(name);
    }
};

// A wrong password brings the prompt back with a warning, and the backup is then restored under a
// new name.
TEST_F(RestoreWizardTest, EncryptedBackupOpensAfterAWrongPasswordAndIsRestoredUnderANewName) {
    Backup("alpha", "C:\\Backups\\alpha.tsrobak", std::string("s3cret"));
    CRestoreWizard wizard(*model_);
    const int result = Run(wizard, [&] {
        ASSERT_EQ(PageId(wizard), kSourcePage);
        EXPECT_EQ(wizard.windowTitle(), "Restore Repository");
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        EXPECT_TRUE(wizard.CurrentPage()->Control(repository_wizard::kBrowseButtonId)->isEnabled()) << "this computer";
        Picture(wizard, "restore_wizard");
        for (const char* path : {"Backups\\alpha.tsrobak", "C:", "\\\\?\\C:\\Backups\\alpha.tsrobak"}) {
            presenter_.clear();
            OpenSource(wizard, path);
            EXPECT_EQ(PageId(wizard), kSourcePage) << path;
            EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(201)}) << path;
        }
        EXPECT_EQ(Count("GetBackup"), 0u);
        presenter_.clear();

        // First prompt: no warning; a wrong password brings it back with the warning; Cancel stays.
        modal_.Then(Prompt(false, "wrong", "backup_password_dlg.png"))
            .Then(Prompt(true, "", "backup_password_dlg_incorrect.png"));
        OpenSource(wizard, "C:\\Backups\\alpha.tsrobak");
        EXPECT_EQ(PageId(wizard), kSourcePage);
        EXPECT_TRUE(presenter_.entries().empty()) << "a cancelled prompt is no failure";

        // The same sequence again, this time ending with the right password.
        modal_.Then(Prompt(false, "wrong")).Then(Prompt(true, "s3cret"));
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kDestinationPage);
        EXPECT_EQ(Sent("GetBackup", "EncryptionPassword"), "s3cret");
        // The name defaults to the repository name taken from the backup.
        EXPECT_EQ(Edit(wizard, Destination::kNameEdit)->text(), "alpha");
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "R&estore");
        // Restoring as a repository is the default, and the location controls stay disabled while
        // it is chosen.
        EXPECT_TRUE(wizard.CurrentPage()->Control<QRadioButton>(Destination::kRootRadio)->isChecked());
        EXPECT_FALSE(Edit(wizard, Destination::kLocationEdit)->isEnabled());
        EXPECT_FALSE(wizard.CurrentPage()->Control(Destination::kBrowseButton)->isEnabled());
        Picture(wizard, "restore_wizard");

        // The name of an existing repository is refused before anything is sent; so is a bad name.
        const std::size_t callsBefore = connection_.Calls().size();
        // The default name is that of the existing repository alpha, so it is refused.
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kDestinationPage);
        EXPECT_EQ(Messages(), std::vector<std::string>{FormatStringTableText(202, {std::string("alpha")})});
        Name(wizard, ".copy");
        presenter_.clear();
        Next(wizard);
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(115)});
        EXPECT_EQ(connection_.Calls().size(), callsBefore) << "no provider call";

        Name(wizard, "copy");
        // Answers the progress dialog that runs while the restore is under way.
        modal_.Then(WaitForProgress());
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        EXPECT_EQ(wizard.ButtonText(platform::IDCANCEL), "Close");
        Picture(wizard, "restore_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(modal_.unexpected(), 0u);
    // The password is also sent with the restore itself, not only with GetBackup.
    EXPECT_EQ(Sent("RestoreRepository", "EncryptionPassword"), "s3cret");
    const RemoteRepositoryInfo copy = model_->GetRepository("copy");
    EXPECT_EQ(wizard.GetSummaryText(), "Repository type: FSFS\r\n\r\nRepository name: copy\r\n\r\nRepository URL: " +
                                           copy.url + "\r\n\r\nRepository restored from:\r\nC:\\Backups\\alpha.tsrobak");
    // The repository info holds its path as an optional value, so its presence is asserted before
    // it is verified.
    ASSERT_TRUE(copy.path);
    EXPECT_TRUE(Verifies(*copy.path));
}

// Extracting to another location skips the repository name check.
TEST_F(RestoreWizardTest, AnotherLocationUnpacksWithoutCheckingTheName) {
    Backup("alpha", "C:\\Backups\\alpha.tsrobak", std::nullopt);
    Folder("C:\\Extracted");
    CRestoreWizard wizard(*model_);
    Run(wizard, [&] {
        OpenSource(wizard, "C:\\Backups\\alpha.tsrobak");
        ASSERT_EQ(PageId(wizard), kDestinationPage) << "an unencrypted backup opens without a prompt";
        Click(wizard, Destination::kAnotherLocationRadio);
        QLineEdit* location = Edit(wizard, Destination::kLocationEdit);
        EXPECT_TRUE(location->isEnabled());
        EXPECT_TRUE(wizard.CurrentPage()->Control(Destination::kBrowseButton)->isEnabled());
        // An empty location disables Next, and a relative one is refused with a message when Next
        // is pressed.
        location->setText("");
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        location->setText("Extracted");
        Picture(wizard, "restore_wizard_another_location");
        Next(wizard);
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(212)});
        // The trailing backslash is not doubled. The repository name is joined on, which gives
        // C:\\Extracted\\alpha.
        location->setText("C:\\Extracted\\");
        modal_.Then(WaitForProgress());
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(modal_.unexpected(), 0u);
    EXPECT_EQ(Sent("ExtractRepositoryBackup", "DestinationPath"), "C:\\Extracted\\alpha");
    EXPECT_EQ(wizard.GetSummaryText(),
              "Repository type: FSFS\r\n\r\nRepository name: alpha\r\n\r\nRepository restored to:\r\nC:\\Extracted\\alpha"
              "\r\n\r\nRepository restored from:\r\nC:\\Backups\\alpha.tsrobak\r\n");
    EXPECT_TRUE(Verifies("C:\\Extracted\\alpha"));
    // Extracting adds no repository to the list.
    EXPECT_EQ(model_->ListRepositories().size(), 1u) << "the list does not change";
}

// The name follows the backup until the user types one.
TEST_F(RestoreWizardTest, TheNameFollowsTheBackupUntilTheUserTypes) {
    model_->CreateRepository("beta", /*withStructure=*/false);
    Backup("alpha", "C:\\Backups\\alpha.tsrobak", std::nullopt);
    Backup("beta", "C:\\Backups\\beta.tsrobak", std::nullopt);
    CRestoreWizard wizard(*model_);
    Run(wizard, [&] {
        OpenSource(wizard, "C:\\Backups\\alpha.tsrobak");
        EXPECT_EQ(Edit(wizard, Destination::kNameEdit)->text(), "alpha");
        Back(wizard);
        // Back from the destination page turns the button text back to "&Next >".
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Next >");
        OpenSource(wizard, "C:\\Backups\\beta.tsrobak");
        EXPECT_EQ(Edit(wizard, Destination::kNameEdit)->text(), "beta");
        Name(wizard, "mine");
        Back(wizard);
        // After the user has typed a name, opening another backup keeps that name.
        OpenSource(wizard, "C:\\Backups\\alpha.tsrobak");
        EXPECT_EQ(Edit(wizard, Destination::kNameEdit)->text(), "mine");
        wizard.Press(platform::SheetButton::Cancel);
    });
    EXPECT_EQ(Count("RestoreRepository"), 0u);
}

} // namespace
