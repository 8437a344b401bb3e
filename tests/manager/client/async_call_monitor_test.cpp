/*
 * Tests the headless monitor of remote activities. Each test starts GetSize on the scripted
 * activity provider and lets a second thread end the call after a delay, as the server would. The
 * monitor then runs on the test thread. While the call is open, the monitor polls GetStatus at the
 * fixture's interval and records the statuses; it can also cancel the call or give up after a
 * timeout. The fixture installs a queued UI dispatcher in its constructor and removes it only
 * after joining the ender thread.
 */
#include "manager/client/async_call_monitor_headless.h"

#include "async_activity_fake.h"
#include "manager/client/exception.h"
#include "platform/base/ui_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace activity_fake;
using namespace std::chrono_literals;

namespace {

class HeadlessMonitorTest : public ::testing::Test {
protected:
    HeadlessMonitorTest() { platform::SetUiDispatcher(&ui); }
    ~HeadlessMonitorTest() override {
        // Joining comes before clearing the dispatcher because the ender thread may still be
        // completing the call.
        if (ender.joinable()) ender.join();
        platform::SetUiDispatcher(nullptr);
    }

    // Ends the call from another thread after `delay`, as the server would.
    void EndLater(std::chrono::milliseconds delay, std::function<void()> end) {
        ender = std::thread([delay, end = std::move(end)] {
            std::this_thread::sleep_for(delay);
            end();
        });
    }

    // A 10 ms poll interval lets a 150 ms call see several polls, and the 10 s timeout is long
    // enough that only the timeout test reaches it.
    static HeadlessAsyncCallMonitor::Options Fast() {
        HeadlessAsyncCallMonitor::Options options;
        options.pollInterval = 10ms;
        options.timeout = 10s;
        return options;
    }

    platform::QueuedUiDispatcher ui;
    ActivityProvider fake;
    std::thread ender;
};

} // namespace

TEST_F(HeadlessMonitorTest, PollsStatusUntilTheCallEnds) {
    const auto activity = fake.StartGetSize(true);
    // The NoStatus answer in the middle records nothing, so the second recorded status is
    // "Summing", and its null percentage is kept as -1.
    fake.statusAnswers = {StatusAnswer::Report("Counting", 10), StatusAnswer::None(),
                          StatusAnswer::Report("Summing", std::nullopt)};
    HeadlessAsyncCallMonitor monitor(ui, Fast());
    EndLater(150ms, [&] { fake.CompleteGetSize(77); });
    monitor.Run(*activity);
    EXPECT_EQ(activity->GetResult(), 77u);
    ASSERT_GE(monitor.Statuses().size(), 2u);
    EXPECT_EQ(monitor.Statuses()[0], (ActivityStatus{"Counting", 10}));
    EXPECT_EQ(monitor.Statuses()[1], (ActivityStatus{"Summing", -1}));
    // The monitor's own poll count must match the GetStatus calls the provider saw.
    EXPECT_EQ(static_cast<std::size_t>(monitor.Polls()), fake.StatusCalls());
    EXPECT_EQ(monitor.CancelRequests(), 0);
}

TEST_F(HeadlessMonitorTest, AFailingPollEndsPollingButNotTheWait) {
    const auto activity = fake.StartGetSize(true);
    // One failing poll stops polling, but Run still waits for the completion that arrives 200 ms
    // later.
    fake.statusAnswers = {StatusAnswer::Fail(WBEM_E_FAILED)};
    HeadlessAsyncCallMonitor monitor(ui, Fast());
    EndLater(200ms, [&] { fake.CompleteGetSize(1); });
    monitor.Run(*activity);
    EXPECT_EQ(fake.StatusCalls(), 1u);
}

TEST_F(HeadlessMonitorTest, CancellingRaisesTheFailureTheServerReports) {
    const auto activity = fake.StartGetSize(true);
    fake.cancelFailure = WBEM_E_FAILED; // ignored: the run waits for the call to end
    HeadlessAsyncCallMonitor::Options options = Fast();
    options.cancelAtStart = true;
    HeadlessAsyncCallMonitor monitor(ui, options);
    // The server ends the cancelled call with a failure, and Run rethrows it as a
    // WMIClientException carrying the server's description and code.
    EndLater(50ms, [&] { fake.FailCall(WBEM_E_CALL_CANCELLED, "The operation was cancelled."); });
    try {
        monitor.Run(*activity);
        FAIL() << "no failure";
    } catch (const WMIClientException& failure) {
        EXPECT_EQ(failure.GetDescription(), "The operation was cancelled.");
        EXPECT_EQ(failure.GetHResult(), WBEM_E_CALL_CANCELLED);
    }
    EXPECT_EQ(fake.CancelCalls(), 1u);
    EXPECT_EQ(fake.StatusCalls(), 0u) << "no polling once cancellation was asked for";
}

TEST_F(HeadlessMonitorTest, ACallThatNeverEndsTimesOut) {
    // Without progress there is nothing to poll, and the call is never ended, so only the 50 ms
    // timeout can end Run.
    const auto activity = fake.StartGetSize(false);
    HeadlessAsyncCallMonitor::Options options = Fast();
    options.timeout = 50ms;
    HeadlessAsyncCallMonitor monitor(ui, options);
    try {
        monitor.Run(*activity);
        FAIL() << "no failure";
    } catch (const SimpleException& failure) {
        EXPECT_EQ(failure.GetMessage(), "The call did not end within 50 ms.");
    }
    // Completing after the timeout and draining the dispatcher shows that a late completion does
    // no harm. RunOne waits up to 5 s for the queued completion.
    fake.CompleteGetSize(0);
    ui.RunOne(5s);
    ui.RunPending(); // the late completion finds no listener
}
