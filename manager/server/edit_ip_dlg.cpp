/*
 * Builds a small dialog around an editable combo box. OnInitDialog fills its list with the
 * loopback addresses plus those the model reports, and the typed text is copied into address_ only
 * when OK is pressed.
 */
#include "manager/server/edit_ip_dlg.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr const char* kAddCaption = "Add IP Address";
constexpr const char* kEditCaption = "Edit IP Address";
constexpr int kWidth = 200;

} // namespace

CEditIPDlg::CEditIPDlg(CModel& model, std::string address)
    : Dialog(nullptr, kResourceId), model_(model), address_(std::move(address)) {
    setWindowTitle(QString::fromLatin1(address_.empty() ? kAddCaption : kEditCaption));
    auto* label = new QLabel(QStringLiteral("&IP Address:"), this);
    combo_ = platform::WithId(kAddressCombo, new QComboBox(this));
    combo_->setEditable(true);
    // NoInsert keeps typed text out of the drop-down list; the text is read back through
    // ComboText.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    label->setBuddy(combo_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(combo_);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    // kWidth is in dialog units and is converted to pixels with the dialog's font.
    setMinimumWidth(platform::DialogUnitsToPixels(font(), QRect(0, 0, kWidth, 0)).width());
    UpdateOnChange(combo_);
}

void CEditIPDlg::OnInitDialog() {
    QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    try {
        for (const std::string& address : model_.ListIPAddresses()) addresses.append(platform::ToQString(address));
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(this), failure);
    }
    // Duplicates, such as a loopback address the server also reports, are dropped before the list
    // is sorted as text.
    addresses.removeDuplicates();
    addresses.sort();
    combo_->addItems(addresses);
    combo_->setEditText(platform::ToQString(address_));
}

void CEditIPDlg::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(!platform::ComboText(combo_).isEmpty());
}

void CEditIPDlg::OnOK() {
    address_ = platform::FromQString(platform::ComboText(combo_));
    EndDialog(platform::IDOK);
}
