#pragma once

// The retention step of the backup job wizard, 30 days at first. It is the last input step: Next
// reads "Cr&eate" and, with a valid period, creates the job; a failure keeps the step. Back
// returns to the timetable step of the chosen backup type.

#include "manager/jobs/backup_job_wizard_interface.h"
#include "manager/jobs/retention_editor.h"
#include "platform/ui/base_property_page.h"

#include <cstdint>

class CBackupJobRetentionStep final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kResourceId = backup_job_wizard::kRetentionStep;

    /// `wizard` (not owned) outlives the step.
    explicit CBackupJobRetentionStep(IcBackupJobWizard& wizard);

    std::uint32_t GetRetentionDays() const { return editor_->GetValue(); }
    CRetentionEditor* Editor() const { return editor_; }

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcBackupJobWizard& wizard_;
    CRetentionEditor* editor_;
};
