#pragma once

// The replication windows over the real provider on a temporary root, seen through the recording
// connection of the backup windows' tests. Replication certificates are made by the provider;
// the server tab is created in a host window as the property sheet creates it, with a stand-in
// for the sheet that remembers the restarts the page asks for.

#include "manager/client/display_format.h"
#include "manager/client/exception.h"
#include "manager/client/wmi_datetime.h"
#include "manager/replication/replication_certificate_facts.h"
#include "manager/server/server_property_sheet_interface.h"
#include "tests/manager/jobs/backup_wizard_fixture.h"

#include <QDialog>
#include <QVBoxLayout>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace replication_test {

class RecordingSheet final : public IcServerPropertySheet {
public:
    bool IsSecureConnection() override { return false; }
    std::string GetServerName() override { return {}; }
    void RestartWebServerIfRunning(QWidget* owner) override { RestartServicesIfRunning(owner, {ServerService::Http}); }
    void RestartServicesIfRunning(QWidget*, const std::vector<ServerService>& services) override {
        restarts.push_back(services);
    }

    /// The services of every restart asked for, in order.
    std::vector<std::vector<ServerService>> restarts;
};

class ReplicationTest : public backup_test::BackupWizardTest {
protected:
    /// A certificate made by the provider, valid from now for `days`.
    RemoteReplicationCertificate MakeCertificate(const std::string& commonName, double days = 365) {
        const DATE start = SystemTimeToOleDate(CurrentLocalTime()).value();
        return model_->CreateReplicationCertificate(commonName, "", "", "", "", "", start, start + days);
    }
    static std::vector<std::uint8_t> HashOf(const RemoteReplicationCertificate& certificate) {
        return ReadCertificateFacts(certificate).hash;
    }
    /// The security identifier of the account the tests run as.
    static std::string OwnSid() { return "S-1-22-1-" + std::to_string(::getuid()); }

    /// `page`'s window made in a host window as the sheet makes it on first selection.
    template <class Page>
    QWidget& Open(Page& page) {
        host_ = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(host_.get());
        QWidget* window = page.Create(host_.get());
        layout->addWidget(window);
        return *window;
    }

    RecordingSheet sheet_;
    std::unique_ptr<QDialog> host_;
};

} // namespace replication_test
