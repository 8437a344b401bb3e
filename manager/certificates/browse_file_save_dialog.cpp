/*
 * Sets up the system save dialog for this picker and maps drive paths to local file names. A path
 * the drive map cannot translate is used unchanged.
 */
#include "manager/certificates/browse_file_save_dialog.h"

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"

std::unique_ptr<QFileDialog> CBrowseFileSaveDialog::CreateSystemDialog(QWidget* owner) {
    auto window = MakePickerWindow(owner);
    // Any file name may be typed, not only an existing one, and the dialog accepts for saving with
    // the picker's file types applied.
    window->setFileMode(QFileDialog::AnyFile);
    window->setAcceptMode(QFileDialog::AcceptSave);
    ApplyTypes(*window);
    return window;
}

std::string LocalFileName(const std::string& path) {
    if (const auto local = platform::ToLocalPath(platform::CurrentDriveMap(), path)) return local->string();
    return path;
}
