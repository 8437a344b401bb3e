#pragma once

#include "manager/jobs/restore_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>

/// The name of the restored repository and where it goes: the repositories root (a served
/// repository) or another folder (only unpacked). The name follows the repository named in the
/// backup each time the page becomes active, until the user types into it. Its Next
/// ("R&estore") runs the restore; a failure keeps the page with everything typed.
class CRestoreDestinationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNameEdit = 1003;
    static constexpr int kRootRadio = 1255;
    static constexpr int kAnotherLocationRadio = 1256;
    static constexpr int kLocationEdit = 1257;
    static constexpr int kBrowseButton = 1030;

    /// `wizard` (not owned) outlives the page.
    explicit CRestoreDestinationPage(IcRestoreWizard& wizard);

    /// Trimmed.
    std::string GetRepositoryName() const;
    bool IsAnotherLocation() const { return another_->isChecked(); }
    /// The trimmed location for the another-location choice.
    std::string GetLocation() const;

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("R&estore"); }

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRestoreWizard& wizard_;
    QLineEdit* name_;
    QRadioButton* root_;
    QRadioButton* another_;
    QLineEdit* location_;
    QPushButton* browse_;
    bool local_ = false;
    bool typed_ = false;
};
