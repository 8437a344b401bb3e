/*
 * Tests the dialog that watches a remote activity until it ends. A call without progress gets a
 * busy bar and the wait text. A call with progress gets a bar and status text moved by polled
 * status reports. Cancel changes both texts and keeps the dialog open until the server ends the
 * call, and the call's failure is raised out of Run. Each test drives the open dialog from a
 * zero-delay timer queued before the modal Run, using the activity fake's scripted status answers
 * and completions. An optional test does the same against the real provider's Sleep diagnostic.
 */
#include "manager/client/ui/async_call_monitor_dlg.h"

#include "manager/client/exception.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/client/async_activity_fake.h"
#include "tests/support/qt_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace activity_fake;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCaption = "Tessaro Server Manager";
constexpr const char* kHeadline = "Checking replication consistency...";
constexpr const char* kWaitText = "This might take several minutes if you are checking a large repository.";
constexpr const char* kCancellingHeadline = "Cancelling consistency check...";
constexpr const char* kCancellingText = "Waiting for the server to stop.";
// A short poll interval lets pauses of 10 * kPoll span several polls without slowing the tests.
constexpr auto kPoll = 10ms;

using testing_support::Pause;
using testing_support::WaitUntil;

class MonitorDlgTest : public ::testing::Test {
protected:
    MonitorDlgTest() {
        // Failures the dialog hands to the reporter are counted, not shown, so tests can check
        // that failing polls and cancels stay silent. The destructor removes the hook.
        platform::SetFailureReporter([this](QWidget*, std::exception_ptr) { ++reportedFailures; });
    }
    ~MonitorDlgTest() override { platform::SetFailureReporter({}); }

    std::unique_ptr<CAsyncCallMonitorDlg> MakeDialog(bool cancelAllowed) {
        auto dialog = std::make_unique<CAsyncCallMonitorDlg>(nullptr, kCaption, kHeadline, kWaitText, cancelAllowed,
                                                             kCancellingHeadline, kCancellingText);
        dialog->SetPollInterval(kPoll);
        return dialog;
    }

    // Runs the dialog over `activity` and, once it is open, `script`, which must end the call.
    // Returns whether the dialog closed by itself after the script.
    bool RunScripted(CAsyncCallMonitorDlg& dialog, IcAsyncCallStatus& activity, const std::function<void()>& script) {
        bool closedByItself = false;
        // The timer fires only after Run has entered its modal loop, so the script sees the dialog
        // open. The script must end the call, and the dialog should then close by itself.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(dialog.isVisible());
            script();
            closedByItself = WaitUntil([&] { return !dialog.isVisible(); });
            // Forcing IDABORT lets Run return even if the dialog stays open, so the test fails
            // instead of hanging.
            if (!closedByItself) dialog.EndDialog(platform::IDABORT); // never hang the test
        });
        dialog.Run(activity);
        return closedByItself;
    }

    static QString Headline(const CAsyncCallMonitorDlg& dialog) {
        return dialog.Control<QLabel>(CAsyncCallMonitorDlg::kHeadlineText)->text();
    }
    static QString StatusText(const CAsyncCallMonitorDlg& dialog) {
        return dialog.Control<QLabel>(CAsyncCallMonitorDlg::kStatusText)->text();
    }
    static QProgressBar* Bar(const CAsyncCallMonitorDlg& dialog) {
        return dialog.Control<QProgressBar>(CAsyncCallMonitorDlg::kProgressBar);
    }

    ActivityProvider fake;
    int reportedFailures = 0;
};

} // namespace

TEST_F(MonitorDlgTest, WithoutProgressAMarqueeAndTheWaitTextAndNoStatusCalls) {
    const auto activity = fake.StartGetSize(false);
    const auto dialog = MakeDialog(false);
    const bool closed = RunScripted(*dialog, *activity, [&] {
        EXPECT_EQ(dialog->windowTitle(), kCaption);
        EXPECT_EQ(dialog->ResourceId(), 256);
        EXPECT_EQ(Headline(*dialog), kHeadline);
        EXPECT_EQ(StatusText(*dialog), kWaitText);
        EXPECT_EQ(Bar(*dialog)->minimum(), 0);
        EXPECT_EQ(Bar(*dialog)->maximum(), 0) << "a busy indicator";
        // A call without progress cannot be cancelled, so the Cancel button is disabled.
        EXPECT_FALSE(dialog->Control(platform::IDCANCEL)->isEnabled());
        EXPECT_EQ(dialog->Control<QPushButton>(platform::IDCANCEL)->text(), "Cancel");

        dialog->reject(); // Esc and the close box cannot end it either
        // Ten poll intervals give the dialog time to react to the reject before its visibility is
        // checked.
        Pause(10 * kPoll);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Headline(*dialog), kHeadline);
        // Completing the fake call closes the dialog with IDOK and makes 42 the activity's result,
        // checked after Run.
        fake.CompleteGetSize(42);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog->result(), platform::IDOK);
    EXPECT_EQ(activity->GetResult(), 42u);
    EXPECT_EQ(fake.StatusCalls(), 0u);
    EXPECT_EQ(fake.CancelCalls(), 0u);
}

