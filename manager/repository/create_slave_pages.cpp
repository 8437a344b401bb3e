/*
 * Builds the two slave pages of the create wizard. The settings page collects the master server,
 * the master repository and the authentication options. Its Next tests the connection and, only on
 * success, stores the tested server, repository and revision count and records the server as
 * recent. The name page then checks the new name against existing repositories and creates the
 * repository. `options_` starts as WinNT options, shown as Active Directory, and is replaced only
 * by the wizard's chooser dialog.
 */
#include "manager/repository/create_slave_pages.h"

#include "manager/accounts/computer_pickers.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/user_settings.h"
#include "manager/repository/repository_name_rules.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/base/text_format.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace create_wizard;
using namespace repository_wizard;

namespace {

constexpr std::uint32_t kSecureConnectionFailed = 9;
constexpr const char* kSlaveSettingsHelp = "https://help.tessaro-server.com/kb/create-slave-repository";

// True only for certificate options with mutual authentication turned on. Any other option type
// gives false.
bool IsMutualCertificateAuthentication(const RemoteHalyxAuthOptions& options) {
    const auto* certificate = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(&options);
    return certificate && certificate->mutualAuthentication;
}

} // namespace

// --- Slave settings -------------------------------------------------------------------------

CSlaveSettingsPage::CSlaveSettingsPage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kSlaveSettingsPage, QStringLiteral("Master Repository Connection Details"),
                            QStringLiteral("Specify the connection details to the master repository.")),
      wizard_(wizard), options_(std::make_unique<RemoteHalyxWinNTAuthOptions>()) {
    QVBoxLayout* layout = PageLayout(this);
    auto* serverLabel = new QLabel(QStringLiteral("Master &server name:"), this);
    server_ = platform::WithId(kServerCombo, new QComboBox(this));
    server_->setEditable(true);
    // NoInsert keeps typed names out of the dropdown. Its items come only from LoadRecentServers.
    server_->setInsertPolicy(QComboBox::NoInsert);
    serverLabel->setBuddy(server_);
    browse_ = platform::WithId(kBrowseButton, new QPushButton(QStringLiteral("B&rowse..."), this));
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(server_, 1);
    serverRow->addWidget(browse_);
    layout->addWidget(serverLabel);
    layout->addLayout(serverRow);
    layout->addSpacing(6);
    repository_ = AddLabelledEdit(layout, kRepositoryEdit, QStringLiteral("Master r&epository name:"), false).edit;
    layout->addSpacing(6);
    authentication_ = platform::WithId(kAuthenticationLink, new platform::LinkControl(this));
    layout->addWidget(authentication_);
    AddHelpLink(layout, "<a>Learn more about creating slave repositories</a>", kSlaveSettingsHelp);

    UpdateOnChange(server_);
    UpdateOnChange(repository_);
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            CWindowsComputerPickerDlg picker;
            std::string host;
            // The host is copied only when the dialog is accepted and a host name can be read from
            // it.
            if (picker.Show(this) && picker.GetHostName(host)) server_->setEditText(platform::ToQString(host));
        });
    });
    authentication_->OnActivated([this](const QString&) { Guard([this] { ChooseAuthenticationMethod(); }); });
}

// The edit text is cleared after loading, so the first recent server is offered in the list but
// not prefilled.
void CSlaveSettingsPage::OnInitDialog() {
    LoadRecentServers();
    server_->setEditText({});
    ShowAuthenticationMethod();
}

void CSlaveSettingsPage::LoadRecentServers() {
    server_->clear();
    const std::vector<std::string> servers = ListRecentHalyxServers();
    // Items are added in reverse of the stored order, so row 0 holds the last entry of
    // ListRecentHalyxServers.
    for (auto it = servers.rbegin(); it != servers.rend(); ++it) server_->addItem(platform::ToQString(*it));
}

void CSlaveSettingsPage::ShowAuthenticationMethod() {
    // Any type other than kSchannel is shown as Active Directory.
    const char* method = options_->GetType() == RemoteHalyxAuthOptions::kSchannel ? "Replication Certificate"
                                                                                   : "Active Directory";
    authentication_->SetLinkText(platform::Format("Authentication method: <a>%s</a>", method));
}

