/*
 * Runs a wizard step's server call and turns a console Exception into an error shown over that
 * step and a false result.
 */
#include "manager/jobs/step_errors.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/qt_text.h"

bool RunShowingError(QWidget* step, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(step), error);
        return false;
    }
}
