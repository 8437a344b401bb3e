#pragma once

// Failures caught in window handlers. Exceptions must never leave a Qt event handler, so every
// handler the building blocks run (button clicks, page notifications) is guarded: a failure is
// handed to the installed reporter with the window that owns the operation. The console installs
// a reporter that presents its exception family; the default one shows what() through the
// presenter.

#include <QWidget>

#include <exception>
#include <functional>

namespace platform {

using FailureReporter = std::function<void(QWidget* owner, std::exception_ptr failure)>;

/// Installs the process's reporter; an empty function restores the default.
void SetFailureReporter(FailureReporter reporter);

/// Hands `failure` to the installed reporter (a reporter that throws is contained).
void ReportFailure(QWidget* owner, std::exception_ptr failure);

/// Runs `action`; when it throws, reports the failure owned by `owner` and returns false.
bool Guarded(QWidget* owner, const std::function<void()>& action);

} // namespace platform
