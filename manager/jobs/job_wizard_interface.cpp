/*
 * Runs the wizard's CreateJob for a step and turns an Exception into an error box over that step.
 * It then returns false so the step can stay; other exception types pass through.
 */
#include "manager/jobs/job_wizard_interface.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/qt_text.h"

bool CreateJobFromStep(platform::CBasePropertyPageImpl& step, IcJobWizard& wizard) {
    try {
        wizard.CreateJob();
        return true;
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(&step), error);
        return false;
    }
}
