/*
 * Opens a backup file on the server through the model. When the failure reason says a password is
 * missing or wrong, it asks for a password and tries again. The loop ends with the opened backup,
 * with empty when the prompt is cancelled, or with any other exception rethrown.
 */
#include "manager/jobs/backup_opening.h"

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/jobs/backup_password_dlg.h"

namespace {

// ProbableReason of a backup that cannot be opened without a password, or not with this one.
constexpr std::uint32_t kPasswordMissing = 15;
constexpr std::uint32_t kPasswordWrong = 16;

// Either reason leads to the password prompt; every other reason is not handled here.
bool NeedsPassword(const WMIClientException& failure) {
    return failure.GetProbableReason() == kPasswordMissing || failure.GetProbableReason() == kPasswordWrong;
}

} // namespace

std::optional<OpenedBackup> OpenBackup(CModel& model, QWidget* owner, const std::string& path,
                                       const std::optional<RemoteCredential>& credential) {
    // The first attempt is made without a password, using the caller's credential.
    OpenedBackup opened{{}, std::nullopt, credential};
    for (;;) {
        try {
            opened.info = model.GetBackup(path, opened.password, credential);
            return opened;
        } catch (const WMIClientException& failure) {
            // Failures for other reasons are passed on unchanged to the caller.
            if (!NeedsPassword(failure)) throw;
        }
        // The incorrect-password line is shown only once a password has already been tried, that
        // is, from the second prompt on.
        CBackupPasswordDlg prompt(opened.password.has_value());
        // Cancelling stops the loop with no result.
        if (prompt.DoModal(owner) != platform::IDOK) return std::nullopt;
        opened.password = prompt.GetPassword();
    }
}
