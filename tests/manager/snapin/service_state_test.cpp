// The service-state window: queue order, polling with a fake clock, progress, timeout and
// failures; the texts and names of the three services.

#include "manager/snapin/service_state_dlg.h"

#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "platform/base/presenter.h"
#include "platform/base/win32_error.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/snapin/qt_application.h"
#include "tests/support/temp_root.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#endif

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A service that records what it was asked and reaches a state when the test says so.
class FakeService final : public ServiceControl {
public:
    // The journal is held by reference and shared by every fake in a test, so the order of its
    // entries is the order in which the dialog issued the operations across all services.
    FakeService(std::string label, bool restart, std::vector<std::string>& journal)
        : label_(std::move(label)), restart_(restart), journal_(journal) {}

    // Each verb goes through Record, which resets the poll count, so reachAfterPolls counts from
    // the start of the current operation.
    void Start(CModel&) const override { Record("start"); }
    void Stop(CModel&) const override { Record("stop"); }
    void Restart(CModel&) const override { Record("restart"); }
    // Every call counts a poll even when it then throws. With reachAfterPolls at 3, polls 1 to 3
    // return false and poll 4 returns true. A negative value never returns true, and only the
    // running and stopped states can be reached.
    bool IsInState(CModel&, std::uint32_t state) const override {
        ++polls;
        if (pollFailure) throw Win32Exception(pollFailure);
        return reachAfterPolls >= 0 && polls > reachAfterPolls && (state == kServiceRunning || state == kServiceStopped);
    }
    bool SupportsRestart() const override { return restart_; }
    std::string Label() const override { return label_; }
    std::string DisplayName() const override { return label_ + " display"; }
    std::string EventLogName() const override { return label_ + "Log"; }

    /// The poll after which the wanted state is reached (every poll resets per operation).
    int reachAfterPolls = 0;
    // This is mutable because IsInState and Record are const overrides that still count.
    mutable int polls = 0;
    std::uint32_t pollFailure = 0;
    std::uint32_t startFailure = 0;

private:
    void Record(const char* what) const {
        polls = 0;
        // The throw comes before the journal entry, so a refused operation leaves no trace in the
        // journal. startFailure applies to stop and restart as well as start.
        if (startFailure) throw Win32Exception(startFailure, "Cannot %s %s", what, label_.c_str());
        journal_.push_back(std::string(what) + " " + label_);
    }
    std::string label_;
    bool restart_;
    std::vector<std::string>& journal_;
};

class ServiceStateTest : public testing::Test {
protected:
    // The application and the string resources must exist before any dialog is built. Each test
    // gets a fresh model.
    void SetUp() override {
        EnsureApplication();
        manager_resources::EnsureStringsRegistered();
        model_ = std::make_unique<CModel>();
    }

    std::unique_ptr<CServiceStateDlg> MakeDialog() {
        auto dialog = std::make_unique<CServiceStateDlg>(*model_);
        // The clock reads now_ through this, so tests move time by changing now_. The fixture must
        // outlive the dialog.
        dialog->SetClock([this] { return now_; });
        return dialog;
    }

    /// Drives an intercepted run: each step advances the clock by 250 ms and ticks, until the
    /// dialog ended or `maxTicks` passed; `observe` sees the dialog after each tick.
    void DriveRun(platform::ModalInterceptor& modal, int maxTicks,
                  std::function<void(CServiceStateDlg&)> observe = {}) {
        // The handler stands in for the modal loop and returns the dialog's result. That result
        // stays 0 while the dialog is still open.
        modal.Then([this, maxTicks, observe](QWidget& window) {
            auto& dialog = static_cast<CServiceStateDlg&>(window);
            // The loop stops on the first tick after which the dialog has ended. For example, 20
            // ticks give 5 seconds of fake time.
            for (int tick = 0; tick < maxTicks && dialog.result() == 0; ++tick) {
                now_ += 250;
                dialog.Tick();
                if (observe) observe(dialog);
            }
            return dialog.result();
        });
    }

    testing_support::TempRoot root_;
    std::unique_ptr<CModel> model_;
    // These are fake milliseconds. Only the tests move the value, so every elapsed time the dialog
    // sees is scripted.
    std::int64_t now_ = 1000000;
    std::vector<std::string> journal_;
    // Tests read its count to tell whether the dialog presented an error, since a count of 0 means
    // none was shown.
    platform::RecordingPresenter presenter_;
};

