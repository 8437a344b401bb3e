#pragma once

// "Edit Repository Supervisors" and "Edit Tessaro Server Admins": a list of system accounts
// (security identifiers shown by name) with Add... (the account picker of the managed server)
// and Remove. OK replaces the caller's list with the listed accounts in row order; Cancel leaves
// it alone. The dialogs never call the server with the list: the calling page applies it.

#include "manager/accounts/accounts_list_view_ctrl.h"
#include "manager/client/model.h"
#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <string>
#include <vector>

class CServerAccountListDlg : public platform::Dialog {
public:
    static constexpr int kAccountList = 1005;
    static constexpr int kAddButton = 1006;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kNote = 1083;
    static constexpr int kHelpLink = 1128;
    static constexpr int kColumnWidth = 300;

    /// The texts and size that tell the two dialogs apart.
    struct Texts {
        int resourceId;
        const char* caption;
        const char* listLabel;
        const char* note;
        const char* helpLink;
        const char* helpAddress;
        int height;  ///< in dialog units; the width is the same for both
        int labelLines;
    };

protected:
    /// `model` (not owned) outlives the dialog; the accounts are those of its current server.
    /// `accounts` (not owned) is replaced on OK. `isDomainController` goes to the picker.
    CServerAccountListDlg(CModel& model, std::vector<std::string>& accounts, bool isDomainController,
                          const Texts& texts);

    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    void AddAccounts();

    CModel& model_;
    std::vector<std::string>& accounts_;
    bool isDomainController_;
    QTreeWidget* list_;
    CAccountsListViewCtrl listed_;
};

/// The accounts allowed to manage repositories remotely.
class CRepositorySupervisorsDlg final : public CServerAccountListDlg {
public:
    CRepositorySupervisorsDlg(CModel& model, std::vector<std::string>& supervisors, bool isDomainController);
};

/// The accounts allowed to administer the server remotely.
class CServerAdminsDlg final : public CServerAccountListDlg {
public:
    CServerAdminsDlg(CModel& model, std::vector<std::string>& admins, bool isDomainController);
};
