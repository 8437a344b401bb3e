#pragma once

// "Replication" of the server property sheet: the slave servers allowed to replicate from this
// server (by system account or by the common name of their replication certificate), whether
// certificate-based authentication for replication is on, and this server's own replication
// certificate. The page edits a copy of the HALYX service's settings; Apply sends what changed
// and restarts the running HALYX service when the authentication settings changed.

#include "manager/replication/replication_certificate_facts.h"
#include "manager/server/server_property_sheet_interface.h"
#include "manager/server/tree_property_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CModel;
class CMenuButton;
class CReplicatorsListCtrl;
namespace platform {
class HelpLink;
class LinkControl;
} // namespace platform

class CServerReplicationPage final : public CTreePropertyPage {
public:
    static constexpr int kResourceId = 331;
    static constexpr int kPartnersLabel = 1283;
    static constexpr int kPartnerList = 1282;
    static constexpr int kAddButton = 1006;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kCertificateAuthenticationBox = 1280;
    static constexpr int kCertificateLabel = 1281;
    static constexpr int kCertificateDescription = 1276;
    static constexpr int kViewButton = 1277;
    static constexpr int kSelectButton = 1278;
    static constexpr int kExpiryWarning = 1290;
    static constexpr int kHelpLink = 1128;

    /// `model` and `sheet` (not owned) outlive the page.
    CServerReplicationPage(CModel& model, IcServerPropertySheet& sheet);
    ~CServerReplicationPage() override;

    QWidget* Create(QWidget* parent) override;
    int Apply() override;

    /// Flips certificate-based authentication as a click on its box does; servers without
    /// CertificateReplication refuse with string 225.
    void ToggleCertificateAuthentication();
    /// "Selec&t certificate...": the chooser; the chosen certificate becomes this server's.
    void SelectCertificate();
    /// A command of the "A&dd..." menu.
    void AddReplicators(int command);
    void RemoveSelected();

private:
    /// Reads the server's settings and the configured certificate; a certificate that cannot be
    /// read is remembered as an error. Failures other than that propagate.
    void Load();
    /// Loads; a failure is shown and leaves the window disabled.
    void LoadShown();
    void Update();
    void ShowExpiryWarning();
    void ViewCertificate();
    void Changed();

    CModel& model_;
    IcServerPropertySheet& sheet_;
    QWidget* window_ = nullptr;
    CReplicatorsListCtrl* list_ = nullptr;
    CMenuButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QCheckBox* certificateAuthentication_ = nullptr;
    QLabel* certificateLabel_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* select_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    platform::LinkControl* warning_ = nullptr;
    platform::HelpLink* help_ = nullptr;

    // As loaded from the server.
    bool loadedCertificateAuthentication_ = false;
    // The configured or chosen certificate.
    std::optional<std::vector<std::uint8_t>> certificateId_;
    CertificateState certificateState_ = CertificateState::None;
    ReplicationCertificateFacts certificate_;
    std::vector<std::uint8_t> certificateData_;
    bool certificateChanged_ = false;
};
