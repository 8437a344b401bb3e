#pragma once

// What the pages of the one-off backup wizard may ask of the wizard, and the ids of its pages.

#include <QWidget>

#include <string>

class CModel;

namespace backup_wizard {

inline constexpr int kDestinationPage = 292;
inline constexpr int kSummaryPage = 293;
inline constexpr int kEncryptionPage = 294;

} // namespace backup_wizard

class IcBackupWizard {
public:
    virtual ~IcBackupWizard() = default;

    virtual CModel& GetModel() = 0;
    virtual const std::string& GetRepositoryName() const = 0;
    /// The server's default backup folder; empty when the server does not report one.
    virtual const std::string& GetDefaultDestination() const = 0;
    /// Backs the repository up as the destination and encryption pages say, under the progress
    /// dialog over `owner`, and prepares the summary. Throws on failure or cancellation.
    virtual void RunBackup(QWidget* owner) = 0;
    virtual const std::string& GetSummaryText() const = 0;
};
