/*
 * Builds the Encryption tab of an existing backup job around a CEncryptionFields group. Load shows
 * the stored method with blank passwords, and OnFieldsChanged marks the page changed and tracks
 * whether a password must be entered. UpdatePlaceholders shows the stored-password placeholder in
 * both edits while nothing is typed. ApplyChanges sends the method, and the password only when one
 * was typed.
 */
#include "manager/jobs/backup_job_encryption_page.h"

#include "manager/jobs/encryption_fields.h"
#include "manager/jobs/job_help_links.h"
#include "manager/jobs/password_placeholder.h"
#include "manager/repository/repository_wizard_parts.h"

#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kPasswordsDiffer = 247;
constexpr std::uint32_t kEncryptionNotSupported = 248;
constexpr std::uint32_t kPasswordNotAscii = 249;
constexpr std::uint32_t kEmptyPassword = 250;

} // namespace

CBackupJobEncryptionPage::CBackupJobEncryptionPage(IcBackupJobPropertySheet& sheet)
    : CJobPropertyPage(kPageId, QStringLiteral("Encryption"), sheet), backupSheet_(sheet) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    fields_ = new CEncryptionFields(sheet.GetModel(), *this, ServerFeature::JobBackupEncryption,
                                    kEncryptionNotSupported);
    layout->addWidget(fields_);
    repository_wizard::AddHelpLink(layout, job_help_links::kEncryptionText, job_help_links::kEncryption);
    fields_->SetOnChange([this] { OnFieldsChanged(); });
}

void CBackupJobEncryptionPage::Load() {
    fields_->SetMethod(backupSheet_.GetBackupJob().encryptionMethod);
    fields_->SetPasswords(std::string(), std::string());
    fields_->ClearPasswordsEdited();
    UpdatePlaceholders();
}

void CBackupJobEncryptionPage::OnFieldsChanged() {
    // Changes raised while the page is loading are ignored, so Load filling the fields marks
    // neither the page as changed nor the passwords as edited.
    if (IsLoading()) return;
    // A job that had no password gets one only when the user types it.
    if (fields_->IsEnabled() && backupSheet_.GetBackupJob().encryptionMethod == 0) fields_->MarkPasswordsEdited();
    // Example: if the job was stored with method 0 and the box is now ticked, the passwords are
    // marked edited, so ApplyChanges demands a password instead of keeping none.
    Changed();
    UpdatePlaceholders();
}

void CBackupJobEncryptionPage::UpdatePlaceholders() {
    // The placeholder shows only when the job has a stored method and neither edit has been typed
    // into.
    const bool stored = backupSheet_.GetBackupJob().encryptionMethod != 0 && !fields_->ArePasswordsEdited();
    ShowPasswordPlaceholder(fields_->PasswordEdit(), stored);
    ShowPasswordPlaceholder(fields_->ConfirmationEdit(), stored);
}

int CBackupJobEncryptionPage::ApplyChanges() {
    RemoteJobChanges changes;
    changes.encryptionMethod = fields_->GetMethod();
    // With encryption on and the passwords untouched, only the method is sent and the stored
    // password is kept. With encryption off, the value from GetMethod is sent alone.
    if (fields_->IsEnabled() && fields_->ArePasswordsEdited()) {
        // The empty check comes before CheckPasswords, and AsciiFirst reports a non-ASCII password
        // before a mismatch.
        if (fields_->GetPassword().empty()) {
            repository_wizard::RefuseInput(*this, fields_->PasswordEdit(), kEmptyPassword);
            return platform::PSNRET_INVALID;
        }
        if (!fields_->CheckPasswords(CEncryptionFields::CheckOrder::AsciiFirst, kPasswordsDiffer, kPasswordNotAscii))
            return platform::PSNRET_INVALID;
        changes.encryptionPassword = fields_->GetPassword();
    }
    return Send(changes);
}
