#pragma once

// "Storage": the folder the server keeps its repositories in and whether the server adjusts the
// folder's permissions itself. Apply offers to create a missing folder and restarts the web
// server and the replication service when they run.

#include "manager/server/server_settings_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

class CServerStoragePage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 123;
    static constexpr int kRootEdit = 1031;
    static constexpr int kBrowseButton = 1030;
    static constexpr int kAdjustPermissionsBox = 1125;
    static constexpr int kNetworkDriveLink = 1127;

    CServerStoragePage(CModel& model, IcServerPropertySheet& sheet);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;
    std::vector<ServerService> ServicesToRestart() const override;

private:
    QLineEdit* root_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* adjust_ = nullptr;
};
