/*
 * Picks the summary page's title and subtitle from the wizard mode, read once at construction. The
 * authority mode gets the obtained-certificate wording and any other mode gets the self-signed
 * wording. The body text is taken from the wizard when the page asks for it.
 */
#include "manager/certificates/certificate_summary_page.h"

using namespace certificate_wizard;

CCertificateSummaryPage::CCertificateSummaryPage(IcCertificateWizard& wizard)
    : SummaryPage(kSummaryPage,
                  wizard.GetMode() == kAuthorityMode ? QStringLiteral("Certificate Obtained Successfully")
                                                     : QStringLiteral("Self-Signed Certificate Created Successfully"),
                  wizard.GetMode() == kAuthorityMode
                      ? QStringLiteral("Please review the defails of the new certificate.")
                      : QStringLiteral("Please review the details of the created self-signed certificate.")),
      wizard_(wizard) {}
