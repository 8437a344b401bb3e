#pragma once

// The "Retention" tab of a backup job's property sheet: how many days backups are kept. Apply
// refuses 0 days and sends the retention period.

#include "manager/jobs/job_property_page.h"

class CRetentionEditor;

class CBackupJobRetentionPage final : public CJobPropertyPage {
public:
    static constexpr int kPageId = 315;

    explicit CBackupJobRetentionPage(IcBackupJobPropertySheet& sheet);

    CRetentionEditor& Editor() const { return *editor_; }

protected:
    void Load() override;
    int ApplyChanges() override;

private:
    IcBackupJobPropertySheet& backupSheet_;
    CRetentionEditor* editor_;
};
