/*
 * Builds a dialog with two masked password fields, puts the user name into the title when it opens
 * and sets the password through the model on OK. OnOK stops at the first failure: first a mismatch
 * between the two entries, then a server call that CallServer reports as failed. Only a successful
 * call closes the dialog.
 */
#include "manager/accounts/set_password_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/labelled_edit.h"
#include "manager/accounts/resizable_layout.h"
#include "manager/client/exception.h"
#include "platform/ui/window_helpers.h"

CSetPasswordDlg::CSetPasswordDlg(CModel& model, std::string user)
    : Dialog(nullptr), model_(model), user_(std::move(user)) {
    // The %1 is filled in with the user name by ExpandWindowText in OnInitDialog.
    setWindowTitle(QStringLiteral("Set Password for '%1'"));
    password_ = LabelledEdit(this, kPasswordEdit, QStringLiteral("&New password:"), true, 7);
    confirmation_ = LabelledEdit(this, kConfirmEdit, QStringLiteral("&Confirm password:"), true, 36);
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    LayOutResizable(*this, 220, 86, {{kPasswordEdit, platform::kStretchX}, {kConfirmEdit, platform::kStretchX}});
}

void CSetPasswordDlg::OnInitDialog() {
    // A failure to expand the title is raised as out-of-memory.
    if (FAILED(platform::ExpandWindowText(this, user_))) Raise(E_OUTOFMEMORY);
}

void CSetPasswordDlg::OnOK() {
    if (!CheckPasswordConfirmed(this, password_, confirmation_)) return;
    const std::string password = password_->text().toStdString();
    // The password is copied before the call because the lambda captures it by reference.
    if (CallServer(this, [&] { model_.SetPassword(user_, password); })) EndDialog(platform::IDOK);
}
