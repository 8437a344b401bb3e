#pragma once

// Drives a job wizard as a user who names the job and takes every proposal.

#include "manager/jobs/backup_job_destination_step.h"
#include "manager/jobs/job_name_step.h"
#include "manager/jobs/job_summary_step.h"
#include "platform/ui/wizard.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace job_wizard_test {

/// Names the job on the first step, gives a backup job the destination `destination` when the
/// server proposes none, presses Next until the summary shows and finishes. Answers the wizard's
/// result.
inline int CreateThroughWizard(platform::Wizard& wizard, const std::string& name,
                               const char* destination = "C:\\Backups") {
    wizard.CurrentPage()->Control<QLineEdit>(CJobNameStep::kNameEdit)->setText(QString::fromStdString(name));
    for (int step = 0; step < 10 && !dynamic_cast<CJobSummaryStep*>(wizard.CurrentPage()); ++step) {
        if (wizard.CurrentPage()->Id() == CBackupJobDestinationStep::kResourceId) {
            auto* edit = wizard.CurrentPage()->Control<QLineEdit>(CBackupJobDestinationStep::kDestinationEdit);
            if (edit->text().isEmpty()) edit->setText(destination);
        }
        wizard.Press(platform::SheetButton::Next);
    }
    EXPECT_NE(dynamic_cast<CJobSummaryStep*>(wizard.CurrentPage()), nullptr)
        << "the wizard stopped at " << wizard.windowTitle().toStdString() << ", page " << wizard.CurrentPage()->Id();
    wizard.Press(platform::SheetButton::Finish);
    return wizard.result();
}

} // namespace job_wizard_test
