/*
 * Builds and drives the source page of the restore wizard: a backup path with a browse button, the
 * credentials group for the server's access to the folder, and a help link. Next stays disabled
 * until a path is typed and the credentials are complete. OnWizardNext then opens the backup on
 * the server and stores it in the wizard, where the destination page reads the default repository
 * name.
 */
#include "manager/jobs/restore_source_page.h"

#include "manager/client/exception.h"
#include "manager/client/validators.h"
#include "manager/jobs/backup_opening.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/browse_file_dialog.h"
#include "platform/ui/qt_text.h"

using namespace repository_wizard;

namespace {
constexpr std::uint32_t kFileNotAbsolute = 201;
constexpr GUID kBackupFilePicker = platform::MakeGuid("{0E7D4B29-81A5-4C63-B2F0-9D3A6E15C874}");
constexpr const char* kBackupRestoreHelp = "https://help.tessaro-server.com/kb/backup-and-restore";
} // namespace

CRestoreSourcePage::CRestoreSourcePage(IcRestoreWizard& wizard)
    : CBasePropertyPageImpl(restore_wizard::kSourcePage, QStringLiteral("Source for Restore"),
                            QStringLiteral("Select a backup file to restore from.")),
      wizard_(wizard) {
    SetTitle(QStringLiteral("Restore Repository"));
    QVBoxLayout* layout = PageLayout(this);
    const LabelledEdit path = AddLabelledEdit(layout, kPathEdit, QStringLiteral("Backup &file name:"), true);
    path_ = path.edit;
    browse_ = path.browse;
    credentials_ = new CCredentialsGroup(
        wizard.GetModel(), *this,
        backup_wizard_parts::RemoteFolderCredentialsTexts(QStringLiteral("Credentials for remote source folder")),
        ServerFeature::BackupCredentials, backup_wizard_parts::kCredentialsRefused);
    layout->addWidget(credentials_);
    AddHelpLink(layout, "<a>Learn more on how to backup and restore repositories</a>", kBackupRestoreHelp);

    UpdateOnChange(path_);
    // Credential changes re-evaluate the buttons through Guard, just as path edits do through
    // UpdateOnChange.
    credentials_->SetOnChange([this] { Guard([this] { UpdateButtonStatus(); }); });
    connect(browse_, &QPushButton::clicked, this, [this] { Guard([this] { Browse(); }); });
}

std::string CRestoreSourcePage::GetPath() const { return platform::FromQString(path_->text().trimmed()); }

void CRestoreSourcePage::Browse() {
    static const platform::FileType kBackupFiles[] = {{"Repository Backup Files (*.tsrobak)", "*.tsrobak"},
                                                      {"All Files (*.*)", "*.*"}};
    platform::CBrowseFileOpenDialog picker(kBackupFilePicker);
    picker.SetFileTypes(kBackupFiles);
    picker.SetDefaultExtension("tsrobak");
    // An empty edit starts the picker in the server's default backup folder.
    const std::string seed = GetPath().empty() ? wizard_.GetDefaultFolder() : GetPath();
    picker.SetPath(seed);
    // A failure code from Show becomes a ComException; S_OK fills the edit, and any other success
    // code leaves the edit as it was.
    const HRESULT hr = picker.Show(this);
    if (FAILED(hr)) throw ComException(hr);
    if (hr == S_OK) path_->setText(platform::ToQString(picker.GetPath()));
}

// Browsing works only on the local computer; on a remote one the path must be typed.
void CRestoreSourcePage::OnInitDialog() { browse_->setEnabled(IsLocalComputer(wizard_.GetModel())); }

void CRestoreSourcePage::OnSetActive() { FocusControl(path_); }

void CRestoreSourcePage::UpdateButtonStatus() {
    const bool complete = !GetPath().empty() && credentials_->IsComplete();
    // Only Next is ever offered, never Back, since this is the wizard's first page.
    SetWizardButtons(complete ? platform::PSWIZB_NEXT : 0);
}

int CRestoreSourcePage::OnWizardNext() {
    const std::string path = GetPath();
    if (!IsAbsolutePath(path)) {
        RefuseInput(*this, path_, kFileNotAbsolute);
        return platform::kStayOnPage;
    }
    // On nullopt the page stays. On success the backup, together with the password and credential
    // that opened it, moves into the wizard before the destination page is shown.
    std::optional<OpenedBackup> opened = OpenBackup(wizard_.GetModel(), this, path, credentials_->GetCredential());
    if (!opened) return platform::kStayOnPage;
    wizard_.SetBackup(std::move(*opened));
    return restore_wizard::kDestinationPage;
}