// Jobs does not support restart, so its restart becomes a stop followed by a start. HTTP supports
// restart and stays one entry. Entries keep the order in which they were added.
TEST_F(ServiceStateTest, RestartIsQueuedAsStopAndStartWithoutServerRestart) {
    FakeService http("HTTP", true, journal_), jobs("Jobs", false, journal_);
    auto dialog = MakeDialog();
    dialog->Add(ServiceOperationKind::Restart, jobs);
    dialog->Add(ServiceOperationKind::Restart, http);
    EXPECT_EQ(dialog->Queue(), (std::deque<ServiceOperation>{{ServiceOperationKind::Stop, &jobs},
                                                              {ServiceOperationKind::Start, &jobs},
                                                              {ServiceOperationKind::Restart, &http}}));

    platform::ModalInterceptor modal;
    // Every fake reaches its state at the first poll, so each of the three entries ends within one
    // tick.
    DriveRun(modal, 20);
    EXPECT_EQ(dialog->Run(nullptr), platform::IDOK);
    EXPECT_EQ(dialog->ProgressMaximum(), 3 * 30000); // one 30 s span per entry
    EXPECT_EQ(journal_, (std::vector<std::string>{"stop Jobs", "start Jobs", "restart HTTP"}));
}

// Tick 1 moves to 250 ms with poll 1 false, and so on to 750. Tick 4 finds HTTP stopped at poll 4,
// so HALYX starts. Tick 5 reaches HALYX, and the value jumps to both 30 s spans.
TEST_F(ServiceStateTest, RunsTheQueueInOrderWithProgress) {
    FakeService http("HTTP", true, journal_), halyx("HALYX", false, journal_);
    http.reachAfterPolls = 3;  // reached on the fourth poll, after one second
    halyx.reachAfterPolls = 0; // reached on the first poll
    auto dialog = MakeDialog();
    dialog->Add(ServiceOperationKind::Stop, http);
    dialog->Add(ServiceOperationKind::Start, halyx);

    std::vector<std::pair<int, std::string>> seen;
    platform::ModalInterceptor modal;
    DriveRun(modal, 20, [&](CServiceStateDlg& d) { seen.emplace_back(d.ProgressValue(), d.StatusText()); });
    EXPECT_EQ(dialog->Run(nullptr), platform::IDOK);

    EXPECT_EQ(journal_, (std::vector<std::string>{"stop HTTP", "start HALYX"}));
    const std::vector<std::pair<int, std::string>> expected{
        {250, "Stopping HTTP..."},   {500, "Stopping HTTP..."},   {750, "Stopping HTTP..."},
        {1000, "Starting HALYX..."}, // the fourth poll finds HTTP stopped and starts HALYX
        {60000, "Starting HALYX..."}, // HALYX is running at its first poll: the bar is full
    };
    // The observer also runs on the tick that ends the dialog, so only the first five observations
    // are compared.
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + expected.size()), expected);
    // The count covers both entries of the queue.
    EXPECT_EQ(dialog->FinishedCount(), 2);
    EXPECT_EQ(presenter_.count(), 0u);
}

// HTTP never reaches its state, so the first entry must time out, and the second entry must never
// start.
TEST_F(ServiceStateTest, TimeoutStopsPollingAndWaitsForClose) {
    FakeService http("HTTP", true, journal_), halyx("HALYX", false, journal_);
    http.reachAfterPolls = -1; // never
    auto dialog = MakeDialog();
    dialog->Add(ServiceOperationKind::Start, http);
    dialog->Add(ServiceOperationKind::Start, halyx);

    platform::ModalInterceptor modal;
    modal.Then([this](QWidget& window) {
        auto& d = static_cast<CServiceStateDlg&>(window);
        // At 29999 ms the first entry is still inside its 30 s span. One more millisecond reaches
        // 30000, which counts as a timeout. The bar then stays at that span's full 30000.
        now_ += 29999;
        d.Tick();
        EXPECT_TRUE(d.IsPolling());
        EXPECT_EQ(d.StatusText(), "Starting HTTP...");
        now_ += 1;
        d.Tick();
        EXPECT_EQ(d.StatusText(), "Operation failed due timeout.");
        EXPECT_FALSE(d.IsPolling());
        EXPECT_EQ(d.ProgressValue(), 30000);
        EXPECT_EQ(d.result(), 0); // still open
        // After the timeout the dialog only ends when the user closes it, which here is Cancel.
        EXPECT_TRUE(d.PressButton(platform::IDCANCEL));
        return d.result();
    });
    EXPECT_EQ(dialog->Run(nullptr), platform::IDCANCEL);
    EXPECT_EQ(journal_, (std::vector<std::string>{"start HTTP"})); // the queue stopped there
    EXPECT_EQ(presenter_.count(), 0u);                             // a timeout is text only
}

