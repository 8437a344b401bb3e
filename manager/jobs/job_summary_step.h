#pragma once

// The last step of the job wizards: the summary of the job just created, in a read-only text.

#include "manager/jobs/job_wizard_interface.h"
#include "platform/ui/summary_page.h"

class CJobSummaryStep : public platform::SummaryPage {
protected:
    /// `wizard` (not owned) outlives the step.
    CJobSummaryStep(int id, const QString& headerTitle, const QString& headerSubtitle, IcJobWizard& wizard);

    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcJobWizard& wizard_;
};

class CBackupJobSummaryStep final : public CJobSummaryStep {
public:
    static constexpr int kResourceId = 301;
    explicit CBackupJobSummaryStep(IcJobWizard& wizard);
};

class CVerifyJobSummaryStep final : public CJobSummaryStep {
public:
    static constexpr int kResourceId = 319;
    explicit CVerifyJobSummaryStep(IcJobWizard& wizard);
};
