/*
 * Builds the Destination tab of an existing backup job: a folder edit with a browse button and a
 * credentials group. Load copies the stored job into the controls, and edits or credential changes
 * call Changed. ApplyChanges checks the folder and the user name before sending one
 * RemoteJobChanges. UpdatePlaceholder runs after loading and after every credential change, and
 * decides whether the empty password edit shows the placeholder for a stored password.
 */
#include "manager/jobs/backup_job_destination_page.h"

#include "manager/client/validators.h"
#include "manager/jobs/credentials_group.h"
#include "manager/jobs/job_help_links.h"
#include "manager/jobs/password_placeholder.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/qt_text.h"

#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kNotAnAbsolutePath = 206;
constexpr std::uint32_t kEmptyUserName = 215;
constexpr std::uint32_t kCustomCredentialsNotSupported = 251;
constexpr GUID kDestinationPicker = platform::MakeGuid("{5B0C3E71-8A2D-4F64-B7E9-2D41C6A09F13}");

} // namespace

CBackupJobDestinationPage::CBackupJobDestinationPage(IcBackupJobPropertySheet& sheet)
    : CJobPropertyPage(kPageId, QStringLiteral("Destination"), sheet), backupSheet_(sheet) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    const repository_wizard::LabelledEdit folder = repository_wizard::AddLabelledEdit(
        layout, kFolderEdit, QStringLiteral("Destination &folder for the backup files:"), /*browse=*/true);
    folder_ = folder.edit;
    browse_ = folder.browse;
    layout->addSpacing(8);
    credentials_ = new CCredentialsGroup(
        sheet.GetModel(), *this,
        {QStringLiteral("Credentials for remote destinations"), kServiceCredentialsRadio,
         QStringLiteral("Use credentials of the background &job service"), kCustomCredentialsRadio,
         QStringLiteral("Use the f&ollowing user name and password:")},
        ServerFeature::JobBackupCredentials, kCustomCredentialsNotSupported);
    layout->addWidget(credentials_);
    repository_wizard::AddHelpLink(layout, job_help_links::kDestinationText, job_help_links::kDestination);

    // textChanged fires for a programmatic setText as well as for typing, so the setText in Load
    // also reaches Changed.
    connect(folder_, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kDestinationPicker);
            picker.SetDefaultFolder(platform::FOLDERID_ComputerFolder);
            repository_wizard::BrowseInto(this, picker, folder_);
        });
    });
    // A credential change can switch custom credentials on or mark the password edited, and either
    // one alters the placeholder.
    credentials_->SetOnChange([this] {
        Changed();
        UpdatePlaceholder();
    });
}

void CBackupJobDestinationPage::OnInitDialog() {
    // Browsing is enabled only when the model is the local computer, and this is set before the
    // base class's OnInitDialog runs.
    browse_->setEnabled(repository_wizard::IsLocalComputer(sheet_.GetModel()));
    CJobPropertyPage::OnInitDialog();
}

void CBackupJobDestinationPage::Load() {
    const RemoteBackupJobInfo& job = backupSheet_.GetBackupJob();
    folder_->setText(platform::ToQString(job.backupDirectory));
    credentials_->SetCustom(job.credentialEnabled);
    credentials_->SetUserName(job.credentialUserName);
    // The stored password is not read back, so the edit starts empty.
    credentials_->SetPassword(std::string());
    UpdatePlaceholder();
}

void CBackupJobDestinationPage::UpdatePlaceholder() {
    const bool stored = !backupSheet_.GetBackupJob().credentialUserName.empty();
    // Example: with a stored user name and an untouched password, the placeholder shows. Typing a
    // password hides it, and so does turning custom on for a job with no stored user name.
    ShowPasswordPlaceholder(credentials_->PasswordEdit(),
                            !credentials_->IsPasswordEdited() && (stored || !credentials_->IsCustom()));
}

int CBackupJobDestinationPage::ApplyChanges() {
    const std::string folder = platform::FromQString(folder_->text().trimmed());
    if (!IsAbsolutePath(folder)) {
        repository_wizard::RefuseInput(*this, folder_, kNotAnAbsolutePath);
        return platform::PSNRET_INVALID;
    }
    RemoteJobChanges changes;
    changes.backupDirectory = folder;
    changes.credentialEnabled = credentials_->IsCustom();
    // Cleared first, so that choosing the service account sends an empty user name.
    changes.credentialUserName = std::string();
    if (credentials_->IsCustom()) {
        const std::string userName = credentials_->GetUserName();
        if (userName.empty()) {
            repository_wizard::RefuseInput(*this, credentials_->UserNameEdit(), kEmptyUserName);
            return platform::PSNRET_INVALID;
        }
        changes.credentialUserName = userName;
        // An untouched password field leaves credentialPassword unset, so the stored password is
        // not replaced by an empty one.
        if (credentials_->IsPasswordEdited()) changes.credentialPassword = credentials_->GetPassword();
    }
    return Send(changes);
}
