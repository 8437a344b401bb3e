/*
 * Drives the repository import wizard through its pages for its two source kinds, copying a
 * repository folder and loading a dump file, and checks what ends up on the server. Run shows the
 * wizard modally and runs the lambda inside it; Next and Back move between pages, and a refusal
 * keeps the current page with one message from the presenter. Before the Next that starts an
 * import, a WaitForProgress handler is queued on modal_ to take the progress window. Dump imports
 * pass through a permissions page before the import, while copy imports start straight from the
 * name page. A separate test checks the name proposed from a source path.
 */
#include "manager/repository/import_source_pages.h"
#include "manager/repository/import_wizard.h"
#include "manager/repository/initial_permissions.h"
#include "manager/repository/repository_name_rules.h"
#include "platform/base/string_table.h"
#include "tests/manager/repository/create_wizard_fixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>

using namespace import_wizard;
using namespace wizard_test;
using Perm = CAdjustPermissionsPage;

namespace {

// Shared helpers on top of the wizard fixture.
class ImportWizardTest : public WizardTest {
protected:
    /// A dump of a repository with `revisions` commits at `drivePath`.
    void MakeDump(const std::string& drivePath, int revisions) {
        // Builds a source repository at one fixed path and dumps it with svnadmin to the local
        // file that `drivePath` maps to.
        MakeRepository("C:\\dump-sources\\r", revisions);
        Shell("svnadmin dump -q '" + LocalPath("C:\\dump-sources\\r").string() + "' > '" +
              LocalPath(drivePath).string() + "'");
    }
    // The URL the server gave the repository, so the summary check does not depend on how URLs are
    // formed.
    std::string Url(const std::string& name) { return model_->GetRepository(name).url; }

};

// Traces: trailing and mixed separators are dropped, ".dump" is cut only when `dump` is set, a
// bare ".dump" gives an empty name, a name without a suffix stays as it is, and a lone separator
// gives an empty name.
TEST(ImportNameProposal, LastComponentOfTheSource) {
    const struct {
        const char* path;
        bool dump;
        const char* proposal;
    } cases[] = {
        {"C:\\sources\\Alpha", false, "Alpha"},
        {"C:\\sources\\Alpha\\", false, "Alpha"},
        {"\\\\server\\share/Alpha//", false, "Alpha"},
        {"C:\\dumps\\alpha.r100.dump", true, "alpha.r100"},
        {"C:\\dumps\\alpha.r100.dump", false, "alpha.r100.dump"},
        {"C:\\dumps\\.dump", true, ""},
        {"C:\\dumps\\plain", true, "plain"},
        {"\\", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposeRepositoryName(c.path, c.dump), c.proposal) << c.path;
}

// A relative path, a bare drive and a bare server name all get the same string-table refusal; a
// missing folder gets the open failure. Blanks around a valid path are trimmed for the proposal,
// yet the summary shows the path with its trailing backslash.
TEST_F(ImportWizardTest, CopyOfARepositoryFolder) {
    MakeRepository("C:\\sources\\Alpha", 3);
    const struct {
        const char* path;
        std::string message; // prefix
    } refusals[] = {
        {"sources\\Alpha", platform::LoadString(168)},
        {"C:", platform::LoadString(168)},
        {"\\\\server", platform::LoadString(168)},
        {"C:\\sources\\missing", "Failed to open the repository to be imported: "},
    };
    CRepositoryImportWizard wizard(*model_);
    const int result = Run(wizard, [&] {
        ASSERT_EQ(PageId(wizard), kTypePage);
        EXPECT_EQ(wizard.windowTitle(), "Import Existing Repository");
        Picture(wizard, "import_wizard");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSourcePage);
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        EXPECT_TRUE(wizard.CurrentPage()->Control(CImportSourcePageBase::kBrowseButton)->isEnabled());
        QLineEdit* path = Edit(wizard, CImportSourcePageBase::kPathEdit);
        path->setText("   ");
        // A path of blanks only keeps Next disabled, so no refusal is needed for it.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "blanks are no path";
        for (const auto& refusal : refusals) {
            presenter_.clear();
            path->setText(refusal.path);
            Next(wizard);
            EXPECT_EQ(PageId(wizard), kSourcePage) << refusal.path;
            ASSERT_EQ(presenter_.count(), 1u) << refusal.path;
            // rfind at position 0 is a starts-with check: only the message prefix is fixed.
            EXPECT_EQ(presenter_.last().text.rfind(refusal.message, 0), 0u) << presenter_.last().text;
        }
        path->setText(" C:\\sources\\Alpha\\ ");
        Picture(wizard, "import_wizard");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kNamePage);
        EXPECT_EQ(Edit(wizard, CRepositoryImportNamePage::kNameEdit)->text(), "Alpha");
        // In copy mode the name page is the last one before the import, so Next reads "&Import";
        // going Back restores "&Next >".
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Import");
        Picture(wizard, "import_wizard");
        Back(wizard);
        EXPECT_EQ(PageId(wizard), kSourcePage);
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Next >");
        Next(wizard);
        // Queued before the Next that starts the import, so the handler takes the progress window.
        modal_.Then(WaitForProgress());
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        Picture(wizard, "import_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    const RemoteRepositoryInfo info = model_->GetRepository("Alpha");
    EXPECT_EQ(info.totalRevisions, 3);
    // The copy keeps whatever the source had and adds no access rules.
    EXPECT_EQ(model_->GetPermissions({"Alpha", "/"}, 0), std::vector<RemoteAccessRule>{}) << "copy mode sets none";
    EXPECT_EQ(wizard.GetSummaryText(), "Repository type: FSFS\r\n\r\nRepository name: Alpha\r\n\r\nRepository URL: " +
                                           info.url + "\r\n\r\nRepository imported from:\r\nC:\\sources\\Alpha\\");
    // No modal ran beyond the handlers queued here.
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(ImportWizardTest, DumpFileWithTheChosenInitialPermissions) {
    MakeDump("C:\\dumps\\alpha.r100.dump", 2);
    const struct {
        int radio;
        std::vector<RemoteAccessRule> rules;
    } cases[] = {
        {Perm::kFirstRadio, {}},
        {Perm::kEveryoneRadio, {EveryoneReadWrite()}},
    };
    for (const auto& c : cases) {
        // The name comes from the radio id, so each case imports into a new repository.
        const std::string name = "loaded" + std::to_string(c.radio);
        CRepositoryImportWizard wizard(*model_);
        Run(wizard, [&] {
            Click(wizard, CRepositoryImportTypePage::kDumpRadio);
            Next(wizard);
            ASSERT_EQ(PageId(wizard), kDumpSourcePage);
            QLineEdit* path = Edit(wizard, CImportSourcePageBase::kPathEdit);
            // A relative dump path is refused on the dump source page with a single string-table
            // message.
            path->setText("dumps\\alpha.r100.dump");
            Next(wizard);
            EXPECT_EQ(PageId(wizard), kDumpSourcePage);
            EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(191)});
            presenter_.clear();
            path->setText("C:\\dumps\\alpha.r100.dump");
            Picture(wizard, "import_wizard");
            Next(wizard);
            ASSERT_EQ(PageId(wizard), kNamePage);
            QLineEdit* edit = Edit(wizard, CRepositoryImportNamePage::kNameEdit);
            EXPECT_EQ(edit->text(), "alpha.r100");
            EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Next >") << "dump mode asks for permissions first";
            // While the name is untouched, a new source brings a new proposal; emitting textEdited
            // stands for typing, since setText alone does not send it, and after that the typed
            // name survives a change of source.
            Back(wizard);
            path->setText("C:\\dumps\\other.dump");
            Next(wizard);
            EXPECT_EQ(edit->text(), "other") << "a new source, a new proposal";
            edit->setText(QString::fromStdString(name));
            emit edit->textEdited(edit->text());
            Back(wizard);
            path->setText("C:\\dumps\\alpha.r100.dump");
            Next(wizard);
            EXPECT_EQ(edit->text().toStdString(), name) << "a typed name stays";
            Next(wizard);
            // Dump mode asks for permissions on this page, where Next becomes "&Import".
            ASSERT_EQ(PageId(wizard), kSvnPermissionsPage);
            EXPECT_EQ(Text(wizard, Perm::kFirstRadio).toStdString(), platform::LoadString(165));
            EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Import");
            Picture(wizard, "import_wizard");
            Click(wizard, c.radio);
            modal_.Then(WaitForProgress());
            Next(wizard);
            EXPECT_EQ(PageId(wizard), kSummaryPage);
        });
        EXPECT_EQ(model_->GetRepository(name).totalRevisions, 2) << name;
        EXPECT_EQ(model_->GetPermissions({name, "/"}, 0), c.rules) << name;
        EXPECT_EQ(wizard.GetSummaryText(), "Repository type: FSFS\r\n\r\nRepository name: " + name +
                                               "\r\n\r\nRepository URL: " + Url(name) +
                                               "\r\n\r\nRepository imported from:\r\nC:\\dumps\\alpha.r100.dump");
        EXPECT_EQ(modal_.unexpected(), 0u);
    }
}

TEST_F(ImportWizardTest, DumpOnAServerOfSystemAccountsGrantsTheConsoleUser) {
    // With these authentication options the permissions step becomes kWinPermissionsPage, whose
    // first radio text differs and which starts with the current-user radio checked.
    model_->SetAuthenticationOptions(true, true, false, false);
    MakeDump("C:\\dumps\\beta.dump", 1);
    CRepositoryImportWizard wizard(*model_);
    Run(wizard, [&] {
        Click(wizard, CRepositoryImportTypePage::kDumpRadio);
        Next(wizard);
        Edit(wizard, CImportSourcePageBase::kPathEdit)->setText("C:\\dumps\\beta.dump");
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kWinPermissionsPage);
        EXPECT_EQ(Text(wizard, Perm::kFirstRadio).toStdString(), platform::LoadString(164));
        EXPECT_TRUE(wizard.CurrentPage()->Control<QAbstractButton>(Perm::kCurrentUserRadio)->isChecked());
        Picture(wizard, "import_wizard");
        modal_.Then(WaitForProgress());
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kSummaryPage);
    });
    // Taking the preselected radio as it is grants the current user read-write.
    EXPECT_EQ(model_->GetPermissions({"beta", "/"}, 0), std::vector<RemoteAccessRule>{CurrentUserReadWrite()});
}

