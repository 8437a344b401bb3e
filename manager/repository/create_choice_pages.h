#pragma once

// The choice pages of the create repository wizard: the repository type, the HALYX replication
// role (with the check that the HALYX service can run), the name and the initial structure of an
// FSFS repository.

#include "manager/repository/repository_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QRadioButton>

class CRepositoryTypePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFsfsRadio = 1060;
    static constexpr int kHalyxRadio = 1061;

    /// `wizard` (not owned) outlives the page; so for every page below.
    explicit CRepositoryTypePage(IcRepositoryWizard& wizard);
    std::uint32_t GetRepositoryType() const;

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    IcRepositoryWizard& wizard_;
    QRadioButton* fsfs_;
    QRadioButton* halyx_;
};

class CHalyxRolePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kMasterRadio = 1062;
    static constexpr int kSlaveRadio = 1063;

    explicit CHalyxRolePage(IcRepositoryWizard& wizard);
    bool IsMaster() const;

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    /// False when the user chose to stay on the page. A disabled, stopped service is offered to
    /// be enabled and started.
    bool CheckHalyxService();

    IcRepositoryWizard& wizard_;
    QRadioButton* master_;
    QRadioButton* slave_;
};

class CNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNameEdit = 1003;

    explicit CNamePage(IcRepositoryWizard& wizard);
    /// The name as typed.
    std::string GetRepositoryName() const;

protected:
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryWizard& wizard_;
    QLineEdit* name_;
};

class CStructurePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kEmptyRadio = 1064;
    static constexpr int kSingleProjectRadio = 1065;

    explicit CStructurePage(IcRepositoryWizard& wizard);
    bool WithStructure() const;

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryWizard& wizard_;
    QRadioButton* empty_;
    QRadioButton* singleProject_;
};
