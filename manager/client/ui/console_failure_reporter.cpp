/*
 * Registers a process-wide handler that turns a captured exception into an error dialog over the
 * owning window.
 */
#include "manager/client/ui/console_failure_reporter.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/qt_text.h"

#include <exception>

namespace {

void ReportConsoleFailure(QWidget* owner, std::exception_ptr failure) {
    const platform::WindowHandle handle = platform::AsHandle(owner);
    try {
        // Rethrowing lets the catch clauses sort the failure by type. The console's Exception is
        // tried first so it keeps its own presentation, and a failure with no text gets a fixed
        // message.
        std::rethrow_exception(failure);
    } catch (const Exception& error) {
        ShowError(handle, error);
    } catch (const std::exception& error) {
        ShowError(handle, SimpleException::FromText(error.what()));
    } catch (...) {
        ShowError(handle, SimpleException::FromText("Unexpected failure."));
    }
}

} // namespace

void InstallConsoleFailureReporter() { platform::SetFailureReporter(ReportConsoleFailure); }
