#pragma once

// The optional subject fields of a new certificate, as rows of a form: organization,
// organizational unit, city/locality, state/province and the country/region list.

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include <string>

class CDistinguishedNameFields {
public:
    static constexpr int kOrganizationEdit = 1065;
    static constexpr int kUnitEdit = 1066;
    static constexpr int kStateEdit = 1067;
    static constexpr int kCountryList = 1068;
    static constexpr int kCityEdit = 1069;

    /// Adds the rows to `form`; its parent widget owns the controls. The country list starts at
    /// `countryRow` (-1: none selected).
    CDistinguishedNameFields(QFormLayout& form, int countryRow);

    /// The fields, trimmed.
    std::string GetOrganization() const;
    std::string GetOrganizationUnit() const;
    std::string GetCity() const;
    std::string GetState() const;
    /// The selected country's code; empty when none (or the empty first row) is selected.
    std::string GetCountryCode() const;

private:
    QLineEdit* organization_;
    QLineEdit* unit_;
    QLineEdit* city_;
    QLineEdit* state_;
    QComboBox* country_;
};
