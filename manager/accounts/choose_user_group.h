#pragma once

// "Choose User or Group": the server's groups and users in one list, under the headings "Groups"
// and "Users" (in that order), each sorted by name without regard to case. Several rows may be
// chosen; OK is enabled while at least one is selected, and a double-click on a row chooses it.

#include "manager/client/model.h"
#include "manager/client/remote_records.h"
#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <vector>

class CChooseUserGroup final : public platform::Dialog {
public:
    static constexpr int kAccountList = 1040;
    /// The narrowest the list's column gets.
    static constexpr int kMinimumColumnWidth = 100;

    /// `model` (not owned) outlives the dialog.
    explicit CChooseUserGroup(CModel& model);

    /// After OK: the chosen accounts in list order, of kind User or Group.
    const std::vector<RemoteAccount>& GetChosen() const { return chosen_; }

    /// The heading rows, "Groups" then "Users".
    QTreeWidgetItem* GroupsHeading() const { return groups_; }
    QTreeWidgetItem* UsersHeading() const { return users_; }

protected:
    /// Lists the server's users and groups; a failure is shown and the list stays empty.
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitColumn();

    CModel& model_;
    QTreeWidget* list_;
    QTreeWidgetItem* groups_;
    QTreeWidgetItem* users_;
    std::vector<RemoteAccount> chosen_;
};
