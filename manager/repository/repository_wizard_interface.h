#pragma once

// What the pages of the create repository wizard may ask of the wizard, and the ids of its pages.

#include "manager/client/model.h"
#include "manager/repository/create_wizard_replication_windows.h"
#include "manager/repository/summary_texts.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace create_wizard {

inline constexpr int kTypePage = 250;
inline constexpr int kRolePage = 251;
inline constexpr int kSlaveSettingsPage = 252;
inline constexpr int kSlaveNamePage = 253;
inline constexpr int kNamePage = 106;
inline constexpr int kStructurePage = 247;
inline constexpr int kMasterStructurePage = 255;
inline constexpr int kImportOptionsPage = 257;
inline constexpr int kWinPermissionsPage = 244;
inline constexpr int kSvnPermissionsPage = 246;
inline constexpr int kReplicationPage = 259;
inline constexpr int kSummaryPage = 245;
inline constexpr int kSlaveSummaryPage = 281;

/// GetRepositoryType.
inline constexpr std::uint32_t kFsfsRepository = 1;
inline constexpr std::uint32_t kHalyxRepository = 2;

/// GetMasterLayout.
inline constexpr std::uint32_t kEmptyLayout = 0;
inline constexpr std::uint32_t kSingleProjectLayout = 1;
inline constexpr std::uint32_t kImportLayout = 2;

} // namespace create_wizard

/// The server-wide replication settings a new master starts from: whether servers may
/// replicate with a replication certificate, the certificate's identifier and the certificate
/// names allowed to. The default is no certificate-based replication.
struct CreateWizardReplicationSettings {
    bool certificateReplication = false;
    std::vector<std::uint8_t> certificateId;
    std::vector<std::string> certificateReplicators;
};

class IcRepositoryWizard {
public:
    virtual ~IcRepositoryWizard() = default;

    virtual CModel& GetModel() = 0;
    /// kFsfsRepository or kHalyxRepository, by the type page.
    virtual std::uint32_t GetRepositoryType() = 0;
    /// kEmptyLayout, kSingleProjectLayout or kImportLayout, by the structure page of the type.
    virtual std::uint32_t GetMasterLayout() = 0;
    virtual bool IsMaster() = 0;
    /// A slave's master, as the slave settings page last tested it (trimmed).
    virtual std::string GetMasterRepositoryName() = 0;
    virtual std::string GetMasterServerName() = 0;
    /// The master repository's number of revisions found by that test.
    virtual std::uint32_t GetMasterTotalRevisions() = 0;
    /// The name typed on the name page (the slave name page for a slave), as typed.
    virtual std::string GetRepositoryName() = 0;
    /// The URL a repository of that name will have. May throw.
    virtual std::string GetRepositoryUrl(const std::string& name) = 0;
    /// The rules of the permissions page of the server's authentication mode.
    virtual std::vector<RemoteAccessRule> GetInitialPermissions() = 0;
    virtual bool IsWindowsAuthentication() = 0;
    /// The permissions page of the server's authentication mode (kWinPermissionsPage or
    /// kSvnPermissionsPage).
    virtual int GetPermissionsPageId() = 0;
    /// May throw.
    virtual bool RepositoryExists(const std::string& name) = 0;
    virtual bool IsLocalComputer() = 0;
    virtual const CreateWizardReplicationSettings& GetServerReplicationSettings() = 0;
    virtual const CreateWizardReplicationWindows& GetReplicationWindows() = 0;
    /// Starts the HALYX service with the service-state dialog over `owner`. May throw.
    virtual void StartHalyxService(QWidget* owner) = 0;
    /// Creates the repository with everything chosen, under a progress dialog over `owner` when
    /// it imports, and prepares the summary. Steps done stay done when a later one throws; a
    /// repeated call does not create the repository again.
    virtual void CreateRepository(QWidget* owner) = 0;
    virtual bool IsCreated() = 0;
    virtual std::string GetSummaryText() = 0;
};
