/*
 * Builds the wizard page that turns backup encryption on or off, around a CEncryptionFields group.
 * UpdateButtonStatus allows Next once encryption is off or a password is typed. OnWizardNext
 * checks the two passwords and then asks the wizard to run the backup. GetMethod and GetPassword
 * report the choice.
 */
#include "manager/jobs/backup_encryption_page.h"

#include "manager/client/model.h"
#include "manager/repository/repository_wizard_parts.h"

using namespace repository_wizard;

namespace {
constexpr std::uint32_t kEncryptionRefused = 246;
constexpr std::uint32_t kPasswordMismatch = 195;
constexpr std::uint32_t kPasswordNotAscii = 245;
constexpr const char* kEncryptionHelp = "https://help.tessaro-server.com/kb/backup-encryption";
} // namespace

CBackupEncryptionPage::CBackupEncryptionPage(IcBackupWizard& wizard)
    : CBasePropertyPageImpl(backup_wizard::kEncryptionPage, QStringLiteral("Backup Encryption"),
                            QStringLiteral("Configure backup encryption settings.")),
      wizard_(wizard) {
    SetTitle(QStringLiteral("Backup Repository"));
    QVBoxLayout* layout = PageLayout(this);
    fields_ = new CEncryptionFields(wizard.GetModel(), *this, ServerFeature::BackupEncryption, kEncryptionRefused);
    layout->addWidget(fields_);
    AddHelpLink(layout, "<a>Learn more about backup encryption</a>", kEncryptionHelp);
    fields_->SetOnChange([this] { Guard([this] { UpdateButtonStatus(); }); });
}

std::optional<std::string> CBackupEncryptionPage::GetPassword() const {
    if (!fields_->IsEnabled()) return std::nullopt;
    return fields_->GetPassword();
}

void CBackupEncryptionPage::OnSetActive() { FocusControl(fields_->EnableBox()); }

void CBackupEncryptionPage::UpdateButtonStatus() {
    // Example: with encryption on and an empty password only Back is enabled; with encryption off,
    // Back and Next both are.
    const bool ready = !fields_->IsEnabled() || !fields_->GetPassword().empty();
    SetWizardButtons(platform::PSWIZB_BACK | (ready ? platform::PSWIZB_NEXT : 0));
}

int CBackupEncryptionPage::OnWizardNext() {
    // MismatchFirst reports differing passwords before a non-ASCII one when both apply; on either
    // refusal the page stays.
    if (!fields_->CheckPasswords(CEncryptionFields::CheckOrder::MismatchFirst, kPasswordMismatch, kPasswordNotAscii)) {
        return platform::kStayOnPage;
    }
    // The summary page is returned only after RunBackup has returned to this page.
    wizard_.RunBackup(this);
    return backup_wizard::kSummaryPage;
}

int CBackupEncryptionPage::OnWizardBack() { return backup_wizard::kDestinationPage; }
