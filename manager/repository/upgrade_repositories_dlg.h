#pragma once

// "Upgrade Repositories": every repository of the server with its type and format, those behind
// the newest format checked; OK upgrades the checked ones from the top, unchecking each one done,
// and tells how many were upgraded. A failed upgrade stops the walk and keeps the dialog open
// with the rest still checked. A failure to read the repositories is shown and ends the dialog
// with IDCANCEL.

#include "manager/client/model.h"
#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <string>
#include <vector>

class CUpgradeRepositoriesDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 209;
    static constexpr int kRepositoryList = 1005;
    static constexpr int kNote = 1083;

    /// `model` (not owned) outlives the dialog.
    explicit CUpgradeRepositoriesDlg(CModel& model);

    /// The names of the checked rows, top to bottom.
    std::vector<std::string> GetCheckedRepositories() const;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    void Fill();

    CModel& model_;
    QTreeWidget* list_;
};
