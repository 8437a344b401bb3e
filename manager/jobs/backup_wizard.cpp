/*
 * Drives the one-off backup wizard. The constructor builds the destination, encryption and summary
 * pages in that order. RunBackup reads the first two pages, runs the backup through the model
 * under a cancellable progress dialog, and stores the text the summary page reads.
 */
#include "manager/jobs/backup_wizard.h"

#include "manager/client/model.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/jobs/backup_summary_texts.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_wizard_picture.h"

CBackupWizard::CBackupWizard(CModel& model, const std::string& repositoryName)
    : model_(model), repositoryName_(repositoryName),
      defaultDestination_(model.GetServerSettings().defaultBackupDir.value_or(std::string())) {
    SetTitle(QStringLiteral("Backup Repository"));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    destination_ = std::make_unique<CBackupDestinationPage>(*this);
    encryption_ = std::make_unique<CBackupEncryptionPage>(*this);
    // The summary page gets a callback rather than the text, so it reads summary_ when shown,
    // after RunBackup has set it.
    summaryPage_ = std::make_unique<CBackupSummaryPage>([this] { return summary_; });
    AddPage(*destination_);
    AddPage(*encryption_);
    AddPage(*summaryPage_);
    backup_wizard_parts::SizeWizard(this);
}

CBackupWizard::~CBackupWizard() = default;

void CBackupWizard::RunBackup(QWidget* owner) {
    const std::string path = destination_->GetBackupPath();
    const std::uint32_t method = encryption_->GetMethod();
    CAsyncCallMonitorDlg progress(owner, backup_wizard_parts::kProgressCaption,
                                  "Backing up repository '" + repositoryName_ + "'...",
                                  "This might take several minutes if you are backing up a large repository.", true,
                                  "Cancelling repository backup...", "");
    // If this throws on failure or cancellation, the next line is skipped and summary_ keeps its
    // previous text.
    model_.BackupRepository(repositoryName_, path, method, encryption_->GetPassword(), destination_->GetCredential(),
                            progress);
    summary_ = BackupSummaryText(repositoryName_, path, method);
}
