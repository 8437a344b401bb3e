/*
 * Adds the optional subject rows to a form, four edits and a country list each with a buddy label,
 * and reads them back as trimmed text and the selected country's code.
 */
#include "manager/certificates/distinguished_name_fields.h"

#include "manager/certificates/country_list.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QLabel>

namespace {

QLineEdit* AddField(QFormLayout& form, int id, const QString& label) {
    // The form's parent widget becomes the parent of edit and label, so the controls live and die
    // with it.
    auto* edit = platform::WithId(id, new QLineEdit(form.parentWidget()));
    auto* caption = new QLabel(label, form.parentWidget());
    caption->setBuddy(edit);
    form.addRow(caption, edit);
    return edit;
}

// Trimming happens on the QString before conversion, so surrounding whitespace never reaches the
// subject.
std::string Field(const QLineEdit* edit) { return platform::FromQString(edit->text().trimmed()); }

} // namespace

CDistinguishedNameFields::CDistinguishedNameFields(QFormLayout& form, int countryRow)
    : organization_(AddField(form, kOrganizationEdit, QStringLiteral("&Organization:"))),
      unit_(AddField(form, kUnitEdit, QStringLiteral("Organizational &unit:"))),
      city_(AddField(form, kCityEdit, QStringLiteral("City/&locality:"))),
      state_(AddField(form, kStateEdit, QStringLiteral("&State/province:"))),
      country_(platform::WithId(kCountryList, new QComboBox(form.parentWidget()))) {
    // Items are added in list order, so a combo index equals a CountryList row, which
    // GetCountryCode depends on.
    for (const CountryRow& row : CountryList()) country_->addItem(platform::ToQString(row.name));
    country_->setCurrentIndex(countryRow);
    auto* label = new QLabel(QStringLiteral("&Country/region:"), form.parentWidget());
    label->setBuddy(country_);
    form.addRow(label, country_);
}

std::string CDistinguishedNameFields::GetOrganization() const { return Field(organization_); }
std::string CDistinguishedNameFields::GetOrganizationUnit() const { return Field(unit_); }
std::string CDistinguishedNameFields::GetCity() const { return Field(city_); }
std::string CDistinguishedNameFields::GetState() const { return Field(state_); }

std::string CDistinguishedNameFields::GetCountryCode() const {
    const int row = country_->currentIndex();
    // A negative index (nothing selected, as with countryRow -1) or one past the list gives an
    // empty code; row 0 yields its own empty code.
    if (row < 0 || static_cast<std::size_t>(row) >= CountryList().size()) return {};
    return CountryList()[static_cast<std::size_t>(row)].code;
}