// In one case a poll throws during a start, and in the other the stop request itself throws.
// Either failure ends the run with Cancel and exactly one error task dialog, and the queued HTTP
// start is skipped.
TEST_F(ServiceStateTest, FailuresEndTheRunWithTheTaskDialog) {
    struct Case {
        const char* name;
        ServiceOperationKind kind;
        bool failStart;
        std::string instruction;
        std::string message;
    };
    const Case cases[] = {
        {"exit code while starting", ServiceOperationKind::Start, false, "The HALYX failed to start",
         Win32Exception(1069).GetMessage()},
        {"stop refused", ServiceOperationKind::Stop, true, "The HALYX failed to stop",
         Win32Exception(ERROR_ACCESS_DENIED, "Cannot stop HALYX").GetMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        presenter_.clear();
        FakeService halyx("HALYX", false, journal_), http("HTTP", true, journal_);
        if (c.failStart) halyx.startFailure = ERROR_ACCESS_DENIED;
        else halyx.pollFailure = 1069; // ERROR_SERVICE_LOGON_FAILED
        auto dialog = MakeDialog();
        dialog->SetServerName("SRV1");
        dialog->Add(c.kind, halyx);
        dialog->Add(ServiceOperationKind::Start, http);

        platform::ModalInterceptor modal;
        // The refused stop fails as the run begins, so ticks are scripted only for the poll
        // failure. pending() being zero shows that the scripted handler was consumed.
        if (!c.failStart) DriveRun(modal, 5);
        EXPECT_EQ(dialog->Run(nullptr), platform::IDCANCEL);
        EXPECT_EQ(modal.pending(), 0u);
        EXPECT_TRUE(std::find(journal_.begin(), journal_.end(), "start HTTP") == journal_.end());

        ASSERT_EQ(presenter_.count(), 1u);
        const platform::TaskDialogSpec taskDialog = presenter_.last().taskDialog;
        EXPECT_EQ(taskDialog.windowTitle, "Tessaro Server");
        EXPECT_EQ(taskDialog.mainIcon, platform::DialogIcon::Error);
        EXPECT_EQ(taskDialog.commonButtons, platform::TDCBF_OK_BUTTON);
        EXPECT_TRUE(taskDialog.enableHyperlinks);
        EXPECT_TRUE(taskDialog.allowCancel);
        EXPECT_EQ(taskDialog.mainInstruction, c.instruction);
        EXPECT_NE(taskDialog.content.find(c.message), std::string::npos) << taskDialog.content;
        // The hint uses the failing service's DisplayName, which for the fake is "HALYX display".
        // It is set off by blank lines and followed by a hyperlink.
        EXPECT_NE(taskDialog.content.find("\r\n\r\nPlease check the HALYX display log in Event Viewer for more details."
                                    "\r\n\r\n<a"),
                  std::string::npos)
            << taskDialog.content;
        EXPECT_NE(taskDialog.content.find(">Start Event Viewer...</a>"), std::string::npos);
    }
}

// With nothing queued, Run returns OK without showing the window. A second Run on the same dialog
// throws, so each dialog object runs once.
TEST_F(ServiceStateTest, EmptyQueueEndsAtOnceAndADialogRunsOnce) {
    auto dialog = MakeDialog();
    platform::ModalInterceptor modal;
    EXPECT_EQ(dialog->Run(nullptr), platform::IDOK);
    EXPECT_TRUE(modal.seen().empty()); // nothing was shown
    EXPECT_THROW(dialog->Run(nullptr), Exception);
}

TEST_F(ServiceStateTest, TheWindowAndItsTexts) {
    FakeService http("HTTP service", true, journal_);
    auto dialog = MakeDialog();
    dialog->Add(ServiceOperationKind::Restart, http);
    platform::ModalInterceptor modal;
    // No tick happens before Cancel, so the checks below see the state right after the first
    // operation was started.
    modal.ThenPress(platform::IDCANCEL);
    EXPECT_EQ(dialog->Run(nullptr), platform::IDCANCEL); // Close at any time
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Tessaro Server Manager"}));
    // The status text is set when the operation starts, before any poll.
    EXPECT_EQ(dialog->StatusText(), "Restarting HTTP service...");
    EXPECT_EQ(dialog->ResourceId(), 112);
}

// Only the HTTP service supports restart, so a restart of either of the other two is queued as a
// stop and a start.
TEST(ServiceControls, NamesOfTheThreeServices) {
    struct Case {
        const ServiceControl& service;
        const char* label;
        const char* display;
        const char* log;
        bool restart;
    };
    const Case cases[] = {
        {TheHttpService(), "HTTP service", "Tessaro Server", "TessaroServer", true},
        {TheJobService(), "Background Job service", "Tessaro Server Background Jobs", "TessaroServerBackgroundJobs",
         false},
        {TheHalyxService(), "HALYX service", "Tessaro Server Replication", "TessaroServerReplication", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.service.Label(), c.label);
        EXPECT_EQ(c.service.DisplayName(), c.display);
        EXPECT_EQ(c.service.EventLogName(), c.log);
        EXPECT_EQ(c.service.SupportsRestart(), c.restart);
    }
    // Each accessor returns the same object on every call, so the dialog's queue can compare
    // services by address.
    EXPECT_EQ(&TheHttpService(), &TheHttpService());
}

#ifdef TESSARO_HAVE_PROVIDER
TEST(ServiceControls, PollTheRealProvider) {
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    provider::Provider server(options);
    provider::InProcessLocator locator(server);
    // WMI lookups go to the in-process provider from here on. The locator is cleared only after
    // the model's scope ends, so no lookup outlives the local locator.
    platform::wmi::SetLocator(&locator);
    {
        CModel model;
        // A fresh server runs nothing.
        for (const ServiceControl* service : {&TheHttpService(), &TheJobService(), &TheHalyxService()}) {
            EXPECT_TRUE(service->IsInState(model, kServiceStopped)) << service->Label();
            EXPECT_FALSE(service->IsInState(model, kServiceRunning)) << service->Label();
        }
    }
    platform::wmi::SetLocator(nullptr);
}

/// Runs one operation on the web server through the window, on the real timer and clock.
int RunForReal(CModel& model, ServiceOperationKind kind) {
    // No SetClock call is made, so the dialog uses its own clock and timer.
    CServiceStateDlg dialog(model);
    dialog.Add(kind, TheHttpService());
    platform::ModalInterceptor modal;
    modal.Then([](QWidget& window) {
        auto& d = static_cast<CServiceStateDlg&>(window);
        QElapsedTimer clock;
        clock.start();
        while (d.result() == 0 && clock.elapsed() < 40000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return d.result();
    });
    return dialog.Run(nullptr);
}

TEST(ServiceStateRealServer, StartsAndStopsTheWebServer) {
    EnsureApplication();
    manager_resources::EnsureStringsRegistered();
    platform::RecordingPresenter presenter;
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    provider::Provider server(options);
    provider::InProcessLocator locator(server);
    platform::wmi::SetLocator(&locator);
    {
        CModel model;
        // The web server outlives the provider, as a system service would: stop it whatever happens.
        struct StopAtEnd {
            CModel& model;
            ~StopAtEnd() {
                try {
                    if (!model.IsServiceInState(ServerService::Http, kServiceStopped))
                        model.StopService(ServerService::Http);
                } catch (const Exception&) {
                }
            }
        } stopAtEnd{model};

        EXPECT_EQ(RunForReal(model, ServiceOperationKind::Start), platform::IDOK);
        EXPECT_TRUE(model.IsServiceInState(ServerService::Http, kServiceRunning));
        EXPECT_EQ(RunForReal(model, ServiceOperationKind::Stop), platform::IDOK);
        EXPECT_TRUE(model.IsServiceInState(ServerService::Http, kServiceStopped));
        // Any recorded entry means the dialog presented an error, which is reported together with
        // its text.
        for (const auto& entry : presenter.entries()) ADD_FAILURE() << entry.taskDialog.content << entry.text;
    }
    platform::wmi::SetLocator(nullptr);
}
#endif

} // namespace
