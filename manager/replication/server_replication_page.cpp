/*
 * Runs the server's replication property page: the partners allowed to replicate, the switch for
 * certificate-based authentication, and the server's own replication certificate. Create builds
 * and wires the widgets and ends with LoadShown. LoadShown reads the settings from the model,
 * refreshes every control through Update and clears the modified flag. User actions change only
 * page state (the list, the check box, certificateId_ and the certificate facts) and then call
 * Changed. Apply writes the collected changes in one SetHalyxServiceSettings call, restarts the
 * Halyx service when the switch or the certificate changed, and reloads the page.
 */
#include "manager/replication/server_replication_page.h"

#include "manager/certificates/certificate_view_dlg.h"
#include "manager/client/encoding.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/client/shell_helpers.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replication_help_links.h"
#include "manager/replication/replicator_commands.h"
#include "manager/replication/replicators_list_ctrl.h"
#include "manager/replication/select_certificate_dlg.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/system_icons.h"
#include "platform/ui/window_helpers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The page area of the sheet, in dialog units.
constexpr int kPageWidth = 263;
// The minimum page size, converted to pixels with the page window's font.
constexpr int kPageHeight = 279;
constexpr int kMargin = 10;
constexpr int kIconSize = 16;
// The message string id that Apply shows when authentication is being switched on with no
// certificate chosen.
constexpr std::uint32_t kNoCertificateText = 229;

// A check box that changes only when its owner sets it: a click asks the owner.
class PlainCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Left empty so a click never flips the box by itself. The clicked signal still fires, and
    // ToggleCertificateAuthentication changes the state only on a server that supports the
    // feature.
    void nextCheckState() override {}
};

// Turns CRLF line ends into LF for the description box. Example: "A\r\nB\r\n" becomes "A\nB".
QString DescriptionText(const std::string& description) {
    QString text = platform::ToQString(description);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The last line's end would leave an empty fifth line under the four.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

} // namespace

CServerReplicationPage::CServerReplicationPage(CModel& model, IcServerPropertySheet& sheet)
    : model_(model), sheet_(sheet) {}

CServerReplicationPage::~CServerReplicationPage() = default;

// Every other method that touches widgets needs this to have run first; Update returns early while
// window_ is still null.
QWidget* CServerReplicationPage::Create(QWidget* parent) {
    window_ = platform::WithId(kResourceId, new QWidget(parent));
    window_->setMinimumSize(platform::DialogUnitsToPixels(window_->font(), QRect(0, 0, kPageWidth, kPageHeight)).size());
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    auto* partnersLabel = platform::WithId(
        kPartnersLabel, new QLabel(QStringLiteral("Replication &partners authorized to connect to this server as a slave:"),
                                   window_));
    partnersLabel->setWordWrap(true);
    list_ = new CReplicatorsListCtrl(kPartnerList, model_, window_);
    partnersLabel->setBuddy(list_);
    add_ = new CMenuButton(kAddButton, QStringLiteral("A&dd...   "), replicator_commands::AddMenu(), window_);
    remove_ = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), window_));
    layout->addWidget(partnersLabel);
    layout->addWidget(list_, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addStretch(1);
    listButtons->addWidget(add_);
    listButtons->addWidget(remove_);
    layout->addLayout(listButtons);

    auto* group = new QGroupBox(window_);
    auto* groupLayout = new QVBoxLayout(group);
    certificateAuthentication_ = platform::WithId(
        kCertificateAuthenticationBox,
        new PlainCheckBox(QStringLiteral("Enable &certificate-based authentication for replication"), group));
    certificateLabel_ = platform::WithId(
        kCertificateLabel, new QLabel(QStringLiteral("Replication certificate for this server:"), group));
    description_ = platform::WithId(kCertificateDescription, new QPlainTextEdit(group));
    description_->setReadOnly(true);
    description_->setFrameShape(QFrame::Box);
    description_->setLineWrapMode(QPlainTextEdit::NoWrap);
    description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description_->setBackgroundRole(QPalette::Base);
    description_->setTabStopDistance(description_->fontMetrics().horizontalAdvance(QStringLiteral(" Thumbprint: ")));
    // The box is fixed at four text lines plus 14 pixels and has no vertical scroll bar, so a
    // fifth line could not be seen.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 4 + 14);
    view_ = platform::WithId(kViewButton, new QPushButton(QStringLiteral("&View certificate..."), group));
    select_ = platform::WithId(kSelectButton, new QPushButton(QStringLiteral("Selec&t certificate..."), group));
    groupLayout->addWidget(certificateAuthentication_);
    groupLayout->addWidget(certificateLabel_);
    groupLayout->addWidget(description_);
    auto* certificateButtons = new QHBoxLayout;
    certificateButtons->addStretch(1);
    certificateButtons->addWidget(view_);
    certificateButtons->addWidget(select_);
    groupLayout->addLayout(certificateButtons);
    layout->addWidget(group);

    // The expiry warning and the help link take turns in the same place.
    warningRow_ = new QWidget(window_);
    // The icon stays aligned to the top while the warning text wraps beside it.
    auto* warningLayout = new QHBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningIcon_ = new QLabel(warningRow_);
    warning_ = platform::WithId(kExpiryWarning, new platform::LinkControl(warningRow_));
    warning_->setWordWrap(true);
    warningLayout->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningLayout->addWidget(warning_, 1);
    // The row starts hidden. ShowExpiryWarning shows either this row or the help link, never both
    // at once.
    warningRow_->hide();
    help_ = platform::WithId(kHelpLink, new platform::HelpLink("<a>Learn more about replication settings</a>",
                                                               replication_help_links::kReplicationSettings, window_));
    layout->addWidget(warningRow_);
    layout->addWidget(help_);

    // Wraps the handlers that reach the model, so an Exception becomes an error box instead of
    // leaving the Qt slot.
    const auto guarded = [this](std::function<void()> action) {
        try {
            action();
        } catch (const Exception& failure) {
            ShowError(platform::AsHandle(window_), failure);
        }
    };
    QObject::connect(certificateAuthentication_, &QCheckBox::clicked, window_,
                     [this, guarded] { guarded([this] { ToggleCertificateAuthentication(); }); });
    QObject::connect(select_, &QPushButton::clicked, window_, [this, guarded] { guarded([this] { SelectCertificate(); }); });
    QObject::connect(view_, &QPushButton::clicked, window_, [this, guarded] { guarded([this] { ViewCertificate(); }); });
    // Remove and selection changes make no model calls, so they are connected without the wrapper.
    QObject::connect(remove_, &QPushButton::clicked, window_, [this] { RemoveSelected(); });
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, window_, [this] { Update(); });
    add_->OnCommand([this, guarded](int command) { guarded([this, command] { AddReplicators(command); }); });
    // Whatever link in the warning is activated, the certificate expiry help opens.
    warning_->OnActivated([](const QString&) { OpenWithShell(replication_help_links::kCertificateExpiry); });

    LoadShown();
    return window_;
}

