/*
 * Edits a slave's master connection on private copies: two name edits, and the shared
 * authentication method choice inside a group box. The constructor clones the given options, and
 * OnInitDialog puts the names and options into the controls. OnOK replaces the stored names and
 * options only after Choose accepts the method and TestConnection succeeds, so the getters keep
 * the original values until then. UpdateOkButtonStatus enables OK from the names and also
 * refreshes the mutual-authentication box through the choice.
 */
#include "manager/replication/master_connection_details_dlg.h"

#include "manager/client/error_presentation.h"
#include "manager/replication/replication_error_dialog.h"
#include "manager/replication/replication_help_links.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 170;
constexpr std::uint32_t kSecureConnectionFailed = 230;
constexpr std::uint32_t kMutualAuthenticationAdvice = 231;

// A name of only blanks counts as empty, both for enabling OK and for what is tested and stored.
QString Trimmed(const QLineEdit* edit) { return edit->text().trimmed(); }

// The description of a provider failure, then its details when it has any.
std::string FailureDetails(const WMIClientException& failure) {
    // For example, message "A" with details "B" gives "A", a blank line, then "B"; with no details
    // only "A".
    if (failure.GetDetails().empty()) return failure.GetMessage();
    return failure.GetMessage() + "\r\n\r\n" + failure.GetDetails();
}

} // namespace

CMasterConnectionDetailsDlg::CMasterConnectionDetailsDlg(CModel& model, const std::string& serverName,
                                                         const std::string& repositoryName,
                                                         const RemoteHalyxAuthOptions* options)
    : Dialog(nullptr, kResourceId),
      model_(model),
      choice_(model, this),
      serverName_(serverName),
      repositoryName_(repositoryName),
      options_(options ? options->Clone() : nullptr) {
    setWindowTitle(QStringLiteral("Master Repository Connection Details"));
    server_ = platform::WithId(kServerEdit, new QLineEdit(this));
    repository_ = platform::WithId(kRepositoryEdit, new QLineEdit(this));
    auto* names = new QFormLayout;
    names->addRow(QStringLiteral("&Server name:"), server_);
    names->addRow(QStringLiteral("R&epository name:"), repository_);
    auto* group = new QGroupBox(QStringLiteral("Authentication method"), this);
    auto* method = new QVBoxLayout(group);
    choice_.AddTo(method);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(names);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    // Sized in dialog units (260 by 170), so the size follows the dialog font.
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
    for (QWidget* input : std::initializer_list<QWidget*>{server_, repository_, choice_.ActiveDirectory(), choice_.Certificate()})
        UpdateOnChange(input);
}

void CMasterConnectionDetailsDlg::OnInitDialog() {
    server_->setText(platform::ToQString(serverName_));
    repository_->setText(platform::ToQString(repositoryName_));
    choice_.Show(options_.get());
}

void CMasterConnectionDetailsDlg::UpdateOkButtonStatus() {
    Control(platform::IDOK)->setEnabled(!Trimmed(server_).isEmpty() && !Trimmed(repository_).isEmpty());
    choice_.UpdateEnabled();
}

void CMasterConnectionDetailsDlg::OnOK() {
    std::unique_ptr<RemoteHalyxAuthOptions> chosen = choice_.Choose();
    // Null means Choose refused certificate-based authentication and already told the user why;
    // the dialog stays open.
    if (!chosen) return;
    const std::string server = platform::FromQString(Trimmed(server_));
    const std::string repository = platform::FromQString(Trimmed(repository_));
    // A failed test was already shown inside TestConnection, and the dialog stays open with the
    // stored values untouched.
    if (!TestConnection(server, repository, *chosen)) return;
    serverName_ = server;
    repositoryName_ = repository;
    options_ = std::move(chosen);
    EndDialog(platform::IDOK);
}

bool CMasterConnectionDetailsDlg::TestConnection(const std::string& server, const std::string& repository,
                                                 const RemoteHalyxAuthOptions& options) {
    const auto* schannel = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(&options);
    // Only certificate options with the mutual flag set can get the certificate advice below;
    // Windows options never do.
    const bool mutual = schannel && schannel->mutualAuthentication;
    // Each branch restores the cursor before showing any message, so no box appears under the wait
    // cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        model_.TestHalyxConnection(server, repository, options);
        QApplication::restoreOverrideCursor();
        return true;
    } catch (const WMIClientException& failure) {
        QApplication::restoreOverrideCursor();
        // Reason 9 under mutual authentication gets the certificate explanation with the help link
        // and the full failure text as details; any other provider failure gets the standard error
        // box.
        if (mutual && failure.GetProbableReason() == kMutualAuthenticationFailed) {
            ShowReplicationErrorDialog(platform::AsHandle(this), kSecureConnectionFailed,
                                       FormatStringTableText(kMutualAuthenticationAdvice, {std::string(replication_help_links::kReplicationCertificates)}),
                                       FailureDetails(failure));
        } else {
            ShowError(platform::AsHandle(this), failure);
        }
    } catch (const Exception& failure) {
        QApplication::restoreOverrideCursor();
        ShowError(platform::AsHandle(this), failure);
    }
    return false;
}