TEST_F(MonitorDlgTest, StatusPollsMoveTheBarAndANullPercentageUpdatesOnlyTheText) {
    const auto activity = fake.StartGetSize(true);
    // The three answers set the bar to 40, keep it at 40 for a NULL percentage, and show 250 as
    // the bar's maximum of 100.
    fake.statusAnswers = {StatusAnswer::Report("Counting files", 40), StatusAnswer::Report("Summing up", std::nullopt),
                          StatusAnswer::Report("Too far", 250)};
    const auto dialog = MakeDialog(true);
    const bool closed = RunScripted(*dialog, *activity, [&] {
        EXPECT_EQ(Bar(*dialog)->minimum(), 0);
        EXPECT_EQ(Bar(*dialog)->maximum(), 100);
        EXPECT_EQ(Bar(*dialog)->value(), 0);
        EXPECT_TRUE(dialog->Control(platform::IDCANCEL)->isEnabled());

        ASSERT_TRUE(WaitUntil([&] { return StatusText(*dialog) == "Counting files"; }));
        EXPECT_EQ(Bar(*dialog)->value(), 40);
        ASSERT_TRUE(WaitUntil([&] { return StatusText(*dialog) == "Summing up"; }));
        EXPECT_EQ(Bar(*dialog)->value(), 40) << "a NULL percentage leaves the bar";
        ASSERT_TRUE(WaitUntil([&] { return StatusText(*dialog) == "Too far"; }));
        EXPECT_EQ(Bar(*dialog)->value(), 100);

        // No status to report leaves both alone; polling goes on.
        const std::size_t polls = fake.StatusCalls();
        // Once the scripted answers run out, two more polls show that polling goes on while the
        // text and headline stay as they were.
        ASSERT_TRUE(WaitUntil([&] { return fake.StatusCalls() >= polls + 2; }));
        EXPECT_EQ(StatusText(*dialog), "Too far");
        EXPECT_EQ(Headline(*dialog), kHeadline);
        fake.CompleteGetSize(1);
    });
    EXPECT_TRUE(closed);
    // Every status request named the activity the dialog was given.
    for (const std::string& id : fake.askedIds) EXPECT_EQ(id, activity->GetActivityId());
}

TEST_F(MonitorDlgTest, CancelChangesBothTextsAndTheDialogWaitsForTheCallToEnd) {
    // Runs once with a cancel request that succeeds and once with one that fails. Either way the
    // dialog waits for the call to end, and Run raises the call's failure.
    for (const bool cancelFails : {false, true}) {
        SCOPED_TRACE(cancelFails ? "the cancel request fails" : "the cancel request succeeds");
        ActivityProvider server;
        if (cancelFails) server.cancelFailure = WBEM_E_FAILED;
        server.statusAnswers = {StatusAnswer::Report("Copying", 10)};
        const auto activity = server.StartGetSize(true);
        const auto dialog = MakeDialog(true);
        try {
            RunScripted(*dialog, *activity, [&] {
                ASSERT_TRUE(WaitUntil([&] { return StatusText(*dialog) == "Copying"; }));
                // Cancel is enabled because the call reports progress. Pressing it changes both
                // texts at once and sends exactly one cancel request.
                EXPECT_TRUE(dialog->PressButton(platform::IDCANCEL));
                EXPECT_EQ(Headline(*dialog), kCancellingHeadline);
                EXPECT_EQ(StatusText(*dialog), kCancellingText);
                EXPECT_EQ(server.CancelCalls(), 1u);

                const std::size_t polls = server.StatusCalls();
                // After Cancel no more status polls go out, and the dialog stays open until
                // FailCall ends the call.
                Pause(10 * kPoll);
                EXPECT_TRUE(dialog->isVisible()) << "open until the server ends the call";
                EXPECT_EQ(server.StatusCalls(), polls) << "no polling after Cancel";
                EXPECT_EQ(StatusText(*dialog), kCancellingText);
                // Ending the call with WBEM_E_CALL_CANCELLED closes the dialog, and Run rethrows
                // that failure as a WMIClientException.
                server.FailCall(WBEM_E_CALL_CANCELLED, "The operation was cancelled.");
            });
            ADD_FAILURE() << "Run did not raise the cancelled call's failure";
        } catch (const WMIClientException& failure) {
            EXPECT_EQ(failure.GetDescription(), "The operation was cancelled.");
            EXPECT_EQ(failure.GetHResult(), WBEM_E_CALL_CANCELLED);
        }
        EXPECT_FALSE(dialog->isVisible());
        // The last request the fake saw named this activity.
        EXPECT_EQ(server.askedIds.back(), activity->GetActivityId());
    }
    // Counted over both runs, so the failed cancel request reached no reporter.
    EXPECT_EQ(reportedFailures, 0) << "a failed cancel request is not shown";
}

