/*
 * Builds a profile dialog of two radio buttons, each followed by an indented, wrapping
 * explanation, and records the choice only when OK is pressed. The constructor checks the button
 * that matches the current profile, and OnOK turns the Shared button's state into the chosen
 * profile, so a caller that cancels still gets the profile it passed in from GetProfile.
 */
#include "manager/accounts/select_authz_profile_dlg.h"

#include "platform/ui/control_id.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The 20-pixel indent and word wrap make the text read as part of the radio button above it.
QLabel* Explanation(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setIndent(20);
    return label;
}

} // namespace

CSelectAuthzProfileDlg::CSelectAuthzProfileDlg(SecurityProfile current) : Dialog(nullptr, 336), chosen_(current) {
    setWindowTitle(QStringLiteral("Repository Authorization Profile"));
    shared_ = platform::WithId(kSharedRadio, new QRadioButton(QStringLiteral("&Shared"), this));
    auto* local = platform::WithId(kLocalRadio, new QRadioButton(QStringLiteral("&Local"), this));
    (current == kSharedProfile ? shared_ : local)->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the authorization profile this repository uses:"), this));
    layout->addWidget(shared_);
    layout->addWidget(Explanation(QStringLiteral("Permissions are configured on the master repository and "
                                                 "replicated to its slave repositories."), this));
    layout->addWidget(local);
    layout->addWidget(Explanation(QStringLiteral("Permissions are configured on each server separately and are not "
                                                 "replicated."), this));
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    setMinimumWidth(360);
}

void CSelectAuthzProfileDlg::OnOK() {
    // Only the Shared button is read: the two buttons exclude each other, so any other state means
    // Local.
    chosen_ = shared_->isChecked() ? kSharedProfile : kLocalProfile;
    EndDialog(platform::IDOK);
}
