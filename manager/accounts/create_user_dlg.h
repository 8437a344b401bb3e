#pragma once

// "Create New User": a user name, a password typed twice, OK and Cancel. OK is enabled while the
// trimmed name is not empty; it checks the name first, then the confirmation, and creates the
// user through the model (which tells its listeners OnUserCreated). A refused check or a failed
// call keeps the dialog open with everything typed.

#include "manager/client/model.h"
#include "platform/ui/dialog.h"

#include <QLineEdit>

class CCreateUserDlg final : public platform::Dialog {
public:
    static constexpr int kNameEdit = 1003;
    static constexpr int kPasswordEdit = 1004;
    static constexpr int kConfirmEdit = 1005;
    static constexpr int kCaseNote = 1006;

    /// `model` (not owned) outlives the dialog.
    explicit CCreateUserDlg(CModel& model);

protected:
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    CModel& model_;
    QLineEdit* name_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
};
