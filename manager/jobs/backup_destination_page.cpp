/*
 * Builds the wizard page that chooses where a repository backup is written: a folder edit with a
 * browse button, a file name edit and a credentials group. OnInitDialog fills in the wizard's
 * default destination and a time-stamped file name. UpdateButtonStatus enables Next only when both
 * fields and the credentials are complete. OnWizardNext refuses a folder that is not absolute
 * before moving on to the encryption page. The wizard reads the result back through GetBackupPath
 * and GetCredential.
 */
#include "manager/jobs/backup_destination_page.h"

#include "manager/client/model.h"
#include "manager/client/text_lists.h"
#include "manager/client/validators.h"
#include "manager/jobs/backup_file_name.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

using namespace repository_wizard;

namespace {
constexpr std::uint32_t kFolderNotAbsolute = 134;
constexpr GUID kBackupFolderPicker = platform::MakeGuid("{6C0B5E1A-3F47-4D2B-9A6E-52D1C8B7E403}");
constexpr const char* kBackupDestinationsHelp = "https://help.tessaro-server.com/kb/backup-destinations";
} // namespace

CBackupDestinationPage::CBackupDestinationPage(IcBackupWizard& wizard)
    : CBasePropertyPageImpl(backup_wizard::kDestinationPage, QStringLiteral("Backup Destination"),
                            QStringLiteral("Select the destination path for the backup file.")),
      wizard_(wizard) {
    SetTitle(QStringLiteral("Backup Repository"));
    QVBoxLayout* layout = PageLayout(this);
    const LabelledEdit folder = AddLabelledEdit(layout, kFolderEdit, QStringLiteral("Backup &destination folder:"), true);
    folder_ = folder.edit;
    browse_ = folder.browse;
    fileName_ = AddLabelledEdit(layout, kFileNameEdit, QStringLiteral("Backup &file name:"), false).edit;
    credentials_ = new CCredentialsGroup(
        wizard.GetModel(), *this,
        backup_wizard_parts::RemoteFolderCredentialsTexts(QStringLiteral("Credentials for remote destinations")),
        ServerFeature::BackupCredentials, backup_wizard_parts::kCredentialsRefused);
    layout->addWidget(credentials_);
    AddHelpLink(layout, "<a>Learn how to backup to the cloud and other destinations</a>", kBackupDestinationsHelp);

    UpdateOnChange(folder_);
    UpdateOnChange(fileName_);
    // Credential changes feed the same Next-button check as the edits registered with
    // UpdateOnChange.
    credentials_->SetOnChange([this] { Guard([this] { UpdateButtonStatus(); }); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kBackupFolderPicker);
            // BrowseInto receives the edit, so the chosen folder lands in folder_ and goes through
            // the same checks as a typed one.
            BrowseInto(this, picker, folder_);
        });
    });
}

std::string CBackupDestinationPage::GetFolder() const { return platform::FromQString(folder_->text().trimmed()); }

std::string CBackupDestinationPage::GetFileName() const { return platform::FromQString(fileName_->text().trimmed()); }

std::string CBackupDestinationPage::GetBackupPath() const { return JoinPath(GetFolder(), GetFileName(), '\\'); }

void CBackupDestinationPage::OnInitDialog() {
    folder_->setText(platform::ToQString(wizard_.GetDefaultDestination()));
    // The time stamp is taken when the dialog is initialised, not when the backup runs.
    fileName_->setText(platform::ToQString(DefaultBackupFileNameNow(wizard_.GetRepositoryName())));
    // Browsing is offered only when the model is the local computer; a typed folder is accepted
    // either way.
    browse_->setEnabled(IsLocalComputer(wizard_.GetModel()));
}

void CBackupDestinationPage::OnSetActive() { FocusControl(folder_); }

void CBackupDestinationPage::UpdateButtonStatus() {
    const bool complete = !GetFolder().empty() && !GetFileName().empty() && credentials_->IsComplete();
    // No Back button is set here. A folder or file name of only spaces counts as empty after
    // trimming, so Next stays disabled.
    SetWizardButtons(complete ? platform::PSWIZB_NEXT : 0);
}

int CBackupDestinationPage::OnWizardNext() {
    // The absolute-path check runs only on Next, so a relative folder can enable the button but
    // cannot leave the page.
    if (!IsAbsolutePath(GetFolder())) {
        RefuseInput(*this, folder_, kFolderNotAbsolute);
        return platform::kStayOnPage;
    }
    return backup_wizard::kEncryptionPage;
}
