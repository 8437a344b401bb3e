#pragma once

// The "Delegation" tab of a repository: whether supervisors may manage the repository remotely,
// and which system accounts may. Delegation needs Windows authentication on the server: checking
// the box under Subversion authentication is refused (string 163). Apply writes the flag and the
// listed accounts (SetDelegationSettings) and reads them back.

#include "manager/accounts/accounts_list_view_ctrl.h"
#include "manager/client/model.h"
#include "platform/ui/base_property_page.h"

#include <string>

class QCheckBox;
class QPushButton;
class QTreeWidget;

class CDelegationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPageId = 248;
    static constexpr int kEnableCheck = 1163;
    static constexpr int kSupervisorList = 1005;
    static constexpr int kAddButton = 1006;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kHelpLink = 1128;
    static constexpr const char* kHelpAddress = "https://help.tessaro-server.com/kb/repository-management-delegation";

    /// `model` (not owned) outlives the page; `windowsAuthentication` is the server's
    /// authentication mode as the console last read it.
    CDelegationPage(CModel& model, std::string repository, bool windowsAuthentication);

    QTreeWidget* List() const { return list_; }
    /// The listed supervisors' security identifiers, in row order.
    std::vector<std::string> Supervisors() const { return listed_.GetAccounts(); }

protected:
    void OnInitDialog() override;
    int OnApply() override;
    void UpdateButtonStatus() override;

private:
    void Load();
    void OnEnableClicked();
    void OnAdd();

    CModel& model_;
    std::string repository_;
    bool windowsAuthentication_;
    QCheckBox* enable_;
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    CAccountsListViewCtrl listed_;
};
