#pragma once

// The pages of the create repository wizard that only a HALYX master has: its initial layout
// (empty, single project, or a copy of an existing FSFS repository), the import options of a
// copy, and the servers authorized to replicate it.

#include "manager/repository/repository_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

class CMasterStructurePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kEmptyRadio = 1064;
    static constexpr int kSingleProjectRadio = 1065;
    static constexpr int kImportRadio = 1066;
    static constexpr int kPathEdit = 1067;
    static constexpr int kBrowseButton = 1030;

    /// `wizard` (not owned) outlives the page; so for the pages below.
    explicit CMasterStructurePage(IcRepositoryWizard& wizard);
    /// kEmptyLayout, kSingleProjectLayout or kImportLayout.
    std::uint32_t GetLayout() const;
    /// The import source as typed, without white space at either end.
    std::string GetImportPath() const;

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    /// The import source checks; false (after the message) when the source is refused.
    bool CheckImportSource();

    IcRepositoryWizard& wizard_;
    QRadioButton* empty_;
    QRadioButton* singleProject_;
    QRadioButton* import_;
    QLineEdit* path_;
    QPushButton* browse_;
};

class CMasterImportOptionsPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPermissionsCheck = 1070;
    static constexpr int kDelegationCheck = 1071;
    static constexpr int kHooksCheck = 1072;

    explicit CMasterImportOptionsPage(IcRepositoryWizard& wizard);
    bool ImportPermissions() const { return permissions_->isChecked(); }
    bool ImportDelegation() const { return delegation_->isChecked(); }
    bool ImportHooks() const { return hooks_->isChecked(); }

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryWizard& wizard_;
    QCheckBox* permissions_;
    QCheckBox* delegation_;
    QCheckBox* hooks_;
};

class CAdjustReplicationSettings final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPartnerList = 1080;
    static constexpr int kAddButton = 1082;
    static constexpr int kRemoveButton = 1007;
    /// The commands of the "A&dd..." menu.
    static constexpr int kAddActiveDirectoryCommand = 32825;
    static constexpr int kAddCertificateCommand = 32826;

    explicit CAdjustReplicationSettings(IcRepositoryWizard& wizard);
    const std::vector<ReplicationPartner>& GetPartners() const { return partners_; }

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    void OnAdd();
    void OnRemove();
    /// The partners picked with the account picker, or the certificate name asked for.
    std::vector<ReplicationPartner> PickAccounts();
    std::vector<ReplicationPartner> AskCertificateName();
    /// Adds the partners not listed yet (same kind, value equal ignoring case), keeps the list
    /// sorted (Active Directory first, then by natural order of the names) and selects every
    /// partner given.
    void AddPartners(const std::vector<ReplicationPartner>& added);
    void FillList(const std::vector<ReplicationPartner>& selected);

    IcRepositoryWizard& wizard_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    std::vector<ReplicationPartner> partners_;
};
