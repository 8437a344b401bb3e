#pragma once

// "Choose User or Group" of the Security page: "Everyone" under "Special", then the server's
// groups and users under "Groups" and "Users", each sorted ignoring case. "&Create user..."
// (hidden under Windows authentication) creates a user and selects it. OK, enabled while a row
// is selected, answers one account per selected row; a double-click chooses its row.

#include "manager/client/model.h"
#include "manager/client/remote_records.h"
#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <vector>

class CAddPermissionDlg final : public platform::Dialog {
public:
    static constexpr int kAccountList = 1040;
    static constexpr int kCreateUserButton = 1041;
    static constexpr int kMinimumColumnWidth = 100;

    /// `model` (not owned) outlives the dialog.
    explicit CAddPermissionDlg(CModel& model);

    /// After OK: the chosen accounts in list order.
    const std::vector<RemoteAccount>& GetChosen() const { return chosen_; }

protected:
    /// Reads the server's lists; on a failure the error is shown over the owner and the dialog
    /// ends as cancelled.
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillFromServer();
    void CreateUser();

    CModel& model_;
    QTreeWidget* list_;
    QTreeWidgetItem* special_;
    QTreeWidgetItem* groups_;
    QTreeWidgetItem* users_;
    std::vector<RemoteAccount> chosen_;
};
