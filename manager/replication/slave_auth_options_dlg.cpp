/*
 * Builds the authentication-method dialog around a CAuthMethodChoice that holds the radio buttons.
 * The dialog keeps its own copy of the caller's options and shows that copy when it opens. It
 * replaces the copy only when OK produces a choice; cancelling leaves the copy unchanged.
 */
#include "manager/replication/slave_auth_options_dlg.h"

#include "platform/ui/dialog_units.h"

#include <QLabel>

namespace {
constexpr int kWidth = 240;
constexpr int kHeight = 118;
} // namespace

CSlaveAuthOptionsDlg::CSlaveAuthOptionsDlg(CModel& model, const RemoteHalyxAuthOptions* current)
    : Dialog(nullptr, kResourceId), choice_(model, this), options_(current ? current->Clone() : nullptr) {
    setWindowTitle(QStringLiteral("Master Repository Authentication Method"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select how to authenticate to the master server:"), this));
    choice_.AddTo(layout);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
    // Each radio is registered with UpdateOnChange, and UpdateOkButtonStatus forwards to
    // choice_.UpdateEnabled.
    for (QWidget* radio : {static_cast<QWidget*>(choice_.ActiveDirectory()), static_cast<QWidget*>(choice_.Certificate())})
        UpdateOnChange(radio);
}

void CSlaveAuthOptionsDlg::OnInitDialog() { choice_.Show(options_.get()); }

void CSlaveAuthOptionsDlg::UpdateOkButtonStatus() { choice_.UpdateEnabled(); }

void CSlaveAuthOptionsDlg::OnOK() {
    std::unique_ptr<RemoteHalyxAuthOptions> chosen = choice_.Choose();
    // A null choice keeps the dialog open and leaves options_ untouched.
    if (!chosen) return;
    options_ = std::move(chosen);
    EndDialog(platform::IDOK);
}
