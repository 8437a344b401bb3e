#include "manager/replication/replication_cert_pages.h"

#include "manager/certificates/country_list.h"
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

QLineEdit* AddField(QFormLayout* form, int id, const QString& label) {
    auto* edit = platform::WithId(id, new QLineEdit(form->parentWidget()));
    auto* caption = new QLabel(label, form->parentWidget());
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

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

void CReplicationCertCommonNamePage::OnInitDialog() { name_->setText(platform::ToQString(wizard_.GetComputerName())); }

void CReplicationCertCommonNamePage::OnSetActive() { FocusControl(name_); }

void CReplicationCertCommonNamePage::UpdateButtonStatus() {
    SetWizardButtons(GetCommonName().empty() ? 0u : platform::PSWIZB_NEXT);
}

int CReplicationCertCommonNamePage::OnWizardNext() {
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
    organization_ = AddField(form, kOrganizationEdit, QStringLiteral("&Organization:"));
    unit_ = AddField(form, kUnitEdit, QStringLiteral("Organizational &unit:"));
    city_ = AddField(form, kCityEdit, QStringLiteral("City/&locality:"));
    state_ = AddField(form, kStateEdit, QStringLiteral("&State/province:"));
    country_ = platform::WithId(kCountryList, new QComboBox(this));
    for (const CountryRow& row : CountryList()) country_->addItem(platform::ToQString(row.name));
    country_->setCurrentIndex(0);
    auto* countryLabel = new QLabel(QStringLiteral("&Country/region:"), this);
    countryLabel->setBuddy(country_);
    form->addRow(countryLabel, country_);
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("These properties are optional for self-signed certificates and "
                                                      "you can leave them empty.\nIf you have multiple replication "
                                                      "certificates, these values can be used to distinguish them."));
    layout->addStretch(1);
}

std::string CReplicationCertDistinguishedNamePage::GetOrganization() const { return Field(organization_); }
std::string CReplicationCertDistinguishedNamePage::GetOrganizationUnit() const { return Field(unit_); }
std::string CReplicationCertDistinguishedNamePage::GetCity() const { return Field(city_); }
std::string CReplicationCertDistinguishedNamePage::GetState() const { return Field(state_); }

std::string CReplicationCertDistinguishedNamePage::GetCountryCode() const {
    const int row = country_->currentIndex();
    if (row < 0 || static_cast<std::size_t>(row) >= CountryList().size()) return {};
    return CountryList()[static_cast<std::size_t>(row)].code;
}

void CReplicationCertDistinguishedNamePage::OnSetActive() {
    SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
}

int CReplicationCertDistinguishedNamePage::OnWizardNext() {
    try {
        wizard_.CreateCertificate();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(this), failure);
        return platform::kStayOnPage;
    }
    return kSummaryPage;
}

CReplicationCertSummaryPage::CReplicationCertSummaryPage(IcReplicationCertWizard& wizard)
    : SummaryPage(kSummaryPage, QStringLiteral("Replication Certificate Created Successfully"),
                  QStringLiteral("Please review the created certificate details.")),
      wizard_(wizard) {}
