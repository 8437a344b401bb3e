/*
 * The backup job wizard owns its nine steps and registers them in order. GatherJob turns their
 * current input into one new-job record. CreateJob creates the job on the server only once and
 * keeps a summary text for the summary step. The created flag and the summary are the state the
 * steps share through the wizard interface.
 */
#include "manager/jobs/backup_job_wizard.h"

#include "manager/jobs/job_wizard_picture.h"
#include "manager/jobs/schedule_texts.h"
#include "platform/ui/dialog_units.h"

namespace {
constexpr int kWidth = 330;
constexpr int kHeight = 250;
} // namespace

CBackupJobWizard::CBackupJobWizard(CModel& model)
    : model_(model), defaultBackupDir_(model.GetServerSettings().defaultBackupDir.value_or(std::string())) {
    SetTitle(QStringLiteral("Create Backup Job"));
    SetHeaderBitmap(JobWizardPicture());
    name_ = std::make_unique<CBackupJobNameStep>(model_);
    repositories_ = std::make_unique<CBackupJobRepositoryStep>(model_);
    destination_ = std::make_unique<CBackupJobDestinationStep>(*this);
    encryption_ = std::make_unique<CBackupJobEncryptionStep>(*this);
    type_ = std::make_unique<CBackupJobTypeStep>();
    fullSchedule_ = std::make_unique<CBackupJobFullBackupScheduleStep>();
    incrementalSchedule_ = std::make_unique<CBackupJobIncrementalBackupScheduleStep>();
    retention_ = std::make_unique<CBackupJobRetentionStep>(*this);
    summaryStep_ = std::make_unique<CBackupJobSummaryStep>(*this);
    // Both timetable steps are registered, but the type and retention steps navigate by id, so
    // only one of them is visited.
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             name_.get(), repositories_.get(), destination_.get(), encryption_.get(), type_.get(), fullSchedule_.get(),
             incrementalSchedule_.get(), retention_.get(), summaryStep_.get()}) {
        AddPage(*page);
    }
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CBackupJobWizard::~CBackupJobWizard() = default;

RemoteNewBackupJob CBackupJobWizard::GatherJob() {
    RemoteNewBackupJob job;
    job.name = name_->GetJobName();
    job.description = name_->GetDescription();
    job.backupAllRepositories = repositories_->IsAllRepositories();
    job.repositoryNames = repositories_->GetRepositoryNames();
    // The destination step is given the job name, so the directory it returns can depend on that
    // name.
    job.backupDirectory = destination_->GetBackupDirectory(job.name);
    job.retentionDays = retention_->GetRetentionDays();
    // Only the timetable step of the chosen type is read; input left in the other one is ignored.
    if (IsIncremental()) {
        job.policy = incrementalSchedule_->GetPolicy();
        job.schedule = incrementalSchedule_->GetSchedule();
    } else {
        // Full backups send a default-constructed policy.
        job.policy = RemoteBackupPolicy{};
        job.schedule = fullSchedule_->GetSchedule();
    }
    const CEncryptionFields& encryption = encryption_->Fields();
    // Without server support, or with encryption off, the encryption fields of the job are left at
    // their defaults.
    if (model_.IsFeatureSupported(ServerFeature::JobBackupEncryption) && encryption.IsEnabled()) {
        job.encryptionMethod = encryption.GetMethod();
        job.encryptionPassword = encryption.GetPassword();
    }
    const CCredentialsGroup& credentials = destination_->Credentials();
    // Custom credentials are sent only when the server supports them in jobs and the destination
    // step chose them.
    if (model_.IsFeatureSupported(ServerFeature::JobBackupCredentials) && credentials.IsCustom()) {
        job.credentialEnabled = true;
        job.credentialUserName = credentials.GetUserName();
        job.credentialPassword = credentials.GetPassword();
    }
    return job;
}

void CBackupJobWizard::CreateJob() {
    // A second call does nothing, so returning to the retention step after success cannot create a
    // duplicate.
    if (created_) return;
    const RemoteNewBackupJob job = GatherJob();
    // The summary is made first: a text that cannot be made leaves no job behind.
    std::string summary = BackupJobSummary(job);
    model_.CreateBackupJob(job);
    // The flag and summary are set only after CreateBackupJob returns. If it throws, both stay
    // unchanged and a retry starts over.
    created_ = true;
    summary_ = std::move(summary);
}
