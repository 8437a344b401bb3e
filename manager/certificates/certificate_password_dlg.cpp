/*
 * Builds the password prompt and adapts it to the recognisers' password callback. ParsePkcs12
 * calls GetPassword once per attempt, and each call opens a new modal dialog over the owner.
 */
#include "manager/certificates/certificate_password_dlg.h"

#include "platform/ui/qt_text.h"

#include <QVBoxLayout>

CCertificatePasswordDlg::CCertificatePasswordDlg(QWidget* parent, bool retry) : Dialog(parent, kResourceId) {
    setWindowTitle(QStringLiteral("Certificate Import"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Please type the &password for the encrypted file:"), this);
    password_ = platform::WithId(kPasswordEdit, new QLineEdit(this));
    password_->setEchoMode(QLineEdit::Password);
    caption->setBuddy(password_);
    layout->addWidget(caption);
    layout->addWidget(password_);
    auto* incorrect = platform::WithId(
        kIncorrectLine, new QLabel(QStringLiteral("The password you entered is incorrect. Please try again."), this));
    // The warning line is always created, but it is visible only on a retry, after a wrong
    // password.
    incorrect->setVisible(retry);
    layout->addWidget(incorrect);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    setMinimumWidth(340);
}

std::string CCertificatePasswordDlg::GetPassword() const { return platform::FromQString(password_->text()); }

bool PasswordCallback::GetPassword(bool retry, std::string& password) {
    // The dialog is created without a parent; DoModal receives the owner instead.
    CCertificatePasswordDlg dialog(nullptr, retry);
    // Any close other than OK declines, including Cancel, and `password` keeps its previous value.
    if (dialog.DoModal(owner_) != platform::IDOK) return false;
    password = dialog.GetPassword();
    return true;
}
