/*
 * Asks for one common name in an editable combo box filled with suggestions, and keeps OK enabled
 * only while text is present. On OK it accepts the trimmed text only if IsReplicatorName passes. A
 * refused name shows string 232 and selects the text for correction; an accepted name is stored
 * for GetCommonName and the dialog closes with IDOK.
 */
#include "manager/replication/add_schannel_replicator_dlg.h"

#include "manager/client/error_presentation.h"
#include "manager/client/validators.h"
#include "manager/replication/replication_help_links.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Minimum dialog width in dialog units, converted with the dialog's font.
constexpr int kWidth = 230;
constexpr std::uint32_t kInvalidNameText = 232;

} // namespace

CAddSchannelReplicatorDlg::CAddSchannelReplicatorDlg(std::vector<std::string> suggestions, QWidget* parent)
    : Dialog(parent, kResourceId), suggestions_(std::move(suggestions)) {
    setWindowTitle(QStringLiteral("Add Server Authenticated by Replication Certificate"));
    auto* label = new QLabel(QStringLiteral("Common &name:"), this);
    name_ = platform::WithId(kNameCombo, new QComboBox(this));
    name_->setEditable(true);
    // NoInsert keeps typed names out of the drop-down, so the list always holds only the given
    // suggestions.
    name_->setInsertPolicy(QComboBox::NoInsert);
    label->setBuddy(name_);
    auto* note = new QLabel(QStringLiteral("This name should match the common name of the replication certificate "
                                           "configured for the slave server."),
                            this);
    note->setWordWrap(true);
    auto* help = platform::WithId(
        kHelpLink, new platform::HelpLink("<a>Learn more about certificate-based replication</a>",
                                          replication_help_links::kCertificateReplicators, this));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(name_);
    layout->addSpacing(6);
    layout->addWidget(note);
    layout->addWidget(help);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    setMinimumWidth(platform::DialogUnitsToPixels(font(), QRect(0, 0, kWidth, 0)).width());
    UpdateOnChange(name_);
}

void CAddSchannelReplicatorDlg::OnInitDialog() {
    for (const std::string& name : suggestions_) name_->addItem(platform::ToQString(name));
    // Adding the first item makes it current. Clearing the edit text starts the field empty, so no
    // suggestion is used unless the user picks one.
    name_->setEditText({});
    name_->setFocus();
}

void CAddSchannelReplicatorDlg::UpdateOkButtonStatus() {
    // The untrimmed text is tested here, so blanks alone enable OK and are refused only in OnOK.
    Control<QPushButton>(platform::IDOK)->setEnabled(!name_->currentText().isEmpty());
}

void CAddSchannelReplicatorDlg::OnOK() {
    const std::string name = platform::FromQString(name_->currentText().trimmed());
    if (!IsReplicatorName(name)) {
        ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONERROR, kInvalidNameText);
        name_->setFocus();
        // Selecting all the text lets the user type a replacement right away.
        name_->lineEdit()->selectAll();
        return;
    }
    commonName_ = name;
    EndDialog(platform::IDOK);
}
