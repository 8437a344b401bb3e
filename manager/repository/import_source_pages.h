#pragma once

// The first pages of the import repository wizard: what to import from (a repository folder or a
// dump file) and where that source is.

#include "manager/repository/import_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class CRepositoryImportTypePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kDumpRadio = 1193;
    static constexpr int kCopyRadio = 1194;

    /// `wizard` (not owned) outlives the page; so for the pages below.
    explicit CRepositoryImportTypePage(IcRepositoryImportWizard& wizard);
    bool IsDumpMode() const { return dump_->isChecked(); }

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    IcRepositoryImportWizard& wizard_;
    QRadioButton* copy_;
    QRadioButton* dump_;
};

/// A source page: a path edit with "B&rowse..." (enabled for this computer only); Next while the
/// trimmed path is not empty, after the page's checks.
class CImportSourcePageBase : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPathEdit = 1174;
    static constexpr int kBrowseButton = 1030;

    std::string GetPath() const;

protected:
    CImportSourcePageBase(int id, const QString& headerTitle, const QString& headerSubtitle,
                          IcRepositoryImportWizard& wizard, const QString& label);

    /// False (after the message) when the source is refused.
    virtual bool CheckSource() = 0;
    /// Runs the page's picker over the edit.
    virtual void Browse() = 0;

    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

    IcRepositoryImportWizard& wizard_;
    QLineEdit* path_;
    QPushButton* browse_;
};

class CRepositoryImportSourcePage final : public CImportSourcePageBase {
public:
    explicit CRepositoryImportSourcePage(IcRepositoryImportWizard& wizard);

protected:
    bool CheckSource() override;
    void Browse() override;
};

class CRepositoryImportDumpSourcePage final : public CImportSourcePageBase {
public:
    explicit CRepositoryImportDumpSourcePage(IcRepositoryImportWizard& wizard);

protected:
    bool CheckSource() override;
    void Browse() override;
};
