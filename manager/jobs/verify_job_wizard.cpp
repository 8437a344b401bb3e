/*
 * Assembles the verification wizard from its four steps and creates the job once, from what the
 * name, repository and schedule steps hold. The schedule and summary steps receive the wizard
 * itself, which exposes CreateJob, IsJobCreated and the summary text.
 */
#include "manager/jobs/verify_job_wizard.h"

#include "manager/jobs/job_wizard_picture.h"
#include "manager/jobs/schedule_texts.h"
#include "platform/ui/dialog_units.h"

namespace {
constexpr int kWidth = 330;
constexpr int kHeight = 230;
} // namespace

CVerifyJobWizard::CVerifyJobWizard(CModel& model) : model_(model) {
    SetTitle(QStringLiteral("Create Verification Job"));
    SetHeaderBitmap(JobWizardPicture());
    name_ = std::make_unique<CVerifyJobNameStep>(model_);
    repositories_ = std::make_unique<CVerifyJobRepositoryStep>(model_);
    schedule_ = std::make_unique<CVerifyJobScheduleStep>(*this);
    summaryStep_ = std::make_unique<CVerifyJobSummaryStep>(*this);
    // The order of this list is the order of the wizard's pages.
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             name_.get(), repositories_.get(), schedule_.get(), summaryStep_.get()}) {
        AddPage(*page);
    }
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CVerifyJobWizard::~CVerifyJobWizard() = default;

void CVerifyJobWizard::CreateJob() {
    // Once created_ is set, later calls do nothing, so the job is never created twice.
    if (created_) return;
    const std::string name = name_->GetJobName();
    const bool all = repositories_->IsAllRepositories();
    const std::vector<std::string> repositories = repositories_->GetRepositoryNames();
    const RemoteJobSchedule schedule = schedule_->GetSchedule();
    // The summary is made first: a text that cannot be made leaves no job behind.
    std::string summary = VerifyJobSummary(name, schedule, all, repositories);
    // If creation raises, created_ stays false and summary_ keeps its previous value, so a later
    // call tries again.
    model_.CreateVerifyJob(name, name_->GetDescription(), all, repositories, schedule);
    created_ = true;
    summary_ = std::move(summary);
}
