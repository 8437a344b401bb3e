#pragma once

// The grey stand-in a password edit shows for a password the server keeps but never gives back:
// 15 of the edit's own password characters, shown while the edit is empty.

class QLineEdit;

inline constexpr int kPasswordPlaceholderLength = 15;

/// Shows the stand-in in `edit` (also while it is disabled), or removes it.
void ShowPasswordPlaceholder(QLineEdit* edit, bool shown);