// A failed load shows the error and disables the whole page. Update and the cleared modified flag
// still follow, so Apply then has nothing to write.
void CServerReplicationPage::LoadShown() {
    try {
        Load();
        window_->setEnabled(true);
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
        window_->setEnabled(false);
    }
    Update();
    SetModified(false);
}

// Both model reads come first, so if either throws, no control has changed yet. The certificate
// state is then reset before the certificate is looked up.
void CServerReplicationPage::Load() {
    const RemoteHalyxServiceSettings settings = model_.GetHalyxServiceSettings();
    const std::vector<std::string> accounts = model_.GetReplicationPartners();
    loadedCertificateAuthentication_ = settings.certificateAuthentication;
    certificateAuthentication_->setChecked(settings.certificateAuthentication);
    list_->Fill(accounts, settings.certificateReplicators);
    list_->SetCertificateGroupDisabled(!settings.certificateAuthentication);
    certificateId_ = settings.certificateId;
    certificateChanged_ = false;
    certificate_ = {};
    certificateData_.clear();
    certificateState_ = CertificateState::None;
    // A missing id and an empty id both mean no certificate is configured, and the state stays
    // None.
    if (!certificateId_ || certificateId_->empty()) return;
    try {
        const std::optional<RemoteReplicationCertificate> certificate = model_.GetCertificate(*certificateId_, true);
        if (!certificate) {
            certificateState_ = CertificateState::NotFound;
            return;
        }
        certificate_ = ReadCertificateFacts(*certificate);
        certificateData_ = certificate->data;
        certificateState_ = CertificateState::Found;
    } catch (const Exception&) {
        // The page stays usable; the description says the certificate could not be read.
        certificateState_ = CertificateState::Error;
    }
}

// The single refresh after any change of state. Remove follows the list selection, and the
// certificate controls follow the check box. View also needs a certificate that was actually read.
void CServerReplicationPage::Update() {
    if (!window_) return;
    const bool enabled = certificateAuthentication_->isChecked();
    remove_->setEnabled(list_->HasSelection());
    certificateLabel_->setEnabled(enabled);
    description_->setEnabled(enabled);
    select_->setEnabled(enabled);
    view_->setEnabled(enabled && certificateState_ == CertificateState::Found);
    description_->setPlainText(DescriptionText(
        CertificateDescription(certificateState_, certificate_, certificateId_.value_or(std::vector<std::uint8_t>()))));
    ShowExpiryWarning();
}

