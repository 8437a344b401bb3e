#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QTreeWidget>

#include <string>

/// Mode 1: the ACME certification authority that will issue the certificate, from the list the
/// server keeps; its default authority is selected first.
class CAuthorityPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kAuthorityList = 1005;

    /// `wizard` (not owned) outlives the page.
    explicit CAuthorityPage(IcCertificateWizard& wizard);

    /// The name of the selected authority; empty when none is selected.
    std::string GetSelectedAuthority() const;

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;

private:
    IcCertificateWizard& wizard_;
    QTreeWidget* list_;
};
