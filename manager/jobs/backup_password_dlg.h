#pragma once

// "Password": asks for the password that opens an encrypted backup file. After a wrong password
// the dialog comes back with the line "The password is incorrect. Please try again.", which
// disappears as soon as the password is edited. OK needs a password.

#include "platform/ui/dialog.h"
#include "platform/ui/static_text_with_icon.h"

#include <QLineEdit>

#include <string>

class CBackupPasswordDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 289;
    static constexpr int kPasswordEdit = 1010;
    static constexpr int kIncorrectPasswordLine = 1149;

    /// `showIncorrect`: a password was tried before and was wrong.
    explicit CBackupPasswordDlg(bool showIncorrect);

    /// After IDOK: the password as typed.
    std::string GetPassword() const;

protected:
    void UpdateOkButtonStatus() override;

private:
    QLineEdit* password_;
    platform::CStaticTextWithIcon* incorrect_;
};
