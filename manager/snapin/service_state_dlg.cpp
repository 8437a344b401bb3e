/*
 * Runs a queue of service operations one after another in a modal window, polling each until its
 * service reaches the target state. Add expands a restart the service cannot do in one call into a
 * stop and a start. Run may be called once; it starts the first operation and arms a single-shot
 * timer. Tick advances the progress bar, checks for timeout, polls the current operation and
 * starts the next. Any failure ends the window with IDCANCEL after ShowServiceFailure explains it
 * and offers a link to the service's log.
 */
#include "manager/snapin/service_state_dlg.h"

#include "manager/client/error_presentation.h"
#include "platform/base/text_format.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

// Monotonic milliseconds, so wall-clock changes cannot distort the per-operation timeout.
std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* ProgressFormat(ServiceOperationKind kind) {
    switch (kind) {
    case ServiceOperationKind::Start: return "Starting %s...";
    case ServiceOperationKind::Stop: return "Stopping %s...";
    case ServiceOperationKind::Restart: break;
    }
    // Restart, and any value outside the enum, falls through to the restart wording; Verb below
    // does the same.
    return "Restarting %s...";
}

const char* Verb(ServiceOperationKind kind) {
    switch (kind) {
    case ServiceOperationKind::Start: return "start";
    case ServiceOperationKind::Stop: return "stop";
    case ServiceOperationKind::Restart: break;
    }
    return "restart";
}

std::string Expand(std::string_view text, std::initializer_list<std::string> inserts) {
    std::vector<platform::InsertArg> args(inserts.begin(), inserts.end());
    // A failed expansion is raised as out of memory.
    if (std::optional<std::string> expanded = platform::ExpandInserts(text, args)) return *expanded;
    Raise(E_OUTOFMEMORY);
}

} // namespace

