/*
 * Sets up the file pickers. ApplyTypes turns the default extension and the FileType list into Qt's
 * default suffix and name filters. The open picker builds on the shared picker window and then
 * applies them.
 */
#include "platform/ui/browse_file_dialog.h"

#include "platform/ui/qt_text.h"

namespace platform {

void CBrowseFileDialog::ApplyTypes(QFileDialog& window) const {
    std::string extension = defaultExtension_;
    // The leading dot is stripped because the suffix is given to Qt without it: ".pfx" and "pfx"
    // both become "pfx".
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    if (!extension.empty()) window.setDefaultSuffix(ToQString(extension));
    if (types_.empty()) return;
    QStringList filters;
    for (const FileType& type : types_) {
        QStringList patterns = ToQString(type.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*"); // names without a dot too
        }
        // For example, {"Certificates", "*.cer; *.pem"} becomes "Certificates (*.cer *.pem)".
        // HideNameFilterDetails then shows only the name part.
        filters << ToQString(type.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    window.setOption(QFileDialog::HideNameFilterDetails);
    window.setNameFilters(filters);
}

std::unique_ptr<QFileDialog> CBrowseFileOpenDialog::CreateSystemDialog(QWidget* owner) {
    auto window = MakePickerWindow(owner);
    window->setFileMode(QFileDialog::ExistingFile);
    window->setAcceptMode(QFileDialog::AcceptOpen);
    ApplyTypes(*window);
    return window;
}

} // namespace platform
