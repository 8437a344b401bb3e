#pragma once

// "Logging": whether the web server logs every HTTP request and the Subversion operations.

#include "manager/server/server_settings_page.h"

#include <QCheckBox>

class CServerLoggingPage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 239;
    static constexpr int kAccessLoggingBox = 1121;
    static constexpr int kOperationalLoggingBox = 1122;

    CServerLoggingPage(CModel& model, IcServerPropertySheet& sheet);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;

private:
    QCheckBox* access_ = nullptr;
    QCheckBox* operational_ = nullptr;
};
