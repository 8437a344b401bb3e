#pragma once

// "Authentication": the server's own users ("Subversion authentication") or the system's
// accounts, and for the latter which methods the web server offers and whether user names are
// kept in UPN form.

#include "manager/server/server_settings_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

class CServerAuthenticationPage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 232;
    static constexpr int kSubversionRadio = 1060;
    static constexpr int kWindowsRadio = 1061;
    static constexpr int kBasicBox = 1062;
    static constexpr int kIntegratedBox = 1063;
    static constexpr int kUpnBox = 1064;

    CServerAuthenticationPage(CModel& model, IcServerPropertySheet& sheet);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;

private:
    void OnBasicClicked(bool checked);

    QRadioButton* subversion_ = nullptr;
    QRadioButton* windows_ = nullptr;
    QGroupBox* methods_ = nullptr;
    QGroupBox* other_ = nullptr;
    QCheckBox* basic_ = nullptr;
    QCheckBox* integrated_ = nullptr;
    QCheckBox* upn_ = nullptr;
};
