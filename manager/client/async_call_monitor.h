#pragma once

// Waiting for an asynchronous call on the user-interface thread while showing its progress. The
// console's monitor is the progress dialog CAsyncCallMonitorDlg (manager/client/ui); tests use
// HeadlessAsyncCallMonitor (async_call_monitor_headless.h).

#include "manager/client/async_call.h"

class IcAsyncCallMonitor {
public:
    virtual ~IcAsyncCallMonitor() = default;
    /// Returns when `activity` has ended and raises its failure (the exception IsCompleted
    /// raised, with its own type). `activity` is not owned and is used only during the run.
    virtual void Run(IcAsyncCallStatus& activity) = 0;
};
