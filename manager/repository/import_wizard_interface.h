#pragma once

// What the pages of the import repository wizard may ask of the wizard, and the ids of its pages.

#include "manager/client/model.h"

#include <QWidget>

#include <cstdint>
#include <string>

namespace import_wizard {

inline constexpr int kTypePage = 272;
inline constexpr int kSourcePage = 261;
inline constexpr int kDumpSourcePage = 273;
inline constexpr int kNamePage = 262;
inline constexpr int kSvnPermissionsPage = 280;
inline constexpr int kWinPermissionsPage = 279;
inline constexpr int kSummaryPage = 263;

/// GetImportMode, as the provider's ImportMode.
inline constexpr std::uint32_t kCopyMode = 0;
inline constexpr std::uint32_t kDumpMode = 1;

} // namespace import_wizard

class IcRepositoryImportWizard {
public:
    virtual ~IcRepositoryImportWizard() = default;

    /// kDumpMode when the type page's dump radio is checked, else kCopyMode.
    virtual std::uint32_t GetImportMode() = 0;
    /// The trimmed path of the source page of the mode.
    virtual std::string GetSourcePath() = 0;
    virtual std::string GetRepositoriesRoot() = 0;
    /// May throw.
    virtual bool RepositoryExists(const std::string& name) = 0;
    /// The computer the model is connected to; empty for this one.
    virtual std::string GetMachineName() = 0;
    /// The trimmed name of the name page.
    virtual std::string GetRepositoryName() = 0;
    virtual bool IsWindowsAuthentication() = 0;
    virtual CModel& GetModel() = 0;
    /// Imports under the progress dialog over `owner`, sets the initial permissions in dump mode
    /// and prepares the summary. Throws on failure or cancellation; a repeated call after the
    /// repository was imported does not import it again.
    virtual void RunImport(QWidget* owner) = 0;
    virtual std::string GetSummaryText() = 0;
};
