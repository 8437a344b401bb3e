#pragma once

// The checks the user and group dialogs make before they call the server, and the way they call
// it. A failed check is shown as an error message box owned by the dialog and moves the focus to
// the control at fault; everything typed stays.

#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

/// The text of `edit` without white space at either end.
std::string TrimmedText(const QLineEdit* edit);

/// True when `name` has only ASCII letters, digits, "-", "." and "_"; otherwise shows string
/// `errorText` and answers false.
bool CheckAccountName(QWidget* owner, QLineEdit* edit, const std::string& name, std::uint32_t errorText);

/// True when both edits hold the same text (compared exactly); otherwise shows string 101 and
/// answers false.
bool CheckPasswordConfirmed(QWidget* owner, QLineEdit* password, QLineEdit* confirmation);

/// Runs `call` (a model operation); a failure of the console's exception family is shown over
/// `owner` and answers false.
bool CallServer(QWidget* owner, const std::function<void()>& call);
