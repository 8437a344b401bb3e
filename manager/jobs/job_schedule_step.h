#pragma once

// The weekly timetable steps of the job wizards: a heading over the schedule editor, which starts
// with the job kind's default schedule. Next is offered while a day is checked.

#include "manager/client/remote_jobs.h"
#include "manager/jobs/job_wizard_interface.h"
#include "manager/jobs/schedule_editor.h"
#include "platform/ui/base_property_page.h"

#include <QVBoxLayout>

class CJobScheduleStep : public platform::CBasePropertyPageImpl {
public:
    /// The checked days (Monday to Saturday, then Sunday) and the picker's time.
    RemoteJobSchedule GetSchedule() const { return editor_->GetSchedule(); }

    CScheduleEditor* Editor() const { return editor_; }

protected:
    /// Raises SimpleException when the time picker cannot be set up.
    CJobScheduleStep(int id, const QString& headerTitle, const QString& headerSubtitle, const QString& heading,
                     const RemoteJobSchedule& initial);

    void UpdateButtonStatus() override;

    /// The step's layout, for what a step shows below the editor.
    QVBoxLayout* Layout() const { return layout_; }

private:
    QVBoxLayout* layout_;
    CScheduleEditor* editor_;
};

/// A new verification job's timetable, Sunday at 01:00 at first. It is the last input step:
/// Next reads "Cr&eate" and creates the job, staying on a failure.
class CVerifyJobScheduleStep final : public CJobScheduleStep {
public:
    static constexpr int kResourceId = 318;

    /// `wizard` (not owned) outlives the step.
    explicit CVerifyJobScheduleStep(IcJobWizard& wizard);

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("Cr&eate"); }

protected:
    int OnWizardNext() override;

private:
    IcJobWizard& wizard_;
};
