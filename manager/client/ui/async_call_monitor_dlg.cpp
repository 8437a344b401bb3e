/*
 * Implements the progress dialog's run. Run subscribes to the activity's completion notice, starts
 * either status polling or a marquee, shows the dialog modally and, once it closes, rethrows the
 * call's failure. OnCompleted, called through the subscription, records the failure and closes the
 * dialog. OnTimer re-arms its single-shot timer only after a successful poll, and OnCancel stops
 * polling and asks the activity to stop. activity_ serves as the running flag: it is set for the
 * modal run, cleared on completion or in EndRun, and each handler returns early once it is null.
 */
#include "manager/client/ui/async_call_monitor_dlg.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QPushButton>

#include <algorithm>
#include <exception>

namespace {

QLabel* MakeStatic(int id, QWidget* parent) {
    auto* label = platform::WithId(id, new QLabel(parent));
    label->setTextFormat(Qt::PlainText); // texts from the server are never markup
    return label;
}

} // namespace

CAsyncCallMonitorDlg::CAsyncCallMonitorDlg(QWidget* owner, std::string caption, std::string headline,
                                           std::string waitText, bool cancelAllowed, std::string cancellingHeadline,
                                           std::string cancellingStatusText)
    : Dialog(nullptr, kResourceId),
      owner_(owner),
      caption_(std::move(caption)),
      headline_(std::move(headline)),
      waitText_(std::move(waitText)),
      cancelAllowed_(cancelAllowed),
      cancellingHeadline_(std::move(cancellingHeadline)),
      cancellingStatusText_(std::move(cancellingStatusText)) {
    headlineText_ = MakeStatic(kHeadlineText, this);
    progressBar_ = platform::WithId(kProgressBar, new QProgressBar(this));
    progressBar_->setTextVisible(false);
    statusText_ = MakeStatic(kStatusText, this);
    // Not auto-default, so pressing Enter does not trigger Cancel.
    QPushButton* cancel = MakeButton(platform::IDCANCEL, "Cancel");
    cancel->setAutoDefault(false);

    platform::ResizeInDialogUnits(this, 275, 67);
    // Fixes the size computed from dialog units, so the laid-out controls cannot be resized.
    setFixedSize(size());
    platform::PlaceInDialogUnits(headlineText_, 7, 7, 261, 8);
    platform::PlaceInDialogUnits(progressBar_, 7, 18, 261, 9);
    platform::PlaceInDialogUnits(statusText_, 7, 31, 261, 8);
    platform::PlaceInDialogUnits(cancel, 218, 46, 50, 14);

    // Single-shot, so OnTimer re-arms each poll only after the previous one finishes, and a slow
    // poll never lets timer events pile up.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CAsyncCallMonitorDlg::~CAsyncCallMonitorDlg() {
    subscription_.reset();
    timer_.stop();
}

void CAsyncCallMonitorDlg::Run(IcAsyncCallStatus& activity) {
    // Reset, so running the same dialog again neither rethrows an earlier failure nor keeps an
    // earlier cancel.
    failure_.reset();
    cancelRequested_ = false;
    setWindowTitle(platform::ToQString(caption_));
    headlineText_->setText(platform::ToQString(headline_));
    statusText_->clear();
    Control(platform::IDCANCEL)->setEnabled(cancelAllowed_);

    // Subscribing comes before anything is shown, so a subscribe failure propagates with no dialog
    // open; activity_ is set only after it succeeds.
    subscription_ = activity.Subscribe(*this);
    activity_ = &activity;
    if (activity.HasProgress()) {
        progressBar_->setRange(0, 100);
        progressBar_->setValue(0);
        timer_.start(pollInterval_);
    } else {
        // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
        progressBar_->setRange(0, 0); // the marquee
        statusText_->setText(platform::ToQString(waitText_));
    }

    try {
        // If the modal run throws, EndRun still stops the timer and drops the subscription before
        // the exception propagates.
        DoModal(owner_);
    } catch (...) {
        EndRun();
        throw;
    }
    // If activity_ is still set, the dialog closed without OnCompleted, so the call is polled once
    // and any exception from IsCompleted is kept to be rethrown.
    if (activity_) {
        try {
            activity_->IsCompleted();
        } catch (const Exception& failure) {
            failure_ = failure.Clone();
        }
    }
    EndRun();
    if (failure_) {
        // Moved out first, so failure_ is empty again before the rethrow leaves Run.
        const std::unique_ptr<Exception> failure = std::move(failure_);
        failure->Rethrow();
    }
}

void CAsyncCallMonitorDlg::EndRun() {
    timer_.stop();
    subscription_.reset();
    activity_ = nullptr;
}

void CAsyncCallMonitorDlg::OnTimer() {
    // Returning without restarting the single-shot timer ends polling.
    if (!activity_ || cancelRequested_) return; // polling ends for good
    try {
        if (const auto status = activity_->GetStatus()) {
            // Negative percentages leave the bar alone and larger ones are capped, so 130 shows as
            // 100.
            if (status->percent >= 0) progressBar_->setValue(std::min(status->percent, 100));
            statusText_->setText(platform::ToQString(status->description));
        }
    } catch (const std::exception&) {
        return; // not shown: the dialog simply stops reporting progress
    } catch (const Exception&) {
        return;
    }
    timer_.start(pollInterval_);
}

void CAsyncCallMonitorDlg::OnCancel() {
    if (!cancelAllowed_ || !activity_) return;
    cancelRequested_ = true;
    // Stopped so a pending poll cannot overwrite the cancelling texts; cancelRequested_ also makes
    // any later OnTimer return at once.
    timer_.stop();
    headlineText_->setText(platform::ToQString(cancellingHeadline_));
    statusText_->setText(platform::ToQString(cancellingStatusText_));
    try {
        activity_->Cancel();
    } catch (const std::exception&) {
        // ignored: the dialog waits for the call to end either way
    } catch (const Exception&) {
    }
}

// The call's result surfaces as an exception from IsCompleted; it is cloned so it outlives the
// catch block.
void CAsyncCallMonitorDlg::OnCompleted(HRESULT) {
    if (!activity_) return;
    try {
        activity_->IsCompleted();
    } catch (const Exception& failure) {
        failure_ = failure.Clone();
    }
    // Cleared before EndDialog, so Run skips its own poll and later timer or cancel handlers do
    // nothing.
    activity_ = nullptr;
    timer_.stop();
    EndDialog(platform::IDOK);
}
