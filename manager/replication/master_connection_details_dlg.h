#pragma once

// "Master Repository Connection Details": the master server and repository of a slave and how
// the slave authenticates to it. OK tests the connection with the trimmed names and the chosen
// options (TestHalyxConnection) and closes only when the test succeeds; nothing is changed on
// the server. A refusal or a failed test keeps the dialog open.

#include "manager/client/model.h"
#include "manager/replication/auth_method_choice.h"
#include "platform/ui/dialog.h"

#include <QLineEdit>

#include <memory>
#include <string>

class CMasterConnectionDetailsDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 278;
    static constexpr int kServerEdit = 1182;
    static constexpr int kRepositoryEdit = 1184;
    /// ProbableReason of a master whose replication certificate the slave could not validate.
    static constexpr std::uint32_t kMutualAuthenticationFailed = 9;

    /// `model` (not owned) outlives the dialog; `options` may be null (nothing selected).
    CMasterConnectionDetailsDlg(CModel& model, const std::string& serverName, const std::string& repositoryName,
                                const RemoteHalyxAuthOptions* options);

    /// After IDOK: the trimmed names and the chosen options; before, what the dialog was given.
    const std::string& GetServerName() const { return serverName_; }
    const std::string& GetRepositoryName() const { return repositoryName_; }
    const RemoteHalyxAuthOptions* GetOptions() const { return options_.get(); }
    std::unique_ptr<RemoteHalyxAuthOptions> TakeOptions() { return std::move(options_); }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    /// TestHalyxConnection; false after the failure was shown.
    bool TestConnection(const std::string& server, const std::string& repository,
                        const RemoteHalyxAuthOptions& options);

    CModel& model_;
    CAuthMethodChoice choice_;
    QLineEdit* server_;
    QLineEdit* repository_;
    std::string serverName_;
    std::string repositoryName_;
    std::unique_ptr<RemoteHalyxAuthOptions> options_;
};
