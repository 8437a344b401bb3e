#pragma once

// The "Replication" tab of a HALYX slave repository: how the slave reaches its master (server,
// repository, authentication method and, for certificates, mutual authentication), read from the
// repository record when the page is first shown. "&Change connection details..." edits them in
// the master connection dialog; Apply sends them (ChangeMasterTo) and shows the record again.
// A repository that cannot be read as a slave shows "<invalid>" and cannot be changed.

#include "manager/client/model.h"
#include "platform/ui/base_property_page.h"

#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSlaveReplicationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPageId = 265;
    static constexpr int kConnectionGroup = 1288;
    static constexpr int kServerField = 1182;
    static constexpr int kRepositoryField = 1184;
    static constexpr int kMethodField = 1273;
    static constexpr int kMutualField = 1286;
    static constexpr int kChangeButton = 1138;

    /// `model` (not owned) outlives the page.
    CSlaveReplicationPage(CModel& model, std::string repository);

    /// Whether the page holds a slave's connection it may change.
    bool IsValid() const { return valid_; }

protected:
    void OnInitDialog() override;
    int OnApply() override;

private:
    /// Reads the repository and takes its connection; a failure is shown and leaves the page
    /// invalid.
    void Load();
    void ShowConnection();
    void OnChange();

    CModel& model_;
    std::string repository_;
    bool valid_ = false;
    std::string masterServer_;
    std::string masterRepository_;
    std::unique_ptr<RemoteHalyxAuthOptions> options_;
    QGroupBox* group_;
    QLabel* mutualLabel_;
    QLineEdit* server_;
    QLineEdit* repositoryName_;
    QLineEdit* method_;
    QLineEdit* mutual_;
    QPushButton* change_;
};
