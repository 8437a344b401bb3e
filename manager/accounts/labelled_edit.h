#pragma once

// The rows of the account dialogs: a label over a line edit that spans the dialog.

#include <QLineEdit>
#include <QString>
#include <QWidget>

/// A label with `text` at `top` (dialog units) and, under it, an edit with id `id` that the
/// label's access key focuses; `password` hides what is typed. Both are children of `dialog`.
QLineEdit* LabelledEdit(QWidget* dialog, int id, const QString& text, bool password, int top);
