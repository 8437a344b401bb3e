#pragma once

// "Master Repository Authentication Method": how a new slave authenticates to its master. The
// caller gives the current options; after IDOK GetOptions holds the chosen ones. Nothing is
// changed on the server.

#include "manager/client/model.h"
#include "manager/replication/auth_method_choice.h"
#include "platform/ui/dialog.h"

#include <memory>

class CSlaveAuthOptionsDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 330;

    /// `model` (not owned) outlives the dialog; `current` may be null (nothing selected).
    CSlaveAuthOptionsDlg(CModel& model, const RemoteHalyxAuthOptions* current);

    /// After IDOK: the chosen options; before, a copy of the current ones (may be null).
    const RemoteHalyxAuthOptions* GetOptions() const { return options_.get(); }
    std::unique_ptr<RemoteHalyxAuthOptions> TakeOptions() { return std::move(options_); }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    CAuthMethodChoice choice_;
    std::unique_ptr<RemoteHalyxAuthOptions> options_;
};
