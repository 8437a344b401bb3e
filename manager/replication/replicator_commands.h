#pragma once

// Adding replication partners to a CReplicatorsListCtrl, shared by the replication tabs of the
// server and of master repositories: the "A&dd..." drop-down menu and what its two commands do.

#include "manager/replication/menu_button.h"

#include <string>
#include <vector>

class CModel;
class CReplicatorsListCtrl;
class QWidget;

namespace replicator_commands {

inline constexpr int kAddMenuId = 328;
inline constexpr int kAddActiveDirectoryCommand = 32825;
inline constexpr int kAddCertificateCommand = 32826;

/// The entries of the "A&dd..." menu.
std::vector<MenuCommand> AddMenu();

/// Runs a command of the add menu over `owner`. `certificateAuthentication` says whether the server
/// accepts certificate-based replication (the server tab: its box; a repository tab: the server
/// setting read when it loaded); `suggestions` fill the common-name drop-down. True when the list
/// gained a row, which is when the page becomes modified. Provider failures propagate.
bool RunAddCommand(int command, QWidget* owner, CModel& model, CReplicatorsListCtrl& list,
                   bool certificateAuthentication, const std::vector<std::string>& suggestions);

/// The account picker; the chosen accounts are added as Active Directory partners.
bool AddAccountReplicators(QWidget* owner, CModel& model, CReplicatorsListCtrl& list);
/// Without CertificateReplication string 225; with certificate-based authentication off the
/// task dialog of strings 244 and 233; else CAddSchannelReplicatorDlg, whose name is added.
bool AddCertificateReplicator(QWidget* owner, CModel& model, CReplicatorsListCtrl& list, bool certificateAuthentication,
                              const std::vector<std::string>& suggestions);

/// String 225 as an error message box: the server is too old for certificate-based replication.
void ShowCertificateReplicationNotSupported(QWidget* owner);

} // namespace replicator_commands
