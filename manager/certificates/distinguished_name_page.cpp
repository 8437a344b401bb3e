#include "manager/certificates/distinguished_name_page.h"

#include "manager/certificates/country_list.h"
#include "manager/client/error_presentation.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QFormLayout>
#include <QLabel>

using namespace certificate_wizard;

namespace {

QLineEdit* AddField(QFormLayout* form, int id, const QString& label) {
    auto* edit = platform::WithId(id, new QLineEdit(form->parentWidget()));
    auto* caption = new QLabel(label, form->parentWidget());
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

std::string Field(const QLineEdit* edit) { return platform::FromQString(edit->text().trimmed()); }

} // namespace

CDistinguishedNamePage::CDistinguishedNamePage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kDistinguishedNamePage, QStringLiteral("Certificate Distinguished Name Properties"),
                            QStringLiteral("Specify the distinguished name properties for the new certificate.")),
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
    country_->setCurrentIndex(-1);
    auto* countryLabel = new QLabel(QStringLiteral("&Country/region:"), this);
    countryLabel->setBuddy(country_);
    form->addRow(countryLabel, country_);
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("These properties are optional and you can leave them empty."));
    layout->addStretch(1);
}

std::string CDistinguishedNamePage::GetOrganization() const { return Field(organization_); }
std::string CDistinguishedNamePage::GetOrganizationUnit() const { return Field(unit_); }
std::string CDistinguishedNamePage::GetState() const { return Field(state_); }
std::string CDistinguishedNamePage::GetCity() const { return Field(city_); }

std::string CDistinguishedNamePage::GetCountryCode() const {
    const int row = country_->currentIndex();
    if (row < 0 || static_cast<std::size_t>(row) >= CountryList().size()) return {};
    return CountryList()[static_cast<std::size_t>(row)].code;
}

void CDistinguishedNamePage::OnSetActive() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

int CDistinguishedNamePage::OnWizardNext() {
    switch (wizard_.GetMode()) {
    case kSelfSignedMode:
        wizard_.CreateSelfSignedAndSummarise();
        return kSummaryPage;
    case kAuthorityMode: return Obtain() ? kSummaryPage : platform::kStayOnPage;
    case kRequestMode:
        // The request page shows what this Next made; when the server refuses, it is not shown.
        wizard_.CreateRequest();
        return kRequestContentPage;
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