TEST_F(ImportWizardTest, AFailedImportKeepsThePageForAnotherTry) {
    CRepositoryImportWizard wizard(*model_);
    Run(wizard, [&] {
        Click(wizard, CRepositoryImportTypePage::kDumpRadio);
        Next(wizard);
        // The source page takes a path to a dump that does not exist yet; the failure comes only
        // when the import runs.
        Edit(wizard, CImportSourcePageBase::kPathEdit)->setText("C:\\dumps\\late.dump");
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSvnPermissionsPage);
        modal_.Then(WaitForProgress());
        Next(wizard);
        // The failed import keeps the permissions page with one message and creates no repository.
        EXPECT_EQ(PageId(wizard), kSvnPermissionsPage) << "there is no such dump file yet";
        EXPECT_EQ(presenter_.count(), 1u);
        EXPECT_FALSE(model_->RepositoryExists("late"));
        MakeDump("C:\\dumps\\late.dump", 1);
        // Queues a second progress handler only if the first was used, so exactly one waits for
        // the retry.
        if (modal_.pending() == 0) modal_.Then(WaitForProgress());
        Next(wizard);
        EXPECT_EQ(PageId(wizard), kSummaryPage);
    });
    EXPECT_EQ(model_->GetRepository("late").totalRevisions, 1);
    // No radio was clicked, and the page's starting choice grants everyone read-write.
    EXPECT_EQ(model_->GetPermissions({"late", "/"}, 0), std::vector<RemoteAccessRule>{EveryoneReadWrite()});
}

