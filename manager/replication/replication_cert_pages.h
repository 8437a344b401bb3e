#pragma once

// The pages of the replication certificate wizard: the common name, the optional distinguished
// name properties (whose "Cr&eate" has the server make the certificate) and the summary.

#include "platform/ui/base_property_page.h"
#include "platform/ui/summary_page.h"

#include <QComboBox>
#include <QLineEdit>

#include <optional>
#include <string>

/// What the pages ask of the wizard.
class IcReplicationCertWizard {
public:
    /// The server's computer name as its settings report it; empty when it reports none.
    virtual std::string GetComputerName() = 0;
    /// Has the server create the certificate from the pages' values and builds the summary.
    /// Provider failures propagate.
    virtual void CreateCertificate() = 0;
    virtual const std::string& GetSummaryText() = 0;

protected:
    ~IcReplicationCertWizard() = default;
};

namespace replication_cert_wizard {
inline constexpr int kCommonNamePage = 337;
inline constexpr int kDistinguishedNamePage = 338;
inline constexpr int kSummaryPage = 339;
} // namespace replication_cert_wizard

class CReplicationCertCommonNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kCommonNameEdit = 1063;

    /// `wizard` (not owned) outlives the page.
    explicit CReplicationCertCommonNamePage(IcReplicationCertWizard& wizard);

    /// The edit's text, trimmed.
    std::string GetCommonName() const;

protected:
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateButtonStatus() override;
    /// Refuses (string 243) a name with anything but ASCII letters, digits, '-', '.' and '_'.
    int OnWizardNext() override;

private:
    IcReplicationCertWizard& wizard_;
    QLineEdit* name_;
};

class CReplicationCertDistinguishedNamePage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kOrganizationEdit = 1065;
    static constexpr int kUnitEdit = 1066;
    static constexpr int kStateEdit = 1067;
    static constexpr int kCountryList = 1068;
    static constexpr int kCityEdit = 1069;

    /// `wizard` (not owned) outlives the page.
    explicit CReplicationCertDistinguishedNamePage(IcReplicationCertWizard& wizard);

    /// The fields, trimmed.
    std::string GetOrganization() const;
    std::string GetOrganizationUnit() const;
    std::string GetCity() const;
    std::string GetState() const;
    /// The chosen country's code; empty for the first (empty) row.
    std::string GetCountryCode() const;

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    void OnSetActive() override;
    /// Creates the certificate; a failure is shown and the wizard stays on this page.
    int OnWizardNext() override;

private:
    IcReplicationCertWizard& wizard_;
    QLineEdit* organization_;
    QLineEdit* unit_;
    QLineEdit* city_;
    QLineEdit* state_;
    QComboBox* country_;
};

class CReplicationCertSummaryPage final : public platform::SummaryPage {
public:
    /// `wizard` (not owned) outlives the page.
    explicit CReplicationCertSummaryPage(IcReplicationCertWizard& wizard);

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcReplicationCertWizard& wizard_;
};
