/*
 * Collects a name and a password typed twice, and creates the user through the model on OK. The
 * checks run name first, then the confirmation, and each refusal returns before any server call.
 * Only a successful CreateUser ends the dialog with OK.
 */
#include "manager/accounts/create_user_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/labelled_edit.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/static_text_with_icon.h"

namespace {
constexpr std::uint32_t kInvalidUserName = 103;
} // namespace

CCreateUserDlg::CCreateUserDlg(CModel& model) : Dialog(nullptr), model_(model) {
    setWindowTitle(QStringLiteral("Create New User"));
    name_ = LabelledEdit(this, kNameEdit, QStringLiteral("&User name:"), false, 7);
    password_ = LabelledEdit(this, kPasswordEdit, QStringLiteral("&Password:"), true, 36);
    confirmation_ = LabelledEdit(this, kConfirmEdit, QStringLiteral("&Confirm password:"), true, 65);
    auto* note = platform::WithId(
        kCaseNote, new platform::CStaticTextWithIcon(QStringLiteral("User name and password are case sensitive."), this));
    // An information icon, centred beside the case note.
    note->SetIcon(platform::IDI_INFORMATION, 16, 16);
    note->SetCenterImage(true);
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(note, 7, 94, 206, 12);
    LayOutResizable(*this, 220, 134,
                    {{kNameEdit, platform::kStretchX},
                     {kPasswordEdit, platform::kStretchX},
                     {kConfirmEdit, platform::kStretchX},
                     {kCaseNote, platform::kStretchX}});
    // Only the name edit is watched, so OK's state never depends on the password fields.
    UpdateOnChange(name_);
}

// A name of whitespace alone does not enable OK.
void CCreateUserDlg::UpdateOkButtonStatus() { Control<QPushButton>(platform::IDOK)->setEnabled(!TrimmedText(name_).empty()); }

void CCreateUserDlg::OnOK() {
    const std::string name = TrimmedText(name_);
    if (!CheckAccountName(this, name_, name, kInvalidUserName)) return;
    if (!CheckPasswordConfirmed(this, password_, confirmation_)) return;
    // The password is sent as typed, untrimmed, unlike the name.
    const std::string password = password_->text().toStdString();
    if (CallServer(this, [&] { model_.CreateUser(name, password); })) EndDialog(platform::IDOK);
}
