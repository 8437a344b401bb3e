/*
 * Drives the Backup page of a server property sheet, which edits the server's default backup
 * folder through the model. Each test opens the page in a fresh sheet, types a path and calls
 * NotifyApply, then checks the presenter's messages and what the model stored. Blank or
 * non-absolute paths are refused before anything is sent. A missing folder is created only after a
 * yes answer. An access failure becomes a yes/no warning where the server can skip the check.
 * Older servers get the failure text, and the oldest get a note instead of the path controls.
 */
#include "manager/client/error_presentation.h"
#include "manager/jobs/server_backup_page.h"
#include "platform/base/string_table.h"
#include "platform/ui/property_sheet.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"

#include <QLabel>

using namespace backup_test;
using Page = CServerBackupPage;

namespace {

class ServerBackupPageTest : public BackupWizardTest {
protected:
    /// The page in a sheet as a server property sheet would host it, shown.
    Page& Open() {
        // Builds a new page and sheet from the model on each call. A test can therefore reopen
        // after ReconnectAs and get the page for that server version.
        page_ = std::make_unique<Page>(*model_);
        sheet_ = std::make_unique<platform::PropertySheet>();
        sheet_->AddPage(*page_);
        sheet_->PrepareModal();
        return *page_;
    }
    QLineEdit* PathEdit() const { return page_->Control<QLineEdit>(Page::kPathEdit); }
    void Type(const std::string& path) {
        PathEdit()->setText(QString::fromStdString(path));
        // The presenter is cleared after the text is set, so Messages holds only what the
        // following NotifyApply produces.
        presenter_.clear();
    }
    std::string Stored() { return model_->GetServerSettings().defaultBackupDir.value_or("<none>"); }

    std::unique_ptr<Page> page_;
    std::unique_ptr<platform::PropertySheet> sheet_;
};

TEST_F(ServerBackupPageTest, ShowsTheDestinationAndRefusesPathsThatAreNotAbsolute) {
    // The stored value and the call count are taken before the page opens, to prove later that
    // refused paths never reach the model.
    ASSERT_EQ(model_->SetDefaultBackupDir(Folder("C:\\Backups"), false, false), kFolderSet);
    const std::string stored = Stored();
    const std::size_t setCalls = Count("SetDefaultBackupDir");
    Page& page = Open();
    EXPECT_EQ(page.Title(), "Backup");
    EXPECT_EQ(PathEdit()->text().toStdString(), "C:\\Backups");
    EXPECT_TRUE(PathEdit()->isVisibleTo(&page));
    EXPECT_FALSE(page.Control(Page::kNotSupportedNote)->isVisibleTo(&page));
    EXPECT_TRUE(page.Control(Page::kBrowseButton)->isEnabled());
    EXPECT_FALSE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());
    // With nothing edited, Apply is disabled and NotifyApply succeeds without a message.
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_NOERROR) << "nothing changed";
    KeepScreenshot(*sheet_, "server_backup_page.png");

    const struct {
        const char* path;
        std::string message;
    } refusals[] = {
        {"   ", platform::LoadString(219)},
        {"Backups", FormatStringTableText(220, {std::string("Backups")})},
        {"\\\\?\\C:\\Backups", FormatStringTableText(220, {std::string("\\\\?\\C:\\Backups")})},
    };
    for (const auto& refusal : refusals) {
        Type(refusal.path);
        // Any typed text marks the page modified and enables Apply, even when the path will be
        // refused.
        EXPECT_TRUE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());
        EXPECT_EQ(page.NotifyApply(), platform::PSNRET_INVALID) << refusal.path;
        EXPECT_EQ(Messages(), std::vector<std::string>{refusal.message}) << refusal.path;
    }
    EXPECT_EQ(Count("SetDefaultBackupDir"), setCalls);
    EXPECT_EQ(Stored(), stored);
}

