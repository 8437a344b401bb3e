/*
 * Keeps one process-wide failure reporter behind a mutex. Guarded runs an action and passes any
 * exception to ReportFailure, which calls the installed reporter, or DefaultReport when none is
 * set.
 */
#include "platform/ui/failure_reporter.h"

#include "platform/base/presenter.h"

#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

std::mutex mutex;
FailureReporter installed;

void DefaultReport(QWidget* owner, std::exception_ptr failure) {
    std::string text = "Unexpected failure.";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    CurrentPresenter().MessageBox(owner, text, "", MB_OK | MB_ICONERROR);
}

} // namespace

void SetFailureReporter(FailureReporter reporter) {
    std::lock_guard lock(mutex);
    installed = std::move(reporter);
}

void ReportFailure(QWidget* owner, std::exception_ptr failure) {
    FailureReporter reporter;
    {
        std::lock_guard lock(mutex);
        // The reporter is copied under the lock and called outside it, so it may call
        // SetFailureReporter without deadlocking.
        reporter = installed;
    }
    try {
        if (reporter) reporter(owner, failure);
        else DefaultReport(owner, failure);
    } catch (...) {
        // A reporter that fails has nowhere left to report to.
    }
}

bool Guarded(QWidget* owner, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        ReportFailure(owner, std::current_exception());
        return false;
    }
}

} // namespace platform
