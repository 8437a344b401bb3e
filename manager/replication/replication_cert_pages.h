#pragma once

// The pages of the replication certificate wizard: the common name, the optional distinguished
// name properties (whose "Cr&eate" has the server make the certificate) and the summary.

#include "manager/certificates/distinguished_name_fields.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/summary_page.h"

#include <QComboBox>
#include <QLineEdit>

#include <memory>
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

    /// `wizard` (not owned) outlives the page.
    explicit CReplicationCertDistinguishedNamePage(IcReplicationCertWizard& wizard);

    /// The subject fields (the country list starts on its empty first row).
    const CDistinguishedNameFields& Fields() const { return *fields_; }

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    void OnSetActive() override;
    /// Creates the certificate; a failure is shown and the wizard stays on this page.
    int OnWizardNext() override;

private:
    IcReplicationCertWizard& wizard_;
    std::unique_ptr<CDistinguishedNameFields> fields_;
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
