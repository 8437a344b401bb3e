/*
 * Tests the Qt-based folder and file pickers against a temporary tree whose drive_c folder is what
 * the tests expect the drive map to resolve C: to. Paths go in and come out in drive-letter form,
 * while the Qt dialog works with the real folder. Each modal dialog is handled by the
 * ModalInterceptor, which runs the queued Then callbacks or ThenAnswer results in order. The
 * pickers' last folder is kept in CurrentFolderMemory under a client id.
 */
#include "platform/fs/drive_map.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/browse_file_dialog.h"
#include "platform/ui/browse_seed.h"
#include "platform/ui/folder_memory.h"
#include "platform/ui/picker_folders.h"
#include "platform/ui/modal_runner.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

using namespace platform;

namespace {

// Client id under which the pickers keep their remembered folder; every picker in these tests
// shares it.
constexpr GUID kClient = MakeGuid("{D6ECEA33-42E3-407E-A850-6A78191BDA99}");

// Converts a filesystem path to the QString form the dialog reports, for comparison with
// directory().absolutePath().
QString Local(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Presses the picker's Open (or Choose) button as the user would.
void Choose(QFileDialog& dialog) {
    // Searches the dialog's button box for the accept-role button; a disabled one fails the test
    // instead of being clicked.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            ASSERT_TRUE(button->isEnabled());
            button->click();
            return;
        }
    }
    FAIL() << "no Open button";
}

} // namespace

class BrowseTest : public UiTest {
protected:
    // Each test gets drive_c with have/file.txt and an empty have/sub, which is enough to tell
    // existing folders, files and missing names apart.
    BrowseTest() {
        drive = root.path() / "root" / "drive_c";
        root.write("root/drive_c/have/file.txt", "x");
        std::filesystem::create_directories(drive / "have" / "sub");
    }
    std::filesystem::path drive;
    // Answers modal dialogs opened during the test, in the order their answers were queued.
    ModalInterceptor modal;
};

TEST_F(BrowseTest, SeedingFindsTheNearestExistingFolder) {
    const std::filesystem::path fallback = "/default";
    // SeedFromPath walks up from the path to the nearest existing folder and returns the rest as
    // the name, joined with backslashes: 'C:\have\x\y' gives folder have and name 'x\y'. A file
    // becomes part of the name, a trailing slash is dropped, '..' cannot climb above the drive
    // root, and the drive letter ignores case. Unknown drives, relative and UNC paths, and invalid
    // characters fall back to the given folder with the whole path as the name, still with S_OK.
    const struct {
        const char* path;
        std::filesystem::path folder;
        const char* name;
    } cases[] = {
        {"C:\\have\\x\\y", drive / "have", "x\\y"},
        {"C:/have/missing/", drive / "have", "missing"},
        {"C:\\have", drive / "have", ""},
        {"C:\\have\\file.txt", drive / "have", "file.txt"},
        {"C:\\have\\file.txt\\below", drive / "have", "file.txt\\below"},
        {"C:\\..\\..\\have\\new", drive / "have", "new"},
        {"c:", drive, ""},
        {"Q:\\x\\y", fallback, "Q:\\x\\y"},
        {"relative\\name", fallback, "relative\\name"},
        {"\\\\server\\share\\x", fallback, "\\\\server\\share\\x"},
        {"C:\\bad|name", fallback, "C:\\bad|name"},
    };
    for (const auto& c : cases) {
        BrowseSeed seed;
        ASSERT_EQ(SeedFromPath(CurrentDriveMap(), c.path, fallback, seed), S_OK) << c.path;
        EXPECT_EQ(seed.folder, c.folder) << c.path;
        EXPECT_EQ(seed.name, c.name) << c.path;
    }
}

