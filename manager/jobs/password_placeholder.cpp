/*
 * Sets or clears a password edit's placeholder text, built from the password character of the
 * edit's own style.
 */
#include "manager/jobs/password_placeholder.h"

#include <QLineEdit>
#include <QStyle>

void ShowPasswordPlaceholder(QLineEdit* edit, bool shown) {
    if (!shown) {
        edit->setPlaceholderText(QString());
        return;
    }
    // The style hint gives the mask character as an int; it is narrowed to one UTF-16 unit and
    // repeated kPasswordPlaceholderLength times.
    const int maskCharacter = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    edit->setPlaceholderText(QString(kPasswordPlaceholderLength, QChar(static_cast<char16_t>(maskCharacter))));
}
