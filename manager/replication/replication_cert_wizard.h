#pragma once

// "Create Self-Signed Replication Certificate": has the server create a self-signed certificate
// in its replication certificate store, with which it authenticates itself for replication. The
// server is changed only by the distinguished-name page's "Cr&eate"; afterwards only Finish is
// left.
//
// Usage: CReplicationCertWizard wizard(model); wizard.DoModal(owner);
//        then GetCreatedCertificate() (copy it before the wizard goes).

#include "manager/client/remote_settings.h"
#include "manager/replication/replication_cert_pages.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <optional>
#include <string>

class CModel;

class CReplicationCertWizard final : public platform::Wizard, public IcReplicationCertWizard {
public:
    static constexpr double kValidityDays = 3650;

    /// `model` (not owned) outlives the wizard.
    explicit CReplicationCertWizard(CModel& model);
    ~CReplicationCertWizard() override;

    /// The certificate the server created; nothing when none was created.
    const std::optional<RemoteReplicationCertificate>& GetCreatedCertificate() const { return created_; }

    // IcReplicationCertWizard
    std::string GetComputerName() override;
    void CreateCertificate() override;
    const std::string& GetSummaryText() override { return summary_; }

private:
    CModel& model_;
    std::unique_ptr<CReplicationCertCommonNamePage> commonName_;
    std::unique_ptr<CReplicationCertDistinguishedNamePage> distinguishedName_;
    std::unique_ptr<CReplicationCertSummaryPage> summaryPage_;
    std::optional<RemoteReplicationCertificate> created_;
    std::string summary_;
};

/// The summary of a created certificate: "Common name:\t\t%s\r\n\r\nValid until:\t\t%s\r\n\r\n..."
/// with the end date as a local short date ("Invalid DateTime" when it is none) and the country
/// as "Name (CODE)", empty when none was chosen.
std::string ReplicationCertificateSummary(const std::string& commonName, DATE validTo, const std::string& organization,
                                          const std::string& unit, const std::string& city, const std::string& state,
                                          const std::string& countryCode);
