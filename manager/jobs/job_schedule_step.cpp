/*
 * Builds the weekly schedule step of the job wizards; the verification variant starts from a
 * Sunday default, adds a help link below the editor and creates the job on the server when Next is
 * pressed.
 */
#include "manager/jobs/job_schedule_step.h"

#include "manager/jobs/step_errors.h"
#include "manager/repository/repository_wizard_parts.h"

using namespace repository_wizard;

namespace {

constexpr const char* kVerifySchedulesHelp = "https://help.tessaro-server.com/kb/verification-schedules";
const RemoteJobSchedule kVerifyDefault{{kSunday}, 1, 0};

} // namespace

CJobScheduleStep::CJobScheduleStep(int id, const QString& headerTitle, const QString& headerSubtitle,
                                   const QString& heading, const RemoteJobSchedule& initial)
    : CBasePropertyPageImpl(id, headerTitle, headerSubtitle) {
    layout_ = PageLayout(this);
    AddText(layout_, heading);
    editor_ = new CScheduleEditor(this);
    editor_->SetSchedule(initial);
    // Each editor change re-evaluates Next, which needs at least one day.
    editor_->SetChangeCallback([this] { Guard([this] { UpdateButtonStatus(); }); });
    layout_->addWidget(editor_);
}

void CJobScheduleStep::UpdateButtonStatus() {
    SetWizardButtons(platform::PSWIZB_BACK | (editor_->HasDay() ? platform::PSWIZB_NEXT : 0));
}

CVerifyJobScheduleStep::CVerifyJobScheduleStep(IcJobWizard& wizard)
    : CJobScheduleStep(kResourceId, QStringLiteral("Verification Schedule"),
                       QStringLiteral("Configure the weekly schedule for the new verification job."),
                       QStringLiteral("Perform repository verification every week"), kVerifyDefault),
      wizard_(wizard) {
    // Added after the base constructor has run, so the link sits below the editor.
    AddHelpLink(Layout(), "<a>Learn more about verification schedules</a>", kVerifySchedulesHelp);
}

int CVerifyJobScheduleStep::OnWizardNext() {
    // The job is created here, before the wizard leaves the page; a failed creation keeps the
    // wizard on this step.
    return RunShowingError(this, [this] { wizard_.CreateJob(); }) ? platform::kNextPageInOrder : platform::kStayOnPage;
}
