#pragma once

#include "platform/ui/browse_dialog.h"

#include <span>
#include <string>
#include <vector>

namespace platform {

/// One entry of a file picker's type list: the name shown ("All Files (*.*)") and its patterns,
/// separated by ";" ("*.cer;*.pem").
struct FileType {
    std::string name;
    std::string pattern;
};

/// The base of the file pickers: a default extension and the file types.
class CBrowseFileDialog : public CBrowseDialogBase {
public:
    using CBrowseDialogBase::CBrowseDialogBase;

    void SetFileTypes(std::span<const FileType> types) { types_.assign(types.begin(), types.end()); }
    /// Added to a typed name without extension (".pfx" or "pfx"); empty for none.
    void SetDefaultExtension(std::string extension) { defaultExtension_ = std::move(extension); }

protected:
    std::unique_ptr<QFileDialog> CreateSystemDialog(QWidget* owner) override = 0;
    bool IsFileDialog() const override { return true; }
    /// Applies the default extension and the file types to `window`.
    void ApplyTypes(QFileDialog& window) const;

private:
    std::vector<FileType> types_;
    std::string defaultExtension_;
};

/// The file-open picker: one existing file.
class CBrowseFileOpenDialog : public CBrowseFileDialog {
public:
    using CBrowseFileDialog::CBrowseFileDialog;

protected:
    std::unique_ptr<QFileDialog> CreateSystemDialog(QWidget* owner) override;
};

} // namespace platform
