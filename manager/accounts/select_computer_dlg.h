#pragma once

// "Select Computer": the computer the console manages, this one or another reached over ssh. On
// OK the model connects to the chosen computer; a failure is shown with advice by its code and
// the dialog stays open with the model on its previous server.

#include "manager/client/model.h"
#include "platform/ui/dialog.h"

#include <QComboBox>
#include <QRadioButton>

#include <string>

class CSelectComputerDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 235;
    static constexpr int kLocalRadio = 1106;
    static constexpr int kComputerCombo = 1108;
    static constexpr int kAnotherRadio = 1110;
    static constexpr int kBrowseButton = 1030;
    static constexpr int kFirewallLink = 1128;
    static constexpr int kCredentialsLink = 1120;

    /// `model` (not owned) outlives the dialog.
    explicit CSelectComputerDlg(CModel& model);

    /// The computer chosen now: empty for this one, else the trimmed name typed or picked.
    std::string ChosenName() const;

    /// The program that manages the user's ssh keys, which the stored-credentials link opens;
    /// empty when none is installed (the link is then hidden).
    static std::string KeyManagerProgram();

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    void Browse();

    CModel& model_;
    QRadioButton* local_;
    QRadioButton* another_;
    QComboBox* computer_;
};
