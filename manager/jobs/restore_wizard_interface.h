#pragma once

// What the pages of the restore wizard may ask of the wizard, and the ids of its pages.

#include "manager/client/remote_backups.h"

#include <QWidget>

#include <optional>
#include <string>

class CModel;

namespace restore_wizard {

inline constexpr int kSourcePage = 295;
inline constexpr int kDestinationPage = 296;
inline constexpr int kSummaryPage = 297;

} // namespace restore_wizard

/// A backup file the server opened: what it said about itself, and what opened it.
struct OpenedBackup {
    RemoteBackupFileInfo info;
    std::optional<std::string> password;
    std::optional<RemoteCredential> credential;
};

class IcRestoreWizard {
public:
    virtual ~IcRestoreWizard() = default;

    virtual CModel& GetModel() = 0;
    /// The server's default backup folder; empty when the server does not report one.
    virtual const std::string& GetDefaultFolder() const = 0;
    /// Remembers the backup the source page opened.
    virtual void SetBackup(OpenedBackup backup) = 0;
    /// The name of the repository inside the opened backup; empty before one was opened.
    virtual const std::string& GetBackupRepositoryName() const = 0;
    /// Restores the opened backup as the destination page says, under the progress dialog over
    /// `owner`, and prepares the summary. Throws on failure or cancellation.
    virtual void RunRestore(QWidget* owner) = 0;
    virtual const std::string& GetSummaryText() const = 0;
};
