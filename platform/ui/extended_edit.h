#pragma once

// An edit in which Ctrl+A (with Ctrl as the only modifier) selects the whole text and scrolls the
// caret into view; every other key, Ctrl+Shift+A and Ctrl+Alt+A included, reaches the edit as it
// is.

#include <QLineEdit>

namespace platform {

class CExtendedEdit : public QLineEdit {
public:
    explicit CExtendedEdit(QWidget* parent = nullptr);

    /// Gives a QLineEdit, QPlainTextEdit or QTextEdit the same Ctrl+A behaviour (the filter is
    /// owned by the edit). Answers false for other widgets.
    static bool Attach(QWidget* edit);
};

} // namespace platform
