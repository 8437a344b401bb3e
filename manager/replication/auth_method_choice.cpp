/*
 * Creates the two authentication radio buttons, the mutual-authentication box and its note on a
 * given dialog. Show loads existing options. UpdateEnabled keeps the box and note usable only
 * under the certificate option. OnCertificateClicked reverts that choice when the server cannot
 * replicate with certificates. Choose turns the selection into new options and refuses
 * certificates while the model's service settings have certificateAuthentication off.
 */
#include "manager/replication/auth_method_choice.h"

#include "manager/client/error_presentation.h"
#include "manager/replication/replication_error_dialog.h"
#include "manager/replication/replication_help_links.h"
#include "manager/replication/replicator_commands.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

namespace {

// Pixels the box is indented under its radio button, and the note under the box.
constexpr int kIndent = 18;
// String table ids for the refusal shown by Choose.
constexpr std::uint32_t kCannotUseCertificates = 241;
constexpr std::uint32_t kCertificatesDisabledHere = 242;
constexpr const char* kMutualNoteText =
    "If this option is enabled, the replication certificate configured on the master server will be validated by "
    "the slave.";

} // namespace

// The widgets are parented to `dialog`, so Qt deletes them with it; this object only keeps
// pointers.
CAuthMethodChoice::CAuthMethodChoice(CModel& model, QWidget* dialog) : model_(model), dialog_(dialog) {
    activeDirectory_ = platform::WithId(
        kActiveDirectoryRadio, new QRadioButton(QStringLiteral("Use &Active Directory authentication"), dialog));
    certificate_ = platform::WithId(
        kCertificateRadio, new QRadioButton(QStringLiteral("Use &certificate-based authentication"), dialog));
    mutual_ = platform::WithId(kMutualCheck, new QCheckBox(QStringLiteral("Enable &mutual authentication"), dialog));
    note_ = platform::WithId(kMutualNote, new QLabel(QString::fromUtf8(kMutualNoteText), dialog));
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // clicked fires only on user action, so the support check runs when the user picks
    // certificates and not on Show's setChecked calls.
    QObject::connect(certificate_, &QRadioButton::clicked, dialog, [this] { OnCertificateClicked(); });
    // Both toggled signals are connected so that a change to either button, including one made
    // from code, refreshes the enabled state.
    QObject::connect(activeDirectory_, &QRadioButton::toggled, dialog, [this] { UpdateEnabled(); });
    QObject::connect(certificate_, &QRadioButton::toggled, dialog, [this] { UpdateEnabled(); });
}

void CAuthMethodChoice::AddTo(QVBoxLayout* layout) {
    layout->addWidget(activeDirectory_);
    layout->addWidget(certificate_);
    auto* mutual = new QVBoxLayout;
    mutual->setContentsMargins(kIndent, 0, 0, 0);
    mutual->addWidget(mutual_);
    note_->setContentsMargins(kIndent, 0, 0, 0);
    mutual->addWidget(note_);
    layout->addLayout(mutual);
}

void CAuthMethodChoice::Show(const RemoteHalyxAuthOptions* options) {
    // Nothing selected needs the exclusivity off for a moment: Qt keeps one radio checked.
    activeDirectory_->setAutoExclusive(false);
    certificate_->setAutoExclusive(false);
    // A null `options` checks neither button, and so do options that are neither kWinNT nor
    // Schannel.
    activeDirectory_->setChecked(options && options->GetType() == RemoteHalyxAuthOptions::kWinNT);
    const auto* schannel = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(options);
    certificate_->setChecked(schannel != nullptr);
    // The mutual flag is read only from Schannel options; for anything else the box is cleared.
    mutual_->setChecked(schannel && schannel->mutualAuthentication);
    activeDirectory_->setAutoExclusive(true);
    certificate_->setAutoExclusive(true);
    // UpdateEnabled is called directly because setChecked(false) on a button that is already
    // unchecked emits no toggled signal.
    UpdateEnabled();
}

void CAuthMethodChoice::UpdateEnabled() {
    const bool certificate = certificate_->isChecked();
    mutual_->setEnabled(certificate);
    note_->setEnabled(certificate);
}

void CAuthMethodChoice::OnCertificateClicked() {
    bool supported = false;
    bool known = true;
    try {
        // A failed query counts as unsupported: the error is shown and the choice reverts, but the
        // not-supported message is skipped because support is unknown.
        supported = model_.IsFeatureSupported(ServerFeature::CertificateReplication);
    } catch (const Exception& error) {
        known = false;
        ShowError(platform::AsHandle(dialog_), error);
    }
    if (supported) return;
    // Checking the other radio unchecks certificates through auto-exclusivity, and its toggled
    // signal disables the mutual box.
    activeDirectory_->setChecked(true);
    platform::FocusControl(dialog_, activeDirectory_);
    if (known) replicator_commands::ShowCertificateReplicationNotSupported(dialog_);
}

std::unique_ptr<RemoteHalyxAuthOptions> CAuthMethodChoice::Choose() {
    // Anything but the certificate option, including nothing checked, gives WinNT options.
    if (!certificate_->isChecked()) return std::make_unique<RemoteHalyxWinNTAuthOptions>();
    // This model call is not guarded here, so its exception passes to Choose's caller.
    if (!model_.GetHalyxServiceSettings().certificateAuthentication) {
        const std::string content = FormatStringTableText(kCertificatesDisabledHere, {}) + "\r\n\r\n<a href=\"" +
                                    replication_help_links::kCertificateReplicators +
                                    "\">Learn more about certificate-based authentication for replication</a>";
        ShowReplicationErrorDialog(platform::AsHandle(dialog_), kCannotUseCertificates, content);
        // Null means the certificate choice was refused and the user has been told, so callers
        // must test for it.
        return nullptr;
    }
    // The mutual box is read only on this path; it has no effect on WinNT options.
    return std::make_unique<RemoteHalyxSchannelAuthOptions>(mutual_->isChecked());
}