// A folder that does not exist prompts with message 221 naming it. No keeps the page modified and
// stores nothing. Yes stores the path, creates the folder and clears the modified state. An
// already existing folder is stored without a question.
TEST_F(ServerBackupPageTest, AMissingFolderIsCreatedOnlyWhenTheUserAgrees) {
    Page& page = Open();
    Type("C:\\NewBackups");
    presenter_.Answer(platform::IDNO);
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_INVALID);
    EXPECT_EQ(Messages(), std::vector<std::string>{FormatStringTableText(221, {std::string("C:\\NewBackups")})});
    EXPECT_NE(Stored(), "C:\\NewBackups");
    EXPECT_TRUE(page.IsModified());

    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_NOERROR);
    EXPECT_EQ(Stored(), "C:\\NewBackups");
    // The parent of "...\\x" is the new folder itself, checked on the local disk that LocalPath
    // maps to.
    EXPECT_TRUE(std::filesystem::is_directory(LocalPath("C:\\NewBackups\\x").parent_path()));
    EXPECT_FALSE(page.IsModified());
    EXPECT_FALSE(sheet_->Button(platform::ID_APPLY_NOW)->isEnabled());

    Type(Folder("C:\\Existing"));
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_NOERROR);
    EXPECT_TRUE(presenter_.entries().empty()) << "an existing folder needs no question";
    EXPECT_EQ(Stored(), "C:\\Existing");
}

// With the connection set to fail the folder check, the page shows a yes/no warning with the
// failure text as expanded information. No leaves the path unstored. Yes sends the request again
// with SkipCheck set.
TEST_F(ServerBackupPageTest, UncheckedAccessIsAskedAboutWhereTheServerCanSkipTheCheck) {
    connection_.backupDirFailure = 17;
    Page& page = Open();
    Type(Folder("C:\\Shared"));
    presenter_.Answer(platform::IDNO);
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_INVALID);
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec warning = presenter_.last().taskDialog;
    EXPECT_EQ(warning.windowTitle, platform::LoadString(119));
    EXPECT_EQ(warning.mainInstruction, platform::LoadString(252));
    EXPECT_EQ(warning.content.rfind(platform::LoadString(253), 0), 0u);
    EXPECT_NE(warning.content.find(">Learn more about changing the default backup destination</a>"), std::string::npos);
    EXPECT_EQ(warning.expandedInformation, "Access to the folder cannot be checked.");
    EXPECT_EQ(warning.mainIcon, platform::DialogIcon::Warning);
    EXPECT_EQ(warning.commonButtons, platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON);
    EXPECT_NE(Stored(), "C:\\Shared");

    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_NOERROR);
    EXPECT_TRUE(LastIn("SetDefaultBackupDir")->Get("SkipCheck").GetBoolean());
    EXPECT_EQ(Stored(), "C:\\Shared");
}

TEST_F(ServerBackupPageTest, OlderServersShowTheFailureOrANote) {
    ReconnectAs("3.7.0.0");
    connection_.backupDirFailure = 17;
    Page& page = Open();
    Type(Folder("C:\\Shared"));
    EXPECT_EQ(page.NotifyApply(), platform::PSNRET_INVALID);
    EXPECT_EQ(Messages(), std::vector<std::string>{FormatStringTableText(
                              222, {std::string("Access to the folder cannot be checked.")})});

    ReconnectAs("3.5.0.0");
    Page& old = Open();
    EXPECT_FALSE(PathEdit()->isVisibleTo(&old));
    EXPECT_FALSE(old.Control(Page::kBrowseButton)->isVisibleTo(&old));
    auto* note = old.Control<QLabel>(Page::kNotSupportedNote);
    EXPECT_TRUE(note->isVisibleTo(&old));
    EXPECT_TRUE(note->text().startsWith("You are connected to an outdated version of Tessaro Server that does not "
                                        "support backup."));
    KeepScreenshot(*sheet_, "server_backup_page_not_supported.png");
    EXPECT_EQ(old.NotifyApply(), platform::PSNRET_NOERROR);
}

} // namespace
