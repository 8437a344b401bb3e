#pragma once

// The "Replication" tab of a HALYX master repository: whether the repository may be replicated,
// and the slave servers allowed to (by system account, or by the common name of their
// replication certificate). Partners are added through the "A&dd..." drop-down menu; the server's
// own certificate-based replicators are offered as common names. Apply writes the flag and both
// lists (SetReplicationSettings) and reads everything back.

#include "manager/client/model.h"
#include "platform/ui/base_property_page.h"

#include <string>
#include <vector>

class CMenuButton;
class CReplicatorsListCtrl;
class QCheckBox;
class QPushButton;

class CReplicationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPageId = 254;
    static constexpr int kEnableCheck = 1187;
    static constexpr int kPartnerList = 1005;
    static constexpr int kAddButton = 1006;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kHelpLink = 1128;
    static constexpr const char* kHelpAddress = "https://help.tessaro-server.com/kb/master-repository-replication";

    /// `model` (not owned) outlives the page.
    CReplicationPage(CModel& model, std::string repository);

    CReplicatorsListCtrl* List() const { return list_; }
    CMenuButton* AddButton() const { return add_; }

protected:
    void OnInitDialog() override;
    int OnApply() override;
    void UpdateButtonStatus() override;

private:
    /// Reads the repository's and the server's settings into the page; failures propagate.
    void Load();
    void OnAddCommand(int command);

    CModel& model_;
    std::string repository_;
    /// The server's certificate-based authentication flag and replicators, as last read.
    bool certificateAuthentication_ = false;
    std::vector<std::string> serverCertificateReplicators_;
    QCheckBox* enable_;
    CReplicatorsListCtrl* list_;
    CMenuButton* add_;
    QPushButton* remove_;
};
