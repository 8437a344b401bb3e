#pragma once

#include "manager/jobs/credentials_group.h"
#include "manager/jobs/restore_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPushButton>

#include <string>

/// The backup file to restore from and the account the server uses to reach its folder. Next
/// opens the backup on the server, asking for its password when it is encrypted; the page stays
/// when the file cannot be opened or the password prompt is cancelled.
class CRestoreSourcePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPathEdit = 1230;

    /// `wizard` (not owned) outlives the page.
    explicit CRestoreSourcePage(IcRestoreWizard& wizard);

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    std::string GetPath() const;
    void Browse();

    IcRestoreWizard& wizard_;
    QLineEdit* path_;
    QPushButton* browse_;
    CCredentialsGroup* credentials_;
};
