/*
 * Owns the three restore pages and the state they share: the backup opened by the source page and
 * the summary text written by the restore. RunRestore reads the destination page's choice and
 * makes one of two server calls, either of them under a single progress dialog.
 */
#include "manager/jobs/restore_wizard.h"

#include "manager/client/model.h"
#include "manager/client/text_lists.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/jobs/backup_summary_texts.h"
#include "manager/jobs/backup_wizard_parts.h"
#include "manager/repository/repository_type_text.h"
#include "manager/repository/repository_wizard_picture.h"

CRestoreWizard::CRestoreWizard(CModel& model)
    : model_(model), defaultFolder_(model.GetServerSettings().defaultBackupDir.value_or(std::string())) {
    SetTitle(QStringLiteral("Restore Repository"));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    source_ = std::make_unique<CRestoreSourcePage>(*this);
    destination_ = std::make_unique<CRestoreDestinationPage>(*this);
    // The summary page reads summary_ through this lambda, so it shows whatever the last
    // successful RunRestore wrote.
    summaryPage_ = std::make_unique<CRestoreSummaryPage>([this] { return summary_; });
    AddPage(*source_);
    AddPage(*destination_);
    AddPage(*summaryPage_);
    backup_wizard_parts::SizeWizard(this);
}

CRestoreWizard::~CRestoreWizard() = default;

void CRestoreWizard::RunRestore(QWidget* owner) {
    const std::string name = destination_->GetRepositoryName();
    const std::string& backupPath = backup_.info.path;
    CAsyncCallMonitorDlg progress(owner, backup_wizard_parts::kProgressCaption,
                                  "Restoring repository '" + name + "'...",
                                  "This might take several minutes if you are restoring a large repository.", true,
                                  "Cancelling repository restore...", "");
    // For the root choice, RestoreRepository takes the progress dialog itself and returns the
    // served repository's type, name and URL.
    if (!destination_->IsAnotherLocation()) {
        const RemoteRepositoryInfo restored =
            model_.RestoreRepository(name, backupPath, backup_.password, backup_.credential, progress);
        summary_ = RestoreSummaryText(RepositoryTypeText(restored.type), restored.name, restored.url, backupPath);
        return;
    }
    // Example: location D:\Restored and name Docs give D:\Restored\Docs.
    const std::string destination = JoinPath(destination_->GetLocation(), name, '\\');
    const auto activity = model_.ExtractRepositoryBackup(destination, backupPath, backup_.password, backup_.credential);
    // The extraction returns an activity that the dialog runs; its result is read only after Run
    // returns, and summary_ is set only when nothing has thrown.
    progress.Run(*activity);
    const RemoteExternalRepositoryInfo extracted = activity->GetResult();
    summary_ = ExtractSummaryText(RepositoryTypeText(static_cast<std::int32_t>(extracted.type)), name, destination,
                                  backupPath);
}
