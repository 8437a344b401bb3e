/*
 * Builds the backup job wizard step that chooses the destination folder, whether backups go into a
 * subfolder named after the job, and the credentials the job service uses. destinationTyped_
 * records whether the user has typed or browsed a folder; until then, every visit in OnSetActive
 * refills the wizard's default backup folder. UpdateButtonStatus enables Next once the destination
 * and credentials are complete, and OnWizardNext refuses paths that are not absolute. The wizard
 * reads the result through GetBackupDirectory and Credentials.
 */
#include "manager/jobs/backup_job_destination_step.h"

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/client/text_lists.h"
#include "manager/client/validators.h"
#include "manager/jobs/step_errors.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/qt_text.h"

using namespace repository_wizard;

namespace {

constexpr std::uint32_t kNotAnAbsolutePath = 206;
constexpr std::uint32_t kCredentialsNotSupported = 251;
constexpr GUID kDestinationPicker = platform::MakeGuid("{5C0E7A41-2B8D-4F6E-9A13-7D4C8E21B6F0}");
constexpr const char* kDestinationsHelp = "https://help.tessaro-server.com/kb/backup-job-destinations";

// The title and the radio labels match those of the Destination tab in the job property sheet, and
// the radio ids are this class's own constants.
CredentialsGroupTexts JobCredentialsTexts() {
    CredentialsGroupTexts texts;
    texts.title = QStringLiteral("Credentials for remote destinations");
    texts.defaultRadioId = CBackupJobDestinationStep::kServiceCredentialsRadio;
    texts.defaultRadioText = QStringLiteral("Use credentials of the background &job service");
    texts.customRadioId = CBackupJobDestinationStep::kCustomCredentialsRadio;
    texts.customRadioText = QStringLiteral("Use the f&ollowing user name and password:");
    return texts;
}

} // namespace

CBackupJobDestinationStep::CBackupJobDestinationStep(IcBackupJobWizard& wizard)
    : CBasePropertyPageImpl(kResourceId, QStringLiteral("Backup Destination"),
                            QStringLiteral("Select the destination folder for the backup files.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    const LabelledEdit parts = AddLabelledEdit(layout, kDestinationEdit, QStringLiteral("Backup &destination:"), true);
    destination_ = parts.edit;
    browse_ = parts.browse;
    nested_ = platform::WithId(
        kNestedFolderBox, new QCheckBox(QStringLiteral("Save backup files to a nested &folder with the job's name"), this));
    // Checked by default, so GetBackupDirectory appends the job name unless the user clears the
    // box.
    nested_->setChecked(true);
    layout->addWidget(nested_);
    layout->addSpacing(6);
    credentials_ = new CCredentialsGroup(wizard_.GetModel(), *this, JobCredentialsTexts(),
                                         ServerFeature::JobBackupCredentials, kCredentialsNotSupported);
    layout->addWidget(credentials_);
    AddHelpLink(layout, "<a>Learn more about backup destinations</a>", kDestinationsHelp);
    UpdateOnChange(destination_);
    // textEdited fires only for user edits and not for setText, so the fill done by OnSetActive
    // does not set the flag.
    connect(destination_, &QLineEdit::textEdited, this, [this] { destinationTyped_ = true; });
    connect(browse_, &QPushButton::clicked, this,
            [this] { Guard([this] { RunShowingError(this, [this] { Browse(); }); }); });
    credentials_->SetOnChange([this] { Guard([this] { UpdateButtonStatus(); }); });
}

std::string CBackupJobDestinationStep::GetDestination() const {
    return platform::FromQString(destination_->text().trimmed());
}

std::string CBackupJobDestinationStep::GetBackupDirectory(const std::string& jobName) const {
    const std::string destination = GetDestination();
    // Example: the destination D:\Backups with the job Nightly gives D:\Backups\Nightly when the
    // box is checked, and D:\Backups alone when it is not.
    if (!nested_->isChecked()) return destination;
    return JoinPath(destination, jobName, '\\');
}

void CBackupJobDestinationStep::OnInitDialog() { browse_->setEnabled(IsLocalComputer(wizard_.GetModel())); }

void CBackupJobDestinationStep::OnSetActive() {
    // This overwrites the field on every activation, for instance after going Back, until the user
    // has typed or browsed a folder.
    if (!destinationTyped_) destination_->setText(platform::ToQString(wizard_.GetDefaultBackupDir()));
    FocusControl(destination_);
}

void CBackupJobDestinationStep::UpdateButtonStatus() {
    const bool complete = !GetDestination().empty() && credentials_->IsComplete();
    // Back is always available; Next needs a non-blank destination and complete credentials.
    SetWizardButtons(platform::PSWIZB_BACK | (complete ? platform::PSWIZB_NEXT : 0));
}

int CBackupJobDestinationStep::OnWizardNext() {
    // Only absolute paths pass. A relative one is refused with the edit named, and the wizard
    // stays on this step.
    if (!IsAbsolutePath(GetDestination())) {
        RefuseInput(*this, destination_, kNotAnAbsolutePath);
        return platform::kStayOnPage;
    }
    return platform::kNextPageInOrder;
}

void CBackupJobDestinationStep::Browse() {
    platform::CBrowseDialogBase picker(kDestinationPicker);
    picker.SetDefaultFolder(platform::FOLDERID_ComputerFolder);
    const std::string typed = platform::FromQString(destination_->text());
    // The picker opens at the untrimmed typed text, or at the default folder when the edit is
    // empty.
    picker.SetPath(typed.empty() ? wizard_.GetDefaultBackupDir() : typed);
    const HRESULT hr = picker.Show(this);
    if (FAILED(hr)) throw ComException(hr);
    // Failure codes throw; any success code other than S_OK leaves the edit untouched.
    if (hr != S_OK) return;
    destination_->setText(platform::ToQString(picker.GetPath()));
    // setText does not emit textEdited, so the flag is set here to keep OnSetActive from replacing
    // the chosen folder.
    destinationTyped_ = true;
}
