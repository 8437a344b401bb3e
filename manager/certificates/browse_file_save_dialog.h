#pragma once

// The file-save picker: a new or existing file in an existing folder; replacing an existing file
// is confirmed first.

#include "platform/ui/browse_file_dialog.h"

#include <string>

class CBrowseFileSaveDialog final : public platform::CBrowseFileDialog {
public:
    using CBrowseFileDialog::CBrowseFileDialog;

protected:
    std::unique_ptr<QFileDialog> CreateSystemDialog(QWidget* owner) override;
};

/// The local path of a file the console reads or writes: a drive path is translated through the
/// drive map; any other text is taken as a path of this computer.
std::string LocalFileName(const std::string& path);
