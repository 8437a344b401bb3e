#pragma once

// The type step of the backup job wizard: full backups only, or incremental backups with a weekly
// full backup (chosen at first). Next goes to the timetable step of the chosen type.

#include "manager/jobs/backup_job_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QRadioButton>

class CBackupJobTypeStep final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kResourceId = backup_job_wizard::kTypeStep;
    static constexpr int kFullRadio = 1258;
    static constexpr int kIncrementalRadio = 1259;

    CBackupJobTypeStep();

    bool IsIncremental() const { return !full_->isChecked(); }

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    QRadioButton* full_;
    QRadioButton* incremental_;
};
