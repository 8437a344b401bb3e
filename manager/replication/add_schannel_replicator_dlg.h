#pragma once

// "Add Server Authenticated by Replication Certificate": the common name of a slave server's
// replication certificate, typed or picked from suggestions.

#include "platform/ui/dialog.h"

#include <QComboBox>

#include <string>
#include <vector>

class CAddSchannelReplicatorDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 329;
    static constexpr int kNameCombo = 1272;
    static constexpr int kHelpLink = 1128;

    /// `suggestions` fill the drop-down, in the order given.
    explicit CAddSchannelReplicatorDlg(std::vector<std::string> suggestions, QWidget* parent = nullptr);

    /// After IDOK: the trimmed common name, which passed IsReplicatorName.
    const std::string& GetCommonName() const { return commonName_; }

protected:
    void OnInitDialog() override;
    void UpdateOkButtonStatus() override;
    /// Refuses (string 232, the dialog stays) a name that is empty after trimming or holds
    /// anything but ASCII letters, digits, '-', '.' and '_'.
    void OnOK() override;

private:
    std::vector<std::string> suggestions_;
    QComboBox* name_;
    std::string commonName_;
};
