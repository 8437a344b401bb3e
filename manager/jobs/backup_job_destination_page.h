#pragma once

// The "Destination" tab of a backup job's property sheet: the folder the job writes to and the
// account it writes with (the job service's own, or a user name and password). The stored
// password never comes back from the server: the password edit shows a stand-in until the user
// types, and only a typed password is sent.

#include "manager/jobs/job_property_page.h"

class CCredentialsGroup;
class QLineEdit;
class QPushButton;

class CBackupJobDestinationPage final : public CJobPropertyPage {
public:
    static constexpr int kPageId = 311;
    static constexpr int kFolderEdit = 1232;
    static constexpr int kServiceCredentialsRadio = 1300;
    static constexpr int kCustomCredentialsRadio = 1301;

    explicit CBackupJobDestinationPage(IcBackupJobPropertySheet& sheet);

    CCredentialsGroup& Credentials() const { return *credentials_; }

protected:
    void OnInitDialog() override;
    void Load() override;
    int ApplyChanges() override;

private:
    void UpdatePlaceholder();

    IcBackupJobPropertySheet& backupSheet_;
    QLineEdit* folder_;
    QPushButton* browse_;
    CCredentialsGroup* credentials_;
};