// The warning is computed only while authentication is on and a certificate with an expiry date
// was read. Example: a certificate that expired an hour ago passes -3600 seconds to
// ExpiryWarningFor. An Error level picks the error icon; any other shown level picks the warning
// icon.
void CServerReplicationPage::ShowExpiryWarning() {
    ExpiryWarning warning;
    if (certificateAuthentication_->isChecked() && certificateState_ == CertificateState::Found && certificate_.expires) {
        const auto remaining = *certificate_.expires - std::chrono::system_clock::now();
        warning = ExpiryWarningFor(std::chrono::duration_cast<std::chrono::seconds>(remaining));
    }
    const bool shown = warning.level != ExpiryWarning::Level::None;
    if (shown) {
        warning_->SetLinkText(warning.text);
        const QIcon icon = platform::LoadSystemIcon(warning.level == ExpiryWarning::Level::Error ? platform::SystemIcon::Error
                                                                                                 : platform::SystemIcon::Warning);
        warningIcon_->setPixmap(icon.pixmap(kIconSize, kIconSize));
    }
    warningRow_->setVisible(shown);
    help_->setVisible(!shown);
}

// Every user edit ends here, so the controls refresh before the sheet learns that the page is
// modified.
void CServerReplicationPage::Changed() {
    Update();
    SetModified(true);
}

// When the server lacks the feature, only the message appears and the box keeps its state.
// Otherwise the box flips, and the certificate group's header shows whether the group is disabled.
void CServerReplicationPage::ToggleCertificateAuthentication() {
    if (!model_.IsFeatureSupported(ServerFeature::CertificateReplication)) {
        replicator_commands::ShowCertificateReplicationNotSupported(window_);
        return;
    }
    certificateAuthentication_->setChecked(!certificateAuthentication_->isChecked());
    list_->SetCertificateGroupDisabled(!certificateAuthentication_->isChecked());
    Changed();
}

// The chooser opens on the current certificate when an id is set. A cancel changes nothing.
// ReadCertificateFacts runs before any member is assigned, so if it throws, the page keeps its old
// certificate. The saved id is the hash taken from the chosen certificate's facts.
void CServerReplicationPage::SelectCertificate() {
    CSelectCertificateDlg chooser(QStringLiteral("Replication Certificate Selection"),
                                  QStringLiteral("Select a replication certificate for this server:"), model_);
    if (certificateId_) chooser.SetSelectedCertificate(*certificateId_);
    if (chooser.DoModal(window_) != platform::IDOK || !chooser.GetSelectedCertificate()) return;
    const RemoteReplicationCertificate& chosen = *chooser.GetSelectedCertificate();
    certificate_ = ReadCertificateFacts(chosen);
    certificateData_ = chosen.data;
    certificateId_ = certificate_.hash;
    certificateState_ = CertificateState::Found;
    certificateChanged_ = true;
    Changed();
}

// Shows the data kept by Load or SelectCertificate. It does nothing unless a certificate was
// actually read.
void CServerReplicationPage::ViewCertificate() {
    if (certificateState_ != CertificateState::Found) return;
    CCertificateViewDlg viewer(nullptr, PemEncode("CERTIFICATE", certificateData_));
    viewer.DoModal(window_);
}

// Passes the check box's current state rather than the loaded setting, so an unapplied change
// governs adding certificate partners. The common names already listed serve as the suggestions.
void CServerReplicationPage::AddReplicators(int command) {
    if (replicator_commands::RunAddCommand(command, window_, model_, *list_, certificateAuthentication_->isChecked(),
                                           list_->CommonNames())) {
        Changed();
    }
}

void CServerReplicationPage::RemoveSelected() {
    if (list_->RemoveSelected()) Changed();
}

// Returns 0 when there is nothing to write or the page was never created, and kApplyFailed on any
// failure.
int CServerReplicationPage::Apply() {
    if (!IsModified() || !window_) return 0;
    const bool enabled = certificateAuthentication_->isChecked();
    const bool enabledChanged = enabled != loadedCertificateAuthentication_;
    // The certificate requirement applies only when authentication is being switched on now. A
    // setting that was already on at load is not checked.
    if (enabledChanged && enabled && (!certificateId_ || certificateId_->empty())) {
        ShowMessage(platform::AsHandle(window_), platform::MB_OK | platform::MB_ICONERROR, kNoCertificateText);
        select_->setFocus();
        return kApplyFailed;
    }
    RemoteHalyxServiceChanges changes;
    // The switch and the certificate id are sent only when they changed. The account partners are
    // always sent, while the common names go only to servers that support certificate replication.
    if (enabledChanged) changes.certificateAuthentication = enabled;
    if (certificateChanged_) changes.certificateId = certificateId_;
    changes.windowsReplicators = list_->Accounts();
    if (model_.IsFeatureSupported(ServerFeature::CertificateReplication)) changes.certificateReplicators = list_->CommonNames();
    try {
        model_.SetHalyxServiceSettings(changes);
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
        return kApplyFailed;
    }
    bool restarted = true;
    // Partner changes alone never trigger a restart.
    if (enabledChanged || certificateChanged_) {
        try {
            sheet_.RestartServicesIfRunning(window_, {ServerService::Halyx});
        } catch (const Exception& failure) {
            // The settings stay saved; the restart window has shown what went wrong.
            ShowError(platform::AsHandle(window_), failure);
            restarted = false;
        }
    }
    // The page reloads even after a failed restart, so it shows what the server now holds and the
    // modified flag is cleared.
    LoadShown();
    return restarted ? 0 : kApplyFailed;
}
