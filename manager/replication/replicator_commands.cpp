/*
 * Runs the Add menu of the replication page: the account command adds the accounts chosen in a
 * user and group picker, and the certificate command adds one common name from a dialog. Each add
 * returns whether the list changed, which the page uses to mark itself modified.
 */
#include "manager/replication/replicator_commands.h"

#include "manager/accounts/account_pickers.h"
#include "manager/client/display_format.h"
#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/replication/add_schannel_replicator_dlg.h"
#include "manager/replication/replication_error_dialog.h"
#include "manager/replication/replication_help_links.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "platform/ui/qt_text.h"

namespace replicator_commands {

namespace {

// String-table identifiers of the messages shown below.
constexpr std::uint32_t kNotSupportedText = 225;
constexpr std::uint32_t kDisabledText = 233;
constexpr std::uint32_t kCannotAddTitle = 244;

void ShowCertificateReplicatorsDisabled(QWidget* owner) {
    ShowReplicationErrorDialog(platform::AsHandle(owner), kCannotAddTitle,
                               FormatStringTableText(kDisabledText, {std::string(replication_help_links::kReplicationSettings)}));
}

} // namespace

std::vector<MenuCommand> AddMenu() {
    return {{kAddActiveDirectoryCommand, QStringLiteral("Add server authenticated by &Active Directory...")},
            {kAddCertificateCommand, QStringLiteral("Add server authenticated by &Replication Certificate...")}};
}

bool RunAddCommand(int command, QWidget* owner, CModel& model, CReplicatorsListCtrl& list,
                   bool certificateAuthentication, const std::vector<std::string>& suggestions) {
    switch (command) {
    case kAddActiveDirectoryCommand: return AddAccountReplicators(owner, model, list);
    case kAddCertificateCommand:
        return AddCertificateReplicator(owner, model, list, certificateAuthentication, suggestions);
    // An unknown command changes nothing and returns false.
    default: return false;
    }
}

bool AddAccountReplicators(QWidget* owner, CModel& model, CReplicatorsListCtrl& list) {
    CUserGroupPickerDlg picker(model, true);
    if (!picker.Show(owner)) return false;
    std::vector<ReplicatorEntry> entries;
    // Each chosen SID becomes one account entry; the result is whatever list.Add reports for them.
    for (const std::string& sid : picker.GetSids()) entries.push_back({ReplicatorEntry::kAccount, sid});
    return list.Add(entries);
}

bool AddCertificateReplicator(QWidget* owner, CModel& model, CReplicatorsListCtrl& list, bool certificateAuthentication,
                              const std::vector<std::string>& suggestions) {
    // The server feature is checked before the page's authentication flag, so a server without the
    // feature gets the not-supported message even when the flag is off.
    if (!model.IsFeatureSupported(ServerFeature::CertificateReplication)) {
        ShowCertificateReplicationNotSupported(owner);
        return false;
    }
    if (!certificateAuthentication) {
        ShowCertificateReplicatorsDisabled(owner);
        return false;
    }
    // The suggestions are offered in the dialog; closing it with anything but OK adds nothing.
    CAddSchannelReplicatorDlg dialog(suggestions);
    if (dialog.DoModal(owner) != platform::IDOK) return false;
    return list.Add({{ReplicatorEntry::kCertificate, dialog.GetCommonName()}});
}

void ShowCertificateReplicationNotSupported(QWidget* owner) {
    ShowMessage(platform::AsHandle(owner), platform::MB_OK | platform::MB_ICONERROR, kNotSupportedText);
}

} // namespace replicator_commands