TEST_F(ImportWizardTest, BrowseOnlyForThisComputer) {
    CRepositoryImportWizard wizard(*model_);
    model_->Connect("build-server.example", true);
    Run(wizard, [&] {
        // While connected to another computer, Browse is disabled on both source pages.
        for (int radio : {CRepositoryImportTypePage::kCopyRadio, CRepositoryImportTypePage::kDumpRadio}) {
            Click(wizard, radio);
            Next(wizard);
            EXPECT_FALSE(wizard.CurrentPage()->Control(CImportSourcePageBase::kBrowseButton)->isEnabled()) << radio;
            Back(wizard);
        }
    });
}

TEST_F(ImportWizardTest, BrowseFillsTheSourcePath) {
    MakeRepository("C:\\sources\\picked");
    MakeDump("C:\\dumps\\picked.dump", 1);
    const struct {
        int radio;
        const char* chosen;
        QFileDialog::FileMode mode;
    } cases[] = {
        {CRepositoryImportTypePage::kCopyRadio, "C:\\sources\\picked", QFileDialog::Directory},
        {CRepositoryImportTypePage::kDumpRadio, "C:\\dumps\\picked.dump", QFileDialog::ExistingFile},
    };
    CRepositoryImportWizard wizard(*model_);
    Run(wizard, [&] {
        for (const auto& c : cases) {
            Click(wizard, c.radio);
            Next(wizard);
            // The handler checks the picker mode, a folder for a copy and an existing file with a
            // single filter for a dump, selects the local file and clicks every accept-role
            // button; the picker's result becomes the modal result.
            modal_.Then([&](QWidget& window) {
                auto& picker = dynamic_cast<QFileDialog&>(window);
                EXPECT_EQ(picker.fileMode(), c.mode) << c.chosen;
                if (c.mode == QFileDialog::ExistingFile) {
                    EXPECT_EQ(picker.nameFilters(), QStringList{"All Files (*.*) (*)"});
                }
                picker.selectFile(QString::fromStdString(LocalPath(c.chosen).string()));
                for (QAbstractButton* button : picker.findChild<QDialogButtonBox*>()->buttons()) {
                    if (picker.findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                        button->click();
                    }
                }
                return picker.result();
            });
            Click(wizard, CImportSourcePageBase::kBrowseButton);
            // The edit shows the path as typed in the case, not the local path it maps to.
            EXPECT_EQ(Edit(wizard, CImportSourcePageBase::kPathEdit)->text().toStdString(), c.chosen);
            Back(wizard);
        }
    });
    EXPECT_EQ(modal_.unexpected(), 0u);
}

} // namespace
