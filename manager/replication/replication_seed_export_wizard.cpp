/*
 * Runs the two-page seed export wizard and performs the export the destination page asks for,
 * keeping the repository name and the summary text that the pages read back.
 */
#include "manager/replication/replication_seed_export_wizard.h"

#include "manager/client/model.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/repository/repository_wizard_picture.h"
#include "platform/ui/dialog_units.h"

namespace {
constexpr int kWidth = 330;
constexpr int kHeight = 230;
} // namespace

CReplicationSeedExportWizard::CReplicationSeedExportWizard(CModel& model, std::string repositoryName)
    : model_(model), repositoryName_(std::move(repositoryName)) {
    SetTitle(QStringLiteral("Export Replication Seed"));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    destination_ = std::make_unique<CReplicationSeedExportDestinationPage>(*this);
    summaryPage_ = std::make_unique<CReplicationSeedExportSummaryPage>(*this);
    AddPage(*destination_);
    AddPage(*summaryPage_);
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CReplicationSeedExportWizard::~CReplicationSeedExportWizard() = default;

bool CReplicationSeedExportWizard::IsLocalComputer() { return repository_wizard::IsLocalComputer(model_); }

void CReplicationSeedExportWizard::ExportSeed(const std::string& destinationPath, QWidget* owner) {
    CAsyncCallMonitorDlg progress(owner, "Tessaro Server Manager", "Exporting replication seed...",
                                  "This might take several minutes if you are processing a large repository.", true,
                                  "Cancelling export of replication seed...", "");
    // The progress dialog is handed to the server call and lives only for this one export.
    model_.ExportReplicationSeed(repositoryName_, destinationPath, progress);
    // Built only after ExportReplicationSeed returns, so a failed or cancelled export leaves the
    // summary unchanged; for example "Original master repository: Sales", a blank line, then
    // "Exported slave repository: D:\Seeds\Sales".
    summary_ = "Original master repository: " + repositoryName_ + "\r\n\r\nExported slave repository: " + destinationPath;
}
