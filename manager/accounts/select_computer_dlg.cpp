/*
 * Builds the Select Computer dialog with fixed dialog-unit placement, fills the name box from
 * recent servers and connects the model only on OK. The radio buttons and the box's text drive
 * UpdateOkButtonStatus, which enables the box and Browse only for another computer. It enables OK
 * for the local computer, or for another computer with a non-blank name. Browse copies the first
 * picked name into the box. OnOK passes ChosenName to the model, where an empty name means this
 * computer, and closes the dialog only when Connect does not throw.
 */
#include "manager/accounts/select_computer_dlg.h"

#include "manager/accounts/computer_pickers.h"
#include "manager/accounts/resizable_layout.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/help_links.h"
#include "manager/client/user_settings.h"
#include "platform/shell/launcher.h"
#include "platform/shell/process.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Programs that manage a desktop user's ssh keys, the first installed one is offered.
constexpr const char* kKeyManagers[] = {"seahorse", "kwalletmanager5"};

} // namespace

CSelectComputerDlg::CSelectComputerDlg(CModel& model) : Dialog(nullptr, kResourceId), model_(model) {
    setWindowTitle(QStringLiteral("Select Computer"));
    auto* intro = new QLabel(QStringLiteral("Select the computer you want this snap-in to manage."), this);
    platform::PlaceInDialogUnits(intro, 7, 7, 246, 8);
    auto* group = new QGroupBox(QStringLiteral("This snap-in will manage:"), this);
    platform::PlaceInDialogUnits(group, 7, 20, 246, 66);
    local_ = platform::WithId(
        kLocalRadio, new QRadioButton(QStringLiteral("&Local computer (the computer this console is running on)"), this));
    another_ = platform::WithId(kAnotherRadio, new QRadioButton(QStringLiteral("&Another computer:"), this));
    computer_ = platform::WithId(kComputerCombo, new QComboBox(this));
    computer_->setEditable(true);
    // Typed names stay in the edit text and are not added to the drop-down items.
    computer_->setInsertPolicy(QComboBox::NoInsert);
    MakeButton(kBrowseButton, QStringLiteral("B&rowse..."));
    platform::PlaceInDialogUnits(local_, 14, 33, 232, 10);
    platform::PlaceInDialogUnits(another_, 14, 48, 232, 10);
    platform::PlaceInDialogUnits(computer_, 26, 62, 162, 14);
    platform::PlaceInDialogUnits(Control(kBrowseButton), 194, 62, 52, 14);

    auto* firewall = platform::WithId(
        kFirewallLink, new platform::HelpLink("The remote computer should have appropriate Windows Firewall and security "
                                              "settings. <a>Learn more...</a>",
                                              help_links::kFirewallConfiguration, this));
    firewall->setWordWrap(true);
    platform::PlaceInDialogUnits(firewall, 7, 92, 246, 18);
    auto* credentials = platform::WithId(
        kCredentialsLink,
        new platform::LinkControl("Manage <a>stored credentials</a> used to connect to non-domain servers.", this));
    platform::PlaceInDialogUnits(credentials, 7, 114, 246, 10);
    // The link is shown only when an installed key manager is found. The path is captured by value
    // so the click handler still has it after the constructor returns.
    const std::string keyManager = KeyManagerProgram();
    credentials->setVisible(!keyManager.empty());
    credentials->OnActivated([this, keyManager](const QString&) {
        platform::SpawnRequest request;
        request.program = keyManager;
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        // With null input and output and a detached child, the key manager runs on its own, apart
        // from the console.
        request.detached = true;
        platform::ChildProcess child;
        // On a zero result the child is released. A nonzero result is ignored without a message.
        if (platform::Spawn(request, child) == 0) child.Release();
    });

    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    LayOutResizable(*this, 260, 150, {});
    OnClicked(kBrowseButton, [this] { Browse(); });
    UpdateOnChange(local_);
    UpdateOnChange(another_);
    UpdateOnChange(computer_);
    // Typing in the box does not change the current index, so the edit text signal is needed to
    // re-check OK on each keystroke.
    connect(computer_, &QComboBox::editTextChanged, this, [this] { UpdateOkButtonStatus(); });
}

std::string CSelectComputerDlg::KeyManagerProgram() {
    // Programs are tried in list order, so when both are installed the first entry's path wins.
    for (const char* program : kKeyManagers) {
        if (std::string path = platform::FindProgram(program); !path.empty()) return path;
    }
    return {};
}

void CSelectComputerDlg::OnInitDialog() {
    // The most recent server becomes the current text when there is one. Otherwise the box starts
    // blank.
    another_->setChecked(true);
    for (const RecentServer& server : ListRecentServers()) computer_->addItem(platform::ToQString(server.name));
    if (computer_->count() > 0) computer_->setCurrentIndex(0);
    else computer_->setEditText(QString());
    computer_->setFocus();
}

std::string CSelectComputerDlg::ChosenName() const {
    // The empty string stands for this computer, and OnOK passes it to Connect as such.
    if (local_->isChecked()) return {};
    // Trimming makes a name of only blanks count as empty, so it cannot enable OK.
    return platform::FromQString(computer_->currentText().trimmed());
}

void CSelectComputerDlg::UpdateOkButtonStatus() {
    const bool another = !local_->isChecked();
    computer_->setEnabled(another);
    Control(kBrowseButton)->setEnabled(another);
    // Example: with Another checked and the text "  ", ChosenName is empty and OK stays disabled.
    // With Local checked, OK is enabled whatever the box holds.
    Control<QPushButton>(platform::IDOK)->setEnabled(!another || !ChosenName().empty());
}

void CSelectComputerDlg::Browse() {
    CComputerPickerDlg picker;
    // A cancelled picker or an empty pick leaves the box unchanged. When several names are picked,
    // only the first is used.
    if (!picker.Show(this) || picker.GetNames().empty()) return;
    computer_->setEditText(platform::ToQString(picker.GetNames().front()));
    UpdateOkButtonStatus();
}

void CSelectComputerDlg::OnOK() {
    try {
        model_.Connect(ChosenName(), false);
    } catch (const Exception& error) {
        // On failure the error is shown and the dialog is not ended, so the user can choose again.
        ShowConnectFailure(platform::AsHandle(this), error);
        return;
    }
    EndDialog(platform::IDOK);
}
