#pragma once

// "Add IP Address" / "Edit IP Address": one listen address of the web server, typed or picked
// from the loopback addresses and the server computer's own. The text is not checked for being
// an address (the server does that when the page applies).

#include "platform/ui/dialog.h"

#include <QComboBox>

#include <string>

class CModel;

class CEditIPDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 233;
    static constexpr int kAddressCombo = 1232;

    /// `model` (not owned) outlives the dialog; `address` is the value to edit, empty to add one.
    CEditIPDlg(CModel& model, std::string address);

    /// After IDOK: the text as typed (the caller trims it).
    const std::string& GetAddress() const { return address_; }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    CModel& model_;
    std::string address_;
    QComboBox* combo_;
};
