/*
 * Implements the folder picker and the picker window that every picker is built on. Show first
 * works out where the picker opens and what name it proposes: from the set path through
 * SeedFromPath, or else the folder remembered for the client id (file dialogs only), or else the
 * default known folder. It then builds the window through the virtual CreateSystemDialog and runs
 * it modally. Finally it converts the first chosen item back to a drive path and records the
 * folder the window was left in.
 */
#include "platform/ui/browse_dialog.h"

#include "platform/base/presenter.h"
#include "platform/fs/drive_path.h"
#include "platform/ui/browse_seed.h"
#include "platform/ui/folder_memory.h"
#include "platform/ui/picker_folders.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_text.h"

#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {

// Refuses a choice that no drive path can name.
class PickerWindow final : public QFileDialog {
public:
    explicit PickerWindow(QWidget* owner) : QFileDialog(owner) {
        setOption(QFileDialog::DontUseNativeDialog);
        // The sidebar lists the local folder of each mapped drive, so the user starts from places
        // that convert back to drive paths.
        QList<QUrl> drives;
        for (const Drive& drive : CurrentDriveMap().Drives()) {
            drives << QUrl::fromLocalFile(QString::fromStdString(drive.folder.string()));
        }
        setSidebarUrls(drives);
    }

    // Every selected item must convert to a drive path. On the first that does not, an error box
    // is shown, and returning without calling the base keeps the window open.
    void accept() override {
        const QStringList files = selectedFiles();
        // A folder typed into a file picker is opened, not chosen.
        if (fileMode() != QFileDialog::Directory && files.size() == 1 && QFileInfo(files.front()).isDir()) {
            QFileDialog::accept();
            return;
        }
        for (const QString& file : files) {
            if (!ToDrivePath(CurrentDriveMap(), file.toStdString())) {
                CurrentPresenter().MessageBox(
                    this, "The selected location is not on a drive of this computer:\n" + file.toStdString(),
                    windowTitle().toStdString(), MB_OK | MB_ICONERROR);
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

CBrowseDialogBase::CBrowseDialogBase(const GUID& clientId) : clientId_(clientId), defaultFolder_(FOLDERID_ComputerFolder) {}

std::unique_ptr<QFileDialog> CBrowseDialogBase::MakePickerWindow(QWidget* owner) {
    return std::make_unique<PickerWindow>(owner);
}

std::unique_ptr<QFileDialog> CBrowseDialogBase::CreateSystemDialog(QWidget* owner) {
    auto window = MakePickerWindow(owner);
    window->setFileMode(QFileDialog::Directory);
    window->setOption(QFileDialog::ShowDirsOnly);
    window->setAcceptMode(QFileDialog::AcceptOpen);
    return window;
}

HRESULT CBrowseDialogBase::Show(QWidget* owner) {
    const DriveMap& map = CurrentDriveMap();
    // The default known folder is resolved to a local folder first, because SeedFromPath also uses
    // it as the fallback for text that is not a drive path.
    const std::filesystem::path defaultFolder = PickerStartFolder(defaultFolder_, map);
    BrowseSeed seed{defaultFolder, {}};
    if (!path_.empty()) {
        // A set path wins over the remembered folder. A failed lookup ends Show before any window
        // is created.
        if (const HRESULT hr = SeedFromPath(map, path_, defaultFolder, seed); FAILED(hr)) return hr;
    } else if (IsFileDialog()) {
        if (auto remembered = CurrentFolderMemory().LastFolder(clientId_)) seed.folder = *remembered;
    }

    std::unique_ptr<QFileDialog> window = CreateSystemDialog(owner);
    window->setDirectory(QString::fromStdString(seed.folder.string()));
    if (!seed.name.empty()) window->selectFile(ToQString(seed.name));
    // Any result other than Accepted counts as a cancel and leaves path_ untouched.
    if (ModalRunner::Run(*window, owner) != QDialog::Accepted) return S_FALSE;

    const QStringList chosen = window->selectedFiles();
    if (chosen.isEmpty()) return S_FALSE;
    // Only the first selected item is used; both picker kinds here are set up for a single choice.
    const auto path = ToDrivePath(map, chosen.front().toStdString());
    if (!path) return E_INVALIDARG;
    path_ = *path;
    // The folder is remembered for every picker kind, but only file dialogs read it back, and only
    // when no path is set.
    CurrentFolderMemory().Remember(clientId_, window->directory().absolutePath().toStdString());
    return S_OK;
}

} // namespace platform
