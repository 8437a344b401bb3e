#pragma once

// The modal progress dialog of an asynchronous provider call (template 256, 275 x 67 dialog
// units): a headline, a progress bar, a status text and Cancel. It stays open until the call
// ends; there is no other way to close it.
//
// For a call with progress the bar runs from 0 to 100 and the activity's status is polled
// (once a second by default): a percentage of 0 or more moves the bar, the description replaces
// the status text; the first failing poll ends polling silently. For a call without progress
// the bar is a marquee and the status text is the wait text. Cancel (when allowed; also Esc and
// the close box) shows the cancelling headline and status text, stops polling and asks the
// server to stop; a failing request is ignored.

#include "manager/client/async_call_monitor.h"
#include "manager/client/exception.h"
#include "platform/ui/dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

class CAsyncCallMonitorDlg final : public platform::Dialog, public IcAsyncCallMonitor, private IcAsyncCallNotify {
public:
    static constexpr int kResourceId = 256;
    static constexpr int kHeadlineText = 1176;
    static constexpr int kProgressBar = 1175;
    static constexpr int kStatusText = 1177;
    static constexpr std::chrono::milliseconds kDefaultPollInterval{1000};

    /// `owner` (may be null) is the window the dialog is modal over. The texts are copied;
    /// `waitText` is shown under a marquee, the cancelling texts after Cancel (an empty one
    /// clears its control).
    CAsyncCallMonitorDlg(QWidget* owner, std::string caption, std::string headline, std::string waitText,
                         bool cancelAllowed, std::string cancellingHeadline, std::string cancellingStatusText);
    ~CAsyncCallMonitorDlg() override;

    /// Shows the dialog modally until `activity` ends, then raises the call's failure (the
    /// exception IsCompleted raised, with its own type). A failure to subscribe is raised before
    /// anything is shown. When an interceptor answers the modal run before the call has ended,
    /// the call is polled once: an ended call's failure is raised, a running one is left alone.
    void Run(IcAsyncCallStatus& activity) override;

    /// The period of the status polls (for tests); default kDefaultPollInterval.
    void SetPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

protected:
    void OnCancel() override;

private:
    void OnCompleted(HRESULT hr) override;
    void OnTimer();
    void EndRun();

    QWidget* owner_;
    std::string caption_;
    std::string headline_;
    std::string waitText_;
    bool cancelAllowed_;
    std::string cancellingHeadline_;
    std::string cancellingStatusText_;
    std::chrono::milliseconds pollInterval_ = kDefaultPollInterval;

    QLabel* headlineText_;
    QProgressBar* progressBar_;
    QLabel* statusText_;
    QTimer timer_;

    IcAsyncCallStatus* activity_ = nullptr;
    std::unique_ptr<IcAsyncCallSubscription> subscription_;
    bool cancelRequested_ = false;
    std::unique_ptr<Exception> failure_;
};
