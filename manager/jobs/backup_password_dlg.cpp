/*
 * Builds the password dialog for an encrypted backup. Its controls are a labelled password edit,
 * an error line with an icon and OK/Cancel buttons. The error line is shown only when asked for
 * and hides on the first edit. OK stays disabled while the edit is empty.
 */
#include "manager/jobs/backup_password_dlg.h"

#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 230;
constexpr int kHeight = 80;
constexpr int kIconSize = 16;
} // namespace

CBackupPasswordDlg::CBackupPasswordDlg(bool showIncorrect) : Dialog(nullptr, kResourceId) {
    setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Enter &password to open the encrypted backup file:"), this);
    password_ = platform::WithId(kPasswordEdit, new QLineEdit(this));
    // Typed characters are masked.
    password_->setEchoMode(QLineEdit::Password);
    // The label's &p mnemonic moves focus to the edit.
    label->setBuddy(password_);
    incorrect_ = platform::WithId(
        kIncorrectPasswordLine,
        new platform::CStaticTextWithIcon(QStringLiteral("The password is incorrect. Please try again."), this));
    incorrect_->SetIcon(platform::IDI_ERROR, kIconSize, kIconSize);
    incorrect_->SetCenterImage(true);
    // The line keeps its place while hidden, so the dialog does not change its size.
    QSizePolicy keepPlace = incorrect_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    incorrect_->setSizePolicy(keepPlace);
    // The error line is visible only when a previous password was tried and was wrong.
    incorrect_->setVisible(showIncorrect);
    layout->addWidget(label);
    layout->addWidget(password_);
    layout->addWidget(incorrect_);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
    // Changes in the edit re-run the OK button check.
    UpdateOnChange(password_);
    // textEdited fires only on user edits, so the line disappears as soon as the user starts
    // correcting the password.
    connect(password_, &QLineEdit::textEdited, this, [this] { incorrect_->hide(); });
}

// The text is converted from QString as typed, without trimming.
std::string CBackupPasswordDlg::GetPassword() const { return platform::FromQString(password_->text()); }

void CBackupPasswordDlg::UpdateOkButtonStatus() {
    // Example: an empty edit disables OK, and a single character enables it.
    Control<QPushButton>(platform::IDOK)->setEnabled(!password_->text().isEmpty());
}
