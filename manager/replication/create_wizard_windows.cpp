/*
 * Gives the create repository wizard three stateless callbacks, bundled in
 * CreateWizardReplicationWindows, that each open one replication window and turn its outcome into
 * a plain value. The callbacks return the chosen authentication options or null, show an
 * explanation and return nothing, or return a replicator common name or nullopt. Each call takes
 * the model and the owner window it is given and keeps nothing between calls.
 */
#include "manager/replication/create_wizard_windows.h"

#include "manager/client/error_presentation.h"
#include "manager/replication/replication_error_dialog.h"
#include "manager/replication/replication_help_links.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "manager/replication/slave_auth_options_dlg.h"
#include "platform/ui/qt_text.h"

namespace {

constexpr std::uint32_t kSecureConnectionTitle = 230;
constexpr std::uint32_t kSecureConnectionContent = 231;

std::unique_ptr<RemoteHalyxAuthOptions> ChooseSlaveAuthOptions(CModel& model, const RemoteHalyxAuthOptions& current,
                                                               QWidget* owner) {
    // The dialog opens on the wizard's current options; a null result tells the wizard the user
    // cancelled and its options stand.
    CSlaveAuthOptionsDlg dialog(model, &current);
    if (dialog.DoModal(owner) != platform::IDOK) return nullptr;
    return dialog.TakeOptions();
}

void ShowSecureConnectionFailure(const std::string& message, QWidget* owner) {
    // The help link is placed into the explanation text, and the provider's message goes under it
    // as the details.
    ShowReplicationErrorDialog(
        platform::AsHandle(owner), kSecureConnectionTitle,
        FormatStringTableText(kSecureConnectionContent, {std::string(replication_help_links::kReplicationCertificates)}),
        message);
}

std::optional<std::string> AskCertificateReplicator(CModel& model, bool certificateAuthentication,
                                                    const std::vector<std::string>& suggestions, QWidget* owner) {
    // The replication tabs' command adds to their list; this list only carries the answer.
    CReplicatorsListCtrl answer(0, model, nullptr);
    // A false result means the user backed out of the command, which the wizard sees as nullopt.
    if (!replicator_commands::AddCertificateReplicator(owner, model, answer, certificateAuthentication, suggestions))
        return std::nullopt;
    // On success the first common name the command put into this throwaway list is the answer.
    return answer.CommonNames().front();
}

} // namespace

CreateWizardReplicationWindows CreateWizardWindows() {
    return {ChooseSlaveAuthOptions, ShowSecureConnectionFailure, AskCertificateReplicator};
}
