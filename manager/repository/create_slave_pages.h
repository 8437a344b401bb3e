#pragma once

// The pages of the create repository wizard that only a HALYX slave has: the master it
// replicates (tested before the wizard goes on) and the slave's own name, whose Next creates it.

#include "manager/repository/repository_wizard_interface.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/link_control.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

class CSlaveSettingsPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kServerCombo = 1182;
    static constexpr int kBrowseButton = 1030;
    static constexpr int kRepositoryEdit = 1184;
    static constexpr int kAuthenticationLink = 1273;

    /// `wizard` (not owned) outlives the page; so for the page below.
    explicit CSlaveSettingsPage(IcRepositoryWizard& wizard);

    /// The master as last tested successfully (trimmed), and its number of revisions.
    const std::string& GetMasterServer() const { return testedServer_; }
    const std::string& GetMasterRepository() const { return testedRepository_; }
    std::uint32_t GetMasterTotalRevisions() const { return totalRevisions_; }
    /// How the slave authenticates to its master; Active Directory until the user chooses.
    const RemoteHalyxAuthOptions& GetAuthOptions() const { return *options_; }

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    /// The recently used master servers, the newest first (the one just tested is the first).
    void LoadRecentServers();
    void ShowAuthenticationMethod();
    void ChooseAuthenticationMethod();
    /// TestHalyxConnection; false (after telling why) when the master cannot be reached.
    bool TestConnection(const std::string& server, const std::string& repository);

    IcRepositoryWizard& wizard_;
    QComboBox* server_;
    QPushButton* browse_;
    QLineEdit* repository_;
    platform::LinkControl* authentication_;
    std::unique_ptr<RemoteHalyxAuthOptions> options_;
    std::string testedServer_;
    std::string testedRepository_;
    std::uint32_t totalRevisions_ = 0;
};

class CSlaveNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNameEdit = 1003;

    explicit CSlaveNamePage(IcRepositoryWizard& wizard);
    /// The name as typed.
    std::string GetRepositoryName() const;

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryWizard& wizard_;
    QLineEdit* name_;
};
