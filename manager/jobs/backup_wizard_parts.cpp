/*
 * Holds the shared backup and restore wizard pieces: the credentials-group texts and the fixed
 * wizard size.
 */
#include "manager/jobs/backup_wizard_parts.h"

#include "platform/ui/dialog_units.h"
#include "platform/ui/wizard.h"

namespace backup_wizard_parts {

namespace {
// Size in dialog units, not pixels; ResizeInDialogUnits converts it.
constexpr int kWidth = 330;
constexpr int kHeight = 230;
} // namespace

CredentialsGroupTexts RemoteFolderCredentialsTexts(const QString& title) {
    return {title, kCurrentUserRadio, QStringLiteral("Use the &current user credentials"), kCustomCredentialsRadio,
            QStringLiteral("Use the f&ollowing user name and password:")};
}

void SizeWizard(platform::Wizard* wizard) { platform::ResizeInDialogUnits(wizard, kWidth, kHeight); }

} // namespace backup_wizard_parts
