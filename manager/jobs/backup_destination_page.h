#pragma once

#include "manager/jobs/backup_wizard_interface.h"
#include "manager/jobs/credentials_group.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>

/// Where the backup file goes: the folder (the server's default backup folder at first), the
/// file name (proposed from the repository name and the time the page first opened), and the
/// account the server uses to reach the folder.
class CBackupDestinationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFolderEdit = 1303;
    static constexpr int kFileNameEdit = 1304;

    /// `wizard` (not owned) outlives the page.
    explicit CBackupDestinationPage(IcBackupWizard& wizard);

    /// The folder and file name (both trimmed) joined with one backslash.
    std::string GetBackupPath() const;
    /// Set only when custom credentials are chosen.
    std::optional<RemoteCredential> GetCredential() const { return credentials_->GetCredential(); }

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    std::string GetFolder() const;
    std::string GetFileName() const;

    IcBackupWizard& wizard_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QLineEdit* fileName_;
    CCredentialsGroup* credentials_;
};
