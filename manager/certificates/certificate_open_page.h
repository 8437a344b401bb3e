#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

/// Mode 3: the authority's answer to the server's request, from a file or as pasted Base64 text.
class CCertificateOpenPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFileRadio = 1146;
    static constexpr int kTextRadio = 1147;
    static constexpr int kFileEdit = 1074;
    static constexpr int kBrowseButton = 1075;
    static constexpr int kTextEdit = 1148;

    /// `wizard` (not owned) outlives the page.
    explicit CCertificateOpenPage(IcCertificateWizard& wizard);

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    IcCertificateWizard& wizard_;
    QRadioButton* fromFile_;
    QRadioButton* fromText_;
    QLineEdit* file_;
    QPlainTextEdit* text_;
};
