#pragma once

// "Web Interface": whether addresses of the legacy web interface are redirected to the current one.

#include "manager/server/server_settings_page.h"

#include <QCheckBox>

class CWebInterfacePage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 277;
    static constexpr int kRedirectBox = 1070;

    CWebInterfacePage(CModel& model, IcServerPropertySheet& sheet);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;

private:
    QCheckBox* redirect_ = nullptr;
};
