// "Export Replication Seed" over the real provider: the destination line follows both edits, a
// folder that is not absolute is refused before the server is asked, a failed export keeps the
// page, and a real seed of a master is written under the progress dialog and summarised.

#include "manager/client/ui/console_failure_reporter.h"
#include "manager/replication/replication_seed_export_wizard.h"
#include "platform/base/string_table.h"
#include "platform/ui/failure_reporter.h"
#include "tests/manager/replication/replication_fixture.h"
#include "tests/support/scoped_env.h"

#include <QLineEdit>

namespace replication_test {
namespace {

using Page = CReplicationSeedExportDestinationPage;

// Installs the console failure reporter for each test and clears the global reporter on teardown,
// so a later test does not inherit it.
class SeedExportWizardTest : public ReplicationTest {
protected:
    SeedExportWizardTest() { InstallConsoleFailureReporter(); }
    ~SeedExportWizardTest() override { platform::SetFailureReporter(nullptr); }

    // Reads the read-only line that the page rebuilds from the folder and name edits.
    static QString Destination(const platform::Wizard& wizard) { return Edit(wizard, Page::kDestinationLine)->text(); }
    static bool NextEnabled(const platform::Wizard& wizard) {
        return wizard.Button(platform::ID_WIZNEXT)->isEnabled();
    }
    // Sets the folder before the name. Each setText triggers its own rebuild of the destination
    // line.
    static void Type(const platform::Wizard& wizard, const char* folder, const char* name) {
        Edit(wizard, Page::kFolderEdit)->setText(QString::fromUtf8(folder));
        Edit(wizard, Page::kNameEdit)->setText(QString::fromUtf8(name));
    }
};

TEST_F(SeedExportWizardTest, DestinationLineFollowsTheEdits) {
    model_->CreateHalyxMaster("master", false);
    // The documents folder is pointed at a known local path, so the folder edit starts with that
    // Windows-style path. ScopedEnv restores the variable when the test ends.
    const testing_support::ScopedEnv documents("XDG_DOCUMENTS_DIR", LocalPath("C:\\Users\\me\\Documents").string());
    CReplicationSeedExportWizard wizard(*model_, "master");
    Run(wizard, [&] {
        ASSERT_EQ(PageId(wizard), seed_export_wizard::kDestinationPage);
        EXPECT_EQ(wizard.windowTitle(), "Export Replication Seed");
        EXPECT_EQ(Edit(wizard, Page::kFolderEdit)->text(), "C:\\Users\\me\\Documents");
        EXPECT_EQ(Edit(wizard, Page::kNameEdit)->text(), "master");
        EXPECT_TRUE(Edit(wizard, Page::kDestinationLine)->isReadOnly());
        EXPECT_EQ(Destination(wizard), "C:\\Users\\me\\Documents\\master");
        Picture(wizard, "seed_export_wizard");
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "&Export");
        EXPECT_TRUE(wizard.CurrentPage()->Control(Page::kBrowseButton)->isEnabled()) << "the server is this computer";

        Edit(wizard, Page::kFolderEdit)->setText("D:\\x");
        EXPECT_EQ(Destination(wizard), "D:\\x\\master") << "each edit rebuilds the line at once";

        const struct {
            const char* folder;
            const char* name;
            const char* destination;
            bool next;
        } edits[] = {
            {"C:\\Seeds\\\\", "  copy ", "C:\\Seeds\\copy", true},
            {" \\\\server\\share ", "\\\\copy", "\\\\server\\share\\copy", true},
            {"", "copy", "copy", false},
            {"C:\\Seeds", " \t", "C:\\Seeds", false},
        };
        for (const auto& e : edits) {
            Edit(wizard, Page::kFolderEdit)->setText(QString::fromUtf8(e.folder));
            Edit(wizard, Page::kNameEdit)->setText(QString::fromUtf8(e.name));
            EXPECT_EQ(Destination(wizard).toStdString(), e.destination) << e.folder << "|" << e.name;
            EXPECT_EQ(NextEnabled(wizard), e.next) << e.folder << "|" << e.name;
        }
    });
    // The whole run only edits, so the export method is never called.
    EXPECT_EQ(Count("ExportReplicationSeed"), 0u);
}

// Three attempts in turn: a folder the page refuses itself, a destination the server refuses, and
// a good destination that produces a real seed and moves on to the summary page.
TEST_F(SeedExportWizardTest, ExportsARealSeedOrKeepsThePageWhenRefused) {
    model_->CreateHalyxMaster("master", true);
    // The destination folder "taken" already exists, which makes the export into it fail.
    Folder("C:\\Seeds\\taken");
    CReplicationSeedExportWizard wizard(*model_, "master");
    Run(wizard, [&] {
        // The folder rule first: nothing reaches the server.
        Type(wizard, "C:", "copy");
        Next(wizard);
        EXPECT_EQ(PageId(wizard), seed_export_wizard::kDestinationPage);
        ASSERT_EQ(presenter_.count(), 1u);
        EXPECT_EQ(presenter_.last().text, platform::LoadString(192));
        EXPECT_EQ(Count("ExportReplicationSeed"), 0u);

        // A destination the server refuses.
        presenter_.clear();
        Type(wizard, "C:\\Seeds", "taken");
        // The export runs behind a modal progress dialog, so a handler for that dialog is queued
        // before Next.
        modal_.Then(wizard_test::WaitForProgress());
        Next(wizard);
        EXPECT_EQ(PageId(wizard), seed_export_wizard::kDestinationPage);
        EXPECT_EQ(presenter_.count(), 1u) << "the failure is shown";

        // Spaces around folder and name are trimmed, as the DestinationPath sent below shows.
        Type(wizard, " C:\\Seeds ", " master-seed ");
        modal_.Then([](QWidget& window) {
            // The progress dialog carries the application title rather than the wizard's.
            EXPECT_EQ(window.windowTitle(), "Tessaro Server Manager");
            return wizard_test::WaitForProgress()(window);
        });
        Next(wizard);
        ASSERT_EQ(PageId(wizard), seed_export_wizard::kSummaryPage);
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZFINISH), "&Finish");
        Picture(wizard, "seed_export_wizard");
    });
    // The provider received the joined, trimmed path. A real seed was written, since its format
    // file exists under the local mapping of that path.
    EXPECT_EQ(Sent("ExportReplicationSeed", "DestinationPath"), "C:\\Seeds\\master-seed");
    EXPECT_TRUE(std::filesystem::is_regular_file(LocalPath("C:\\Seeds\\master-seed") / "format"));
    EXPECT_EQ(wizard.GetSummaryText(),
              "Original master repository: master\r\n\r\nExported slave repository: C:\\Seeds\\master-seed");
    // No modal window opened without a queued handler.
    EXPECT_EQ(modal_.unexpected(), 0u);
}

} // namespace
} // namespace replication_test
