#pragma once

// The small modal window that runs a queue of service operations one after another: each
// operation is sent to the server, then the service is polled every 250 ms until it reaches the
// wanted state, for at most 30 s. A timed-out operation stops the queue with a text in the window
// (which waits for Close); a failure is reported in a task dialog and ends the run. An operation
// already sent is never undone. A dialog object runs once.

#include "manager/client/exception.h"
#include "manager/snapin/service_control.h"
#include "platform/ui/dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CModel;

enum class ServiceOperationKind : std::uint32_t { Start = 0, Stop = 1, Restart = 2 };

/// One queued operation.
struct ServiceOperation {
    ServiceOperationKind kind = ServiceOperationKind::Start;
    const ServiceControl* service = nullptr;

    /// The state the service must reach: running for start and restart, stopped for stop.
    std::uint32_t TargetState() const { return kind == ServiceOperationKind::Stop ? kServiceStopped : kServiceRunning; }
    bool operator==(const ServiceOperation&) const = default;
};

class CServiceStateDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 112;
    static constexpr int kStatusText = 1001;
    static constexpr int kProgressBar = 1002;
    static constexpr std::chrono::milliseconds kPollInterval{250};
    static constexpr std::int64_t kOperationLimitMs = 30000;

    /// Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    /// `model` (not owned) must outlive the dialog.
    explicit CServiceStateDlg(CModel& model);
    ~CServiceStateDlg() override;

    /// Queues a start or a stop. A restart is queued as one restart when the service supports it,
    /// else as a stop followed by a start.
    void Add(ServiceOperationKind kind, const ServiceControl& service);
    const std::deque<ServiceOperation>& Queue() const { return queue_; }

    /// Runs the queue in a modal window over `owner`: IDOK when every operation completed (at
    /// once when the queue is empty), IDCANCEL when the user closed the window or an operation
    /// failed (the failure was shown).
    int Run(QWidget* owner);

    /// The clock the elapsed time is taken from (for tests); a steady clock by default.
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    /// The computer whose log the failure dialog's link shows (empty: this computer).
    void SetServerName(std::string serverName) { serverName_ = std::move(serverName); }

    /// One poll, as the timer runs it (tests call it directly while a run is intercepted).
    void Tick();
    /// Whether the poll timer is armed.
    bool IsPolling() const { return timer_.isActive(); }
    std::string StatusText() const;
    int ProgressValue() const;
    int ProgressMaximum() const;
    int FinishedCount() const { return finished_; }

private:
    /// Sends the front operation; false when it failed (the failure was shown).
    bool StartFront();
    void Fail(const ServiceOperation& operation, const Exception& error);

    CModel& model_;
    Clock clock_;
    std::string serverName_;
    std::deque<ServiceOperation> queue_;
    int total_ = 0;
    int finished_ = 0;
    std::int64_t operationStart_ = 0;
    bool ran_ = false;
    QWidget* owner_ = nullptr;
    QLabel* status_;
    QProgressBar* progress_;
    QTimer timer_;
};

/// The failure task dialog of a service operation over `owner`; its link shows the service's
/// log on `serverName`.
void ShowServiceFailure(platform::WindowHandle owner, const std::string& serverName, ServiceOperationKind kind,
                        const ServiceControl& service, const Exception& error);
