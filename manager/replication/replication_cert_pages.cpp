/*
 * Three wizard pages that collect a replication certificate's subject and then show the result.
 * They reach the wizard only through IcReplicationCertWizard, and they navigate by returning page
 * ids from OnWizardNext. The common name page is prefilled with the server's computer name and
 * checks the name only on Next. The distinguished name page holds its fields in
 * CDistinguishedNameFields and calls CreateCertificate on Next, so the certificate exists before
 * the summary page reads the wizard's summary text.
 */
#include "manager/replication/replication_cert_pages.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QFormLayout>
#include <QLabel>

using namespace replication_cert_wizard;

namespace {

constexpr std::uint32_t kInvalidCommonNameText = 243;

// Trimmed, so leading or trailing blanks neither enable Next nor reach the host name check.
std::string Field(const QLineEdit* edit) { return platform::FromQString(edit->text().trimmed()); }

} // namespace

CReplicationCertCommonNamePage::CReplicationCertCommonNamePage(IcReplicationCertWizard& wizard)
    : CBasePropertyPageImpl(kCommonNamePage, QStringLiteral("Certificate Common Name"),
                            QStringLiteral("Specify the common name for the new replication certificate.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    name_ = repository_wizard::AddLabelledEdit(layout, kCommonNameEdit, QStringLiteral("&Common name:"), false).edit;
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("The Common Name should be the same as the server name for "
                                                      "repository replication purposes. Usually, it should be set to "
                                                      "the fully-qualified domain name of the server."));
    layout->addStretch(1);
    UpdateOnChange(name_);
}

std::string CReplicationCertCommonNamePage::GetCommonName() const { return Field(name_); }

// An empty computer name leaves the edit empty and Next disabled until the user types.
void CReplicationCertCommonNamePage::OnInitDialog() { name_->setText(platform::ToQString(wizard_.GetComputerName())); }

void CReplicationCertCommonNamePage::OnSetActive() { FocusControl(name_); }

void CReplicationCertCommonNamePage::UpdateButtonStatus() {
    // Zero offers no wizard buttons at all, so this first page never shows Back, and it shows Next
    // only while some trimmed text is present.
    SetWizardButtons(GetCommonName().empty() ? 0u : platform::PSWIZB_NEXT);
}

int CReplicationCertCommonNamePage::OnWizardNext() {
    // Any nonblank text enables Next, and the host name check runs only here; a refusal keeps the
    // wizard on this page with the edit pointed out.
    if (!IsStandardHostName(GetCommonName())) {
        repository_wizard::RefuseInput(*this, name_, kInvalidCommonNameText);
        return platform::kStayOnPage;
    }
    return kDistinguishedNamePage;
}

CReplicationCertDistinguishedNamePage::CReplicationCertDistinguishedNamePage(IcReplicationCertWizard& wizard)
    : CBasePropertyPageImpl(kDistinguishedNamePage, QStringLiteral("Certificate Distinguished Name Properties"),
                            QStringLiteral("Specify the distinguished name properties for the new replication "
                                           "certificate.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    repository_wizard::AddText(layout,
                               QStringLiteral("Specify the optional distinguished name properties for the certificate:"));
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The page owns the fields. They go into the form after the form is already part of the page
    // layout, and Fields() exposes them to the wizard.
    fields_ = std::make_unique<CDistinguishedNameFields>(*form, 0);
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("These properties are optional for self-signed certificates and "
                                                      "you can leave them empty.\nIf you have multiple replication "
                                                      "certificates, these values can be used to distinguish them."));
    layout->addStretch(1);
}

void CReplicationCertDistinguishedNamePage::OnSetActive() {
    // Back and Next are always offered, since every property here is optional.
    SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
}

int CReplicationCertDistinguishedNamePage::OnWizardNext() {
    try {
        // Runs on every Next from this page, so going Back and then Next again asks the server for
        // another certificate.
        wizard_.CreateCertificate();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(this), failure);
        // Staying on the page lets the user change the values and press Create again.
        return platform::kStayOnPage;
    }
    return kSummaryPage;
}

// The summary page keeps only the wizard and reads the summary text from it when the text is
// needed, after CreateCertificate has run.
CReplicationCertSummaryPage::CReplicationCertSummaryPage(IcReplicationCertWizard& wizard)
    : SummaryPage(kSummaryPage, QStringLiteral("Replication Certificate Created Successfully"),
                  QStringLiteral("Please review the created certificate details.")),
      wizard_(wizard) {}
