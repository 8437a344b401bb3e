#pragma once

// The console's reporter of failures caught in window handlers (platform/ui/failure_reporter.h):
// a failure of the console's exception family is shown as ShowError shows it, with the server's
// message and advice; any other failure with its text.

/// Installs the reporter for the process. Safe to call again.
void InstallConsoleFailureReporter();
