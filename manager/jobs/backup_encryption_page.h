#pragma once

#include "manager/jobs/backup_wizard_interface.h"
#include "manager/jobs/encryption_fields.h"
#include "platform/ui/base_property_page.h"

#include <optional>
#include <string>

/// Whether and how the backup file is encrypted. Its Next ("Back&up") runs the backup; a failed
/// backup keeps the page with everything typed.
class CBackupEncryptionPage final : public platform::CBasePropertyPageImpl {
public:
    /// `wizard` (not owned) outlives the page.
    explicit CBackupEncryptionPage(IcBackupWizard& wizard);

    /// 0 when encryption is off.
    std::uint32_t GetMethod() const { return fields_->GetMethod(); }
    /// Set only while encryption is on.
    std::optional<std::string> GetPassword() const;

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Back&up"); }

protected:
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcBackupWizard& wizard_;
    CEncryptionFields* fields_;
};
