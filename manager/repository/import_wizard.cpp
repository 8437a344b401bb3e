/*
 * Builds the import wizard, owns its seven pages and answers their questions through
 * IcRepositoryImportWizard. Each page keeps its input in its own controls, and the wizard reads
 * them when asked, so mode, source path and name always reflect the current page state. RunImport
 * ties these together. It imports under a progress dialog, applies the initial rules in dump mode
 * and caches the summary text that the last page shows.
 */
#include "manager/repository/import_wizard.h"

#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/repository/repository_type_text.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/repository/repository_wizard_picture.h"
#include "manager/repository/summary_texts.h"
#include "platform/ui/dialog_units.h"

using namespace import_wizard;

namespace {
constexpr int kWidth = 330;
constexpr int kHeight = 215;
} // namespace

CRepositoryImportWizard::CRepositoryImportWizard(CModel& model)
    : model_(model), settings_(model.GetServerSettings()) {
    SetTitle(QStringLiteral("Import Existing Repository"));
    SetHeaderBitmap(RepositoryWizardPicture(true));
    type_ = std::make_unique<CRepositoryImportTypePage>(*this);
    source_ = std::make_unique<CRepositoryImportSourcePage>(*this);
    dumpSource_ = std::make_unique<CRepositoryImportDumpSourcePage>(*this);
    name_ = std::make_unique<CRepositoryImportNamePage>(*this);
    svnPermissions_ = std::make_unique<CAdjustSvnPermissionsImportPage>(*this);
    winPermissions_ = std::make_unique<CAdjustWinPermissionsImportPage>(*this);
    summaryPage_ = std::make_unique<CRepositoryImportSummaryPage>(*this);
    // The pages live in the unique_ptr members for the wizard's lifetime, and AddPage receives
    // them by reference.
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             type_.get(), source_.get(), dumpSource_.get(), name_.get(), svnPermissions_.get(), winPermissions_.get(),
             summaryPage_.get()}) {
        AddPage(*page);
    }
    // The size is given in dialog units, 330 by 215, so it scales with the dialog font.
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CRepositoryImportWizard::~CRepositoryImportWizard() = default;

std::uint32_t CRepositoryImportWizard::GetImportMode() { return type_->IsDumpMode() ? kDumpMode : kCopyMode; }

std::string CRepositoryImportWizard::GetSourcePath() {
    return GetImportMode() == kDumpMode ? dumpSource_->GetPath() : source_->GetPath();
}

std::string CRepositoryImportWizard::GetMachineName() {
    // Empty for the local computer, which is what enables Browse on the source pages.
    return repository_wizard::IsLocalComputer(model_) ? std::string() : model_.GetServerName();
}

void CRepositoryImportWizard::RunImport(QWidget* owner) {
    // Name, path and mode are read once up front, so the import, the permissions and the summary
    // all use the same values.
    const std::string name = GetRepositoryName();
    const std::string path = GetSourcePath();
    const std::uint32_t mode = GetImportMode();
    // The import runs through creation_ with the name. By the interface's contract, a repeated
    // RunImport after a successful import does not import again.
    creation_.Run(model_, name, [&] {
        // The progress dialog lives only inside the callback, and the true flag with a cancelling
        // text lets the user cancel the server-side import.
        CAsyncCallMonitorDlg progress(owner, "Tessaro Server Manager",
                                      mode == kDumpMode ? "Importing repository from a dump file..."
                                                        : "Importing existing repository...",
                                      "This might take several minutes if you are importing a large repository.", true,
                                      "Cancelling repository import...", "");
        model_.ImportRepository(name, path, mode, progress);
    });
    // Only a dump import passes through a permissions page, so copy mode sets no rules here.
    if (mode == kDumpMode) {
        const std::vector<RemoteAccessRule> rules = IsWindowsAuthentication()
                                                        ? winPermissions_->GetInitialPermissions()
                                                        : svnPermissions_->GetInitialPermissions();
        // The rules are set on the root path "/" of the new repository.
        model_.SetPermissions({name, "/"}, 0, rules);
    }
    // The summary uses the server's record of the repository for its type, name and URL, together
    // with the source path as entered.
    const RemoteRepositoryInfo repository = model_.GetRepository(name);
    summary_ = ImportSummaryText(RepositoryTypeText(repository.type), repository.name, repository.url, path);
}
