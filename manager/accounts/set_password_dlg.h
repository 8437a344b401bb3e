#pragma once

// "Set Password for '<user>'": the new password typed twice, OK and Cancel. OK checks the
// confirmation and sets the password through the model; a mismatch or a failed call keeps the
// dialog open.

#include "manager/client/model.h"
#include "platform/ui/dialog.h"

#include <QLineEdit>

#include <string>

class CSetPasswordDlg final : public platform::Dialog {
public:
    static constexpr int kPasswordEdit = 1004;
    static constexpr int kConfirmEdit = 1005;

    /// `model` (not owned) outlives the dialog; `user` is the user whose password is set.
    CSetPasswordDlg(CModel& model, std::string user);

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    CModel& model_;
    std::string user_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
};
