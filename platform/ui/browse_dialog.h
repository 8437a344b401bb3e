#pragma once

// The folder and file pickers. They browse the console's own file system and speak drive paths
// ("C:\folder"): the path given is translated through the drive map to seed the picker, and the
// chosen item is translated back. A picker refuses (and stays open on) a choice outside every
// mapped drive. Each kind of picker, named by its client identifier, remembers the folder it was
// last left in (folder_memory.h).

#include "platform/base/guid.h"
#include "platform/base/hresult.h"

#include <QFileDialog>

#include <memory>
#include <string>

namespace platform {

/// The folder picker.
class CBrowseDialogBase {
public:
    explicit CBrowseDialogBase(const GUID& clientId);
    virtual ~CBrowseDialogBase() = default;

    /// The known folder the picker starts in when no path is given (picker_folders.h); the
    /// Computer folder unless set.
    void SetDefaultFolder(const GUID& knownFolderId) { defaultFolder_ = knownFolderId; }
    void SetPath(std::string path) { path_ = std::move(path); }
    /// The chosen path after Show answered S_OK, else the path that was set.
    const std::string& GetPath() const { return path_; }
    const GUID& ClientId() const { return clientId_; }

    /// Runs the picker over `owner`. S_OK: the user chose, GetPath() holds the drive path;
    /// S_FALSE: the user cancelled, the path is unchanged; a failure when the file system refused
    /// to seed the picker.
    HRESULT Show(QWidget* owner);

protected:
    /// The picker window, set up for its kind (the folder picker: existing folders only).
    virtual std::unique_ptr<QFileDialog> CreateSystemDialog(QWidget* owner);
    /// Without a path, a file dialog starts in the remembered folder of its kind and only then in
    /// the default folder; the folder picker always starts in the default folder.
    virtual bool IsFileDialog() const { return false; }
    /// A picker window that translates and checks the chosen item (the base of every picker).
    static std::unique_ptr<QFileDialog> MakePickerWindow(QWidget* owner);

private:
    GUID clientId_;
    GUID defaultFolder_;
    std::string path_;
};

} // namespace platform
