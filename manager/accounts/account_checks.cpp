/*
 * Each check passes silently or goes through Refuse, which shows the error over the dialog and
 * then puts the focus on the edit at fault.
 */
#include "manager/accounts/account_checks.h"

#include "manager/client/error_presentation.h"
#include "manager/client/validators.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

namespace {

// String id of the mismatch message shown by CheckPasswordConfirmed.
constexpr std::uint32_t kPasswordNotConfirmed = 101;

void Refuse(QWidget* owner, QLineEdit* edit, std::uint32_t text) {
    ShowMessage(platform::AsHandle(owner), platform::MB_OK | platform::MB_ICONERROR, text);
    platform::FocusControl(owner, edit);
}

} // namespace

std::string TrimmedText(const QLineEdit* edit) { return platform::FromQString(edit->text().trimmed()); }

bool CheckAccountName(QWidget* owner, QLineEdit* edit, const std::string& name, std::uint32_t errorText) {
    if (IsAccountName(name)) return true;
    Refuse(owner, edit, errorText);
    return false;
}

bool CheckPasswordConfirmed(QWidget* owner, QLineEdit* password, QLineEdit* confirmation) {
    // Compared without trimming, so a trailing space in only one edit fails the check.
    if (password->text() == confirmation->text()) return true;
    Refuse(owner, confirmation, kPasswordNotConfirmed);
    return false;
}

bool CallServer(QWidget* owner, const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(owner), error);
        return false;
    }
}
