#pragma once

// "Repository Authorization Profile": which of a distributed repository's two profiles is active.

#include "manager/accounts/security_page_host.h"
#include "platform/ui/dialog.h"

#include <QRadioButton>

class CSelectAuthzProfileDlg final : public platform::Dialog {
public:
    static constexpr int kSharedRadio = 1001;
    static constexpr int kLocalRadio = 1002;

    /// Opens with Shared checked when `current` is Shared, otherwise Local.
    explicit CSelectAuthzProfileDlg(SecurityProfile current);

    /// After OK: Shared or Local.
    SecurityProfile GetProfile() const { return chosen_; }

protected:
    void OnOK() override;

private:
    QRadioButton* shared_;
    SecurityProfile chosen_;
};