TEST_F(MonitorDlgTest, AFailingStatusPollStopsPollingAndTheDialogStillClosesOnCompletion) {
    const auto activity = fake.StartGetSize(true);
    // The second poll fails with access denied. From then on the dialog stops polling but keeps
    // the last text and bar value.
    fake.statusAnswers = {StatusAnswer::Report("Starting", 5), StatusAnswer::Fail(WBEM_E_ACCESS_DENIED)};
    const auto dialog = MakeDialog(true);
    const bool closed = RunScripted(*dialog, *activity, [&] {
        ASSERT_TRUE(WaitUntil([&] { return fake.StatusCalls() == 2; }));
        Pause(10 * kPoll);
        EXPECT_EQ(fake.StatusCalls(), 2u) << "polling stopped for good";
        EXPECT_EQ(StatusText(*dialog), "Starting");
        EXPECT_EQ(Bar(*dialog)->value(), 5);
        fake.CompleteGetSize(9);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(reportedFailures, 0) << "a failing poll is not shown";
    EXPECT_EQ(activity->GetResult(), 9u);
}

TEST_F(MonitorDlgTest, AnInterceptedRunRaisesTheFailureOfACallThatHasEnded) {
    const auto activity = fake.StartGetSize(false);
    const auto dialog = MakeDialog(false);
    // The interceptor runs in place of the modal loop. Its handler sees the dialog, ends the call
    // with a failure and returns IDOK, yet Run still raises the call's failure.
    platform::ModalInterceptor modal;
    modal.Then([&](QWidget& window) {
        EXPECT_EQ(&window, dialog.get());
        EXPECT_EQ(StatusText(*dialog), kWaitText);
        fake.FailCall(WBEM_E_FAILED, "The repository is damaged.");
        return platform::IDOK;
    });
    try {
        dialog->Run(*activity);
        ADD_FAILURE() << "no failure";
    } catch (const WMIClientException& failure) {
        EXPECT_EQ(failure.GetDescription(), "The repository is damaged.");
    }
    // The interceptor saw exactly one window, captioned kCaption.
    EXPECT_EQ(modal.seen(), std::vector<std::string>{kCaption});
    Pause(50ms); // the completion that arrives now finds no listener
}

#ifdef TESSARO_HAVE_PROVIDER
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

// Runs against the real provider in test mode. Sleep lasts 20 seconds in 100 steps and reports
// "Step ..." status text. Cancel must end it well before that with WBEM_E_CALL_CANCELLED.
TEST(MonitorDlgRealProvider, ShowsTheServersProgressAndCancelsTheActivity) {
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    options.testMode = true;
    provider::Provider server(options);
    provider::InProcessLocator locator(server);
    platform::wmi::SetLocator(&locator);
    WMIConnection connection;
    connection.Connect("\\\\.\\root\\Tessaro", platform::wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
    WMIClassCache activityClass("Tessaro_Activity", &connection);

    WMIObject in = connection.GetClass("Tessaro_Diagnostics").GetMethodParameters("Sleep");
    in.SetUInt32("Milliseconds", 20000);
    in.SetUInt32("Steps", 100);
    const auto activity = StartRemoteActivity<void>(connection, activityClass, "Tessaro_Diagnostics", "Sleep", in, true);
    // The cancelling text is empty, so pressing Cancel clears the status label, as checked below.
    CAsyncCallMonitorDlg dialog(nullptr, kCaption, kHeadline, kWaitText, true, kCancellingHeadline, "");
    dialog.SetPollInterval(20ms);
    auto* bar = dialog.Control<QProgressBar>(CAsyncCallMonitorDlg::kProgressBar);
    auto* status = dialog.Control<QLabel>(CAsyncCallMonitorDlg::kStatusText);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(WaitUntil([&] { return bar->value() >= 1 && status->text().startsWith("Step "); }))
            << status->text().toStdString();
        dialog.PressButton(platform::IDCANCEL);
        EXPECT_EQ(status->text(), "");
        if (!WaitUntil([&] { return !dialog.isVisible(); })) {
            ADD_FAILURE() << "the cancelled call did not end";
            dialog.EndDialog(platform::IDABORT);
        }
    });
    try {
        dialog.Run(*activity);
        ADD_FAILURE() << "no failure";
    } catch (const ComException& failure) {
        EXPECT_EQ(failure.GetHResult(), WBEM_E_CALL_CANCELLED) << failure.GetMessage();
    }
    // The locator is cleared so that later tests do not reach this provider, which goes out of
    // scope here.
    platform::wmi::SetLocator(nullptr);
}
#endif