CServiceStateDlg::CServiceStateDlg(CModel& model)
    : Dialog(nullptr, kResourceId), model_(model), clock_(SteadyMilliseconds) {
    setWindowTitle(QStringLiteral("Tessaro Server Manager"));
    status_ = platform::WithId(kStatusText, new QLabel(this));
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    progress_ = platform::WithId(kProgressBar, new QProgressBar(this));
    progress_->setTextVisible(false);
    QPushButton* close = MakeButton(platform::IDCANCEL, QStringLiteral("Close"));
    // Close is not made the auto-default button, so focus alone does not make Enter press it.
    close->setAutoDefault(false);

    platform::ResizeInDialogUnits(this, 220, 62);
    setFixedSize(size());
    platform::PlaceInDialogUnits(status_, 7, 7, 206, 10);
    platform::PlaceInDialogUnits(progress_, 7, 21, 206, 9);
    platform::PlaceInDialogUnits(close, 85, 40, 50, 14);

    // Single-shot: each Tick stops the timer and re-arms it only when polling should go on, so one
    // poll never overlaps the next.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// Stopping the timer first keeps a pending timeout from calling Tick on a window being destroyed.
CServiceStateDlg::~CServiceStateDlg() { timer_.stop(); }

void CServiceStateDlg::Add(ServiceOperationKind kind, const ServiceControl& service) {
    // Example: Restart for the job service queues Stop then Start, while for the HTTP service it
    // stays a single Restart.
    if (kind == ServiceOperationKind::Restart && !service.SupportsRestart()) {
        queue_.push_back({ServiceOperationKind::Stop, &service});
        queue_.push_back({ServiceOperationKind::Start, &service});
        return;
    }
    queue_.push_back({kind, &service});
}

int CServiceStateDlg::Run(QWidget* owner) {
    // The queue is consumed while running, so a second Run is refused.
    if (ran_) throw SimpleException("The service state dialog has already run.");
    ran_ = true;
    // An empty queue succeeds at once without showing the window.
    if (queue_.empty()) return platform::IDOK;

    total_ = static_cast<int>(queue_.size());
    finished_ = 0;
    // Each operation owns one limit's width of the bar, so three operations give a range of three
    // limits, capped at INT32_MAX.
    progress_->setRange(0, static_cast<int>(std::min<std::int64_t>(kOperationLimitMs * total_, INT32_MAX)));
    progress_->setValue(0);
    owner_ = owner;
    // A first operation that throws has already been reported by Fail, and the window never opens.
    if (!StartFront()) return platform::IDCANCEL;
    timer_.start(kPollInterval);
    const int result = DoModal(owner);
    timer_.stop();
    return result;
}

bool CServiceStateDlg::StartFront() {
    const ServiceOperation operation = queue_.front();
    status_->setText(platform::ToQString(platform::Format(ProgressFormat(operation.kind), operation.service->Label().c_str())));
    try {
        switch (operation.kind) {
        case ServiceOperationKind::Start: operation.service->Start(model_); break;
        case ServiceOperationKind::Stop: operation.service->Stop(model_); break;
        case ServiceOperationKind::Restart: operation.service->Restart(model_); break;
        }
    } catch (const Exception& error) {
        Fail(operation, error);
        return false;
    }
    // The timeout clock starts only after the provider call has returned.
    operationStart_ = clock_();
    return true;
}

void CServiceStateDlg::Tick() {
    timer_.stop();
    if (queue_.empty()) {
        EndDialog(platform::IDOK);
        return;
    }
    // Clamped at zero in case the clock reads earlier than the recorded start.
    const std::int64_t elapsed = std::max<std::int64_t>(0, clock_() - operationStart_);
    // Example: in the second of three operations, 10 s in, the bar shows one full limit plus
    // 10000.
    progress_->setValue(static_cast<int>(std::min(elapsed, kOperationLimitMs) + kOperationLimitMs * finished_));
    // On timeout the timer stays stopped, so the message remains until the user presses Close,
    // which ends the window with IDCANCEL.
    if (elapsed >= kOperationLimitMs) {
        status_->setText(QStringLiteral("Operation failed due timeout."));
        return; // no more polling: the window waits for Close
    }
    const ServiceOperation operation = queue_.front();
    bool reached = false;
    try {
        // A non-zero exit code of the service surfaces here as an exception and ends the window
        // through Fail.
        reached = operation.service->IsInState(model_, operation.TargetState());
    } catch (const Exception& error) {
        Fail(operation, error);
        return;
    }
    if (reached) {
        queue_.pop_front();
        ++finished_;
        if (!queue_.empty()) {
            // A next operation that throws has already ended the window through Fail, so the timer
            // is not re-armed.
            if (!StartFront()) return;
        } else {
            // After the last operation the bar is set full; the next Tick sees the empty queue and
            // closes with IDOK.
            progress_->setValue(static_cast<int>(kOperationLimitMs * finished_));
        }
    }
    timer_.start(kPollInterval);
}

void CServiceStateDlg::Fail(const ServiceOperation& operation, const Exception& error) {
    // Stopping the timer first keeps a queued Tick from polling after the failure is shown.
    timer_.stop();
    // Failures are shown over the console until the window itself is up.
    QWidget* owner = isVisible() ? static_cast<QWidget*>(this) : owner_;
    ShowServiceFailure(platform::AsHandle(owner), serverName_, operation.kind, *operation.service, error);
    EndDialog(platform::IDCANCEL);
}

std::string CServiceStateDlg::StatusText() const { return platform::FromQString(status_->text()); }
int CServiceStateDlg::ProgressValue() const { return progress_->value(); }
int CServiceStateDlg::ProgressMaximum() const { return progress_->maximum(); }

void ShowServiceFailure(platform::WindowHandle owner, const std::string& serverName, ServiceOperationKind kind,
                        const ServiceControl& service, const Exception& error) {
    platform::TaskDialogSpec taskDialog;
    taskDialog.windowTitle = ProductCaption();
    taskDialog.mainIcon = platform::DialogIcon::Error;
    taskDialog.commonButtons = platform::TDCBF_OK_BUTTON;
    taskDialog.enableHyperlinks = true;
    taskDialog.sizeToContent = true;
    taskDialog.allowCancel = true;
    taskDialog.mainInstruction = Expand("The %1 failed to %2", {service.Label(), Verb(kind)});
    // The link carries a target because a link without one cannot be activated here.
    taskDialog.content = Expand("%1\r\n\r\nPlease check the %2 log in Event Viewer for more details.\r\n\r\n"
                          "<a href=\"log\">Start Event Viewer...</a>",
                          {error.GetMessage(), service.DisplayName()});
    const std::string logName = service.EventLogName();
    // The callback runs when the log link is activated. Owner, server name and log name are
    // captured by value, and a failure to open the log is shown over the same owner.
    platform::CurrentPresenter().TaskDialog(owner, taskDialog, [owner, serverName, logName](const std::string&) {
        try {
            OpenServerLog(serverName, logName);
        } catch (const Exception& failure) {
            ShowError(owner, failure);
        }
    });
}