TEST_F(BrowseTest, FolderPickerSeededWithTwoMissingComponents) {
    CBrowseDialogBase picker(kClient);
    picker.SetDefaultFolder(FOLDERID_Documents);
    // Two components are missing, so the dialog should open in have with 'new project\trunk' in
    // its name field.
    picker.SetPath("C:\\have\\new project\\trunk");
    modal.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<QFileDialog&>(window);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.directory().absolutePath(), Local(drive / "have"));
        EXPECT_EQ(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), "new project\\trunk");
        // Selecting sub by its real path must come back in drive-letter form.
        dialog.selectFile(Local(drive / "have" / "sub"));
        Choose(dialog);
        return dialog.result();
    });
    EXPECT_EQ(picker.Show(nullptr), S_OK);
    EXPECT_EQ(picker.GetPath(), "C:\\have\\sub");
    // The remembered folder is the one the dialog was showing, have, not the chosen sub.
    EXPECT_EQ(CurrentFolderMemory().LastFolder(kClient), drive / "have");

    // A rejected dialog gives S_FALSE and keeps the path chosen before.
    modal.ThenAnswer(QDialog::Rejected);
    EXPECT_EQ(picker.Show(nullptr), S_FALSE);
    EXPECT_EQ(picker.GetPath(), "C:\\have\\sub");
}

TEST_F(BrowseTest, ChoiceOutsideEveryDriveIsRefused) {
    CBrowseDialogBase picker(kClient);
    modal.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<QFileDialog&>(window);
        EXPECT_EQ(dialog.directory().absolutePath(), Local(drive)) << "the Computer folder is the first drive";
        // root is the parent of every drive folder, so no drive letter covers it; the picker is
        // expected to refuse it with an error box and stay open.
        dialog.selectFile(Local(root.path() / "root"));
        Choose(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << "still open";
        EXPECT_EQ(presenter.count(), 1u);
        EXPECT_EQ(presenter.last().flags, MB_OK | MB_ICONERROR);
        // The test closes the dialog itself, since the refused choice left it open.
        dialog.reject();
        return dialog.result();
    });
    EXPECT_EQ(picker.Show(nullptr), S_FALSE);
    EXPECT_EQ(picker.GetPath(), "");
}

TEST_F(BrowseTest, FileDialogStartsInTheRememberedFolderAndKeepsItsTypes) {
    CBrowseFileOpenDialog picker(kClient);
    // Windows-style filters with ';'-separated patterns are expected back as Qt name filters with
    // space-separated patterns, with '*.*' turned into '*'; the default extension loses its dot.
    const FileType types[] = {{"All Supported Formats (*.cer, *.pem)", "*.cer;*.pem"}, {"All Files (*.*)", "*.*"}};
    picker.SetFileTypes(types);
    picker.SetDefaultExtension(".pfx");
    modal.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<QFileDialog&>(window);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.defaultSuffix(), "pfx");
        EXPECT_EQ(dialog.nameFilters(),
                  (QStringList{"All Supported Formats (*.cer, *.pem) (*.cer *.pem)", "All Files (*.*) (*)"}));
        EXPECT_EQ(dialog.directory().absolutePath(), Local(drive));
        dialog.selectFile(Local(drive / "have" / "file.txt"));
        Choose(dialog);
        return dialog.result();
    });
    ASSERT_EQ(picker.Show(nullptr), S_OK);
    EXPECT_EQ(picker.GetPath(), "C:\\have\\file.txt");

    CBrowseFileOpenDialog again(kClient);
    CBrowseDialogBase folders(kClient);
    // The two handlers run in order, the first for again and the second for folders; returning 0,
    // which is QDialog::Rejected, gives S_FALSE from both.
    modal.Then([&](QWidget& window) {
        // A new file dialog with the same client starts in the folder of the file chosen above.
        EXPECT_EQ(dynamic_cast<QFileDialog&>(window).directory().absolutePath(), Local(drive / "have"));
        return 0;
    });
    modal.Then([&](QWidget& window) {
        EXPECT_EQ(dynamic_cast<QFileDialog&>(window).directory().absolutePath(), Local(drive))
            << "the folder picker starts in its default folder";
        return 0;
    });
    EXPECT_EQ(again.Show(nullptr), S_FALSE);
    EXPECT_EQ(folders.Show(nullptr), S_FALSE);
    // No modal window appeared beyond the two that were handled.
    EXPECT_EQ(modal.unexpected(), 0u);
}
