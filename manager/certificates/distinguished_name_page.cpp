/*
 * Builds the distinguished name page around CDistinguishedNameFields. On Next it starts the mode's
 * work through the wizard (a self-signed certificate, a certificate from an authority, or a
 * certificate request) and names the page to go to. The wizard reads the fields back through
 * Fields when it assembles the subject.
 */
#include "manager/certificates/distinguished_name_page.h"

#include "manager/client/error_presentation.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QFormLayout>
#include <QLabel>

using namespace certificate_wizard;

CDistinguishedNamePage::CDistinguishedNamePage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kDistinguishedNamePage, QStringLiteral("Certificate Distinguished Name Properties"),
                            QStringLiteral("Specify the distinguished name properties for the new certificate.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    repository_wizard::AddText(layout,
                               QStringLiteral("Specify the optional distinguished name properties for the certificate:"));
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // -1 leaves the country list without a selection, so the country code stays empty until the
    // user picks one.
    fields_ = std::make_unique<CDistinguishedNameFields>(*form, -1);
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("These properties are optional and you can leave them empty."));
    layout->addStretch(1);
}

void CDistinguishedNamePage::OnSetActive() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

int CDistinguishedNamePage::OnWizardNext() {
    switch (wizard_.GetMode()) {
    // An exception from this wizard call is not caught here and leaves OnWizardNext.
    case kSelfSignedMode:
        wizard_.CreateSelfSignedAndSummarise();
        return kSummaryPage;
    // A failed request keeps the wizard on this page so the fields can be changed and Next tried
    // again.
    case kAuthorityMode: return Obtain() ? kSummaryPage : platform::kStayOnPage;
    case kRequestMode:
        // The request page shows what this Next made; when the server refuses, it is not shown.
        wizard_.CreateRequest();
        return kRequestContentPage;
    // Modes 3 and 4 do not include this page, so the normal order applies.
    default: return platform::kNextPageInOrder;
    }
}

bool CDistinguishedNamePage::Obtain() {
    try {
        wizard_.ObtainFromAuthorityAndSummarise();
        return true;
    } catch (const Exception& failure) {
        platform::TaskDialogSpec box;
        box.windowTitle = ProductCaption();
        box.mainInstruction = "Cannot obtain the certificate from the ACME authority";
        box.content = failure.GetMessage();
        box.mainIcon = platform::DialogIcon::Error;
        box.commonButtons = platform::TDCBF_OK_BUTTON;
        box.positionRelativeToWindow = true;
        platform::CurrentPresenter().TaskDialog(platform::AsHandle(this), box, {});
        return false;
    }
}