void CSlaveSettingsPage::ChooseAuthenticationMethod() {
    const auto& choose = wizard_.GetReplicationWindows().chooseSlaveAuthOptions;
    if (!choose) {
        ShowFeatureNotAvailable(platform::AsHandle(this));
        return;
    }
    // A null result means the dialog was cancelled, and the current options are kept.
    if (std::unique_ptr<RemoteHalyxAuthOptions> chosen = choose(wizard_.GetModel(), *options_, this)) {
        options_ = std::move(chosen);
        ShowAuthenticationMethod();
    }
}

void CSlaveSettingsPage::UpdateButtonStatus() {
    // Next requires both fields to be non-blank after trimming.
    const bool complete = !server_->currentText().trimmed().isEmpty() && !repository_->text().trimmed().isEmpty();
    SetWizardButtons(platform::PSWIZB_BACK | (complete ? platform::PSWIZB_NEXT : 0));
}

bool CSlaveSettingsPage::TestConnection(const std::string& server, const std::string& repository) {
    try {
        totalRevisions_ = wizard_.GetModel().TestHalyxConnection(server, repository, *options_);
        return true;
    } catch (const WMIClientException& failure) {
        const auto& explain = wizard_.GetReplicationWindows().showSecureConnectionFailure;
        // The failure is explained in place only when all three conditions hold: the reason equals
        // kSecureConnectionFailed, mutual certificate authentication is in use, and the wizard
        // supplies an explanation dialog. Otherwise the exception goes on to the caller.
        if (failure.GetProbableReason() != kSecureConnectionFailed || !IsMutualCertificateAuthentication(*options_) ||
            !explain) {
            throw;
        }
        explain(failure.GetMessage(), this);
        return false;
    }
}

int CSlaveSettingsPage::OnWizardNext() {
    const std::string server = platform::FromQString(server_->currentText().trimmed());
    const std::string repository = platform::FromQString(repository_->text().trimmed());
    if (!TestConnection(server, repository)) return platform::kStayOnPage;
    // The tested values are recorded only after a successful test. They are stored exactly as
    // trimmed and tested.
    testedServer_ = server;
    testedRepository_ = repository;
    AddRecentHalyxServer(server);
    LoadRecentServers();
    // After reloading, row 0 is selected; that is the last entry of the refreshed recent list.
    server_->setCurrentIndex(0);
    return kSlaveNamePage;
}

int CSlaveSettingsPage::OnWizardBack() { return kRolePage; }

// --- Slave name -----------------------------------------------------------------------------

CSlaveNamePage::CSlaveNamePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kSlaveNamePage, QStringLiteral("Repository Name"),
                            QStringLiteral("Specify the name for the HALYX Slave repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    name_ = AddLabelledEdit(layout, kNameEdit, QStringLiteral("&Repository Name:"), false).edit;
    layout->addStretch(1);
    UpdateOnChange(name_);
}

std::string CSlaveNamePage::GetRepositoryName() const { return platform::FromQString(name_->text()); }

void CSlaveNamePage::OnSetActive() { FocusControl(name_); }

void CSlaveNamePage::UpdateButtonStatus() {
    // Next only needs a non-empty name here, with no trimming. CheckNewRepositoryName judges the
    // name when the user presses Next.
    SetWizardButtons(platform::PSWIZB_BACK | (name_->text().isEmpty() ? 0 : platform::PSWIZB_NEXT));
}

int CSlaveNamePage::OnWizardNext() {
    // An invalid name, or one for which the wizard reports an existing repository, keeps the user
    // on this page. Otherwise the repository is created before the slave summary is shown.
    if (!CheckNewRepositoryName(*this, name_, GetRepositoryName(),
                                [this](const std::string& name) { return wizard_.RepositoryExists(name); })) {
        return platform::kStayOnPage;
    }
    wizard_.CreateRepository(this);
    return kSlaveSummaryPage;
}

int CSlaveNamePage::OnWizardBack() { return kSlaveSettingsPage; }
