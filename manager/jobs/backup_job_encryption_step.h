#pragma once

// The encryption step of the backup job wizard. With encryption on, Next needs both passwords and
// refuses a password outside printable ASCII, then a confirmation that differs.

#include "manager/jobs/backup_job_wizard_interface.h"
#include "manager/jobs/encryption_fields.h"
#include "platform/ui/base_property_page.h"

class CBackupJobEncryptionStep final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kResourceId = backup_job_wizard::kEncryptionStep;

    /// `wizard` (not owned) outlives the step.
    explicit CBackupJobEncryptionStep(IcBackupJobWizard& wizard);

    const CEncryptionFields& Fields() const { return *fields_; }

protected:
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    CEncryptionFields* fields_;
};
