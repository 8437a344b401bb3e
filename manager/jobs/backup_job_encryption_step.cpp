/*
 * Hosts the shared encryption fields for a new backup job and decides when the wizard may move on.
 * Next is offered only when encryption is off or both password boxes hold text. Each edit in the
 * fields re-runs that button check. Pressing Next hands the stricter checks to the fields, which
 * test printable ASCII before the match of the confirmation.
 */
#include "manager/jobs/backup_job_encryption_step.h"

#include "manager/repository/repository_wizard_parts.h"

using namespace repository_wizard;

namespace {

constexpr std::uint32_t kPasswordMismatch = 247;
constexpr std::uint32_t kEncryptionNotSupported = 248;
constexpr std::uint32_t kPasswordNotAscii = 249;
constexpr const char* kEncryptionHelp = "https://help.tessaro-server.com/kb/backup-encryption";

} // namespace

CBackupJobEncryptionStep::CBackupJobEncryptionStep(IcBackupJobWizard& wizard)
    : CBasePropertyPageImpl(kResourceId, QStringLiteral("Backup Encryption"),
                            QStringLiteral("Configure backup encryption settings.")) {
    QVBoxLayout* layout = PageLayout(this);
    // The fields get the server feature to test and the message id they use when the server has no
    // job encryption.
    fields_ = new CEncryptionFields(wizard.GetModel(), *this, ServerFeature::JobBackupEncryption,
                                    kEncryptionNotSupported);
    layout->addWidget(fields_);
    AddHelpLink(layout, "<a>Learn more about backup encryption</a>", kEncryptionHelp);
    // Every change in the fields re-evaluates the buttons, so Next appears or disappears as the
    // passwords are typed.
    fields_->SetOnChange([this] { Guard([this] { UpdateButtonStatus(); }); });
}

void CBackupJobEncryptionStep::UpdateButtonStatus() {
    // Example: encryption on, password "abc", confirmation empty gives complete false, so only
    // Back is offered.
    const bool complete =
        !fields_->IsEnabled() || (!fields_->GetPassword().empty() && !fields_->GetConfirmation().empty());
    SetWizardButtons(platform::PSWIZB_BACK | (complete ? platform::PSWIZB_NEXT : 0));
}

int CBackupJobEncryptionStep::OnWizardNext() {
    // Only a true result from the fields moves on; a refused password or confirmation keeps the
    // step.
    return fields_->CheckPasswords(CEncryptionFields::CheckOrder::AsciiFirst, kPasswordMismatch, kPasswordNotAscii)
               ? platform::kNextPageInOrder
               : platform::kStayOnPage;
}
