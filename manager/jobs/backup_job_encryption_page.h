#pragma once

// The "Encryption" tab of a backup job's property sheet: whether and how the job's backups are
// encrypted. The stored password never comes back from the server: both password edits show a
// stand-in for it. Apply sends the method, and the password only when one was typed (turning
// encryption on for a job that had none requires one).

#include "manager/jobs/job_property_page.h"

class CEncryptionFields;

class CBackupJobEncryptionPage final : public CJobPropertyPage {
public:
    static constexpr int kPageId = 342;

    explicit CBackupJobEncryptionPage(IcBackupJobPropertySheet& sheet);

    CEncryptionFields& Fields() const { return *fields_; }

protected:
    void Load() override;
    int ApplyChanges() override;

private:
    void OnFieldsChanged();
    void UpdatePlaceholders();

    IcBackupJobPropertySheet& backupSheet_;
    CEncryptionFields* fields_;
};
