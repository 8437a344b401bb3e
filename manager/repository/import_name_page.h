#pragma once

#include "manager/repository/import_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>

/// The destination name of an import. Each time the page becomes active it proposes a name made
/// from the source, until the user types in the edit. In copy mode its Next ("&Import") runs the
/// import; in dump mode the permissions page of the server's authentication mode follows.
class CRepositoryImportNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNameEdit = 1003;

    /// `wizard` (not owned) outlives the page.
    explicit CRepositoryImportNamePage(IcRepositoryImportWizard& wizard);
    std::string GetRepositoryName() const;

    std::optional<QString> GetNextButtonText() const override;

protected:
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryImportWizard& wizard_;
    QLineEdit* name_;
    bool typed_ = false;
};
