#pragma once

// Pieces the one-off backup and restore wizards share: the credentials group of a page that
// reaches a backup folder, the progress dialog's caption and the wizards' size.

#include "manager/jobs/credentials_group.h"

#include <cstdint>

namespace platform {
class Wizard;
}

namespace backup_wizard_parts {

inline constexpr int kCurrentUserRadio = 1234;
inline constexpr int kCustomCredentialsRadio = 1161;
/// Shown when custom credentials for a backup folder are chosen on a server without them.
inline constexpr std::uint32_t kCredentialsRefused = 216;

inline constexpr const char* kProgressCaption = "Tessaro Server Manager";

/// The credentials group of a page that reaches a backup folder: the current user's account or
/// the typed one, under `title`.
CredentialsGroupTexts RemoteFolderCredentialsTexts(const QString& title);

/// Gives `wizard` the size of the backup and restore wizards.
void SizeWizard(platform::Wizard* wizard);

} // namespace backup_wizard_parts
