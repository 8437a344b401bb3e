#pragma once

// The destination step of the backup job wizard: the folder the job writes to, whether the files
// go to a nested folder with the job's name, and the credentials the job service uses for it.
// Until the user types a folder, every visit shows the server's default backup folder.

#include "manager/jobs/backup_job_wizard_interface.h"
#include "manager/jobs/credentials_group.h"
#include "platform/ui/base_property_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <string>

class CBackupJobDestinationStep final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kResourceId = backup_job_wizard::kDestinationStep;
    static constexpr int kDestinationEdit = 1232;
    static constexpr int kNestedFolderBox = 1305;
    static constexpr int kServiceCredentialsRadio = 1300;
    static constexpr int kCustomCredentialsRadio = 1301;

    /// `wizard` (not owned) outlives the step.
    explicit CBackupJobDestinationStep(IcBackupJobWizard& wizard);

    /// The trimmed destination, with `jobName` (trimmed by the caller) joined to it by one
    /// backslash when the nested-folder box is checked.
    std::string GetBackupDirectory(const std::string& jobName) const;
    const CCredentialsGroup& Credentials() const { return *credentials_; }

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    std::string GetDestination() const;
    void Browse();

    IcBackupJobWizard& wizard_;
    QLineEdit* destination_;
    QPushButton* browse_;
    QCheckBox* nested_;
    CCredentialsGroup* credentials_;
    bool destinationTyped_ = false;
};
