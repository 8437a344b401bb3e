/*
 * Exercises the client-side remote activity wrapper against a fake activity provider and, when the
 * provider is built in, against the real one. StartRemoteActivity sends an asynchronous method
 * call whose call context carries a fresh activity identifier. The returned object is then driven
 * through IsCompleted, GetResult, GetStatus, Cancel and Subscribe, and the fake records each
 * request. Subscribe delivers completion through the user-interface dispatcher, so every fixture
 * installs a QueuedUiDispatcher first and tests pump it with RunPending, RunOne or RunUntil. The
 * test completes or fails the fake's call result, which plays the part of the server finishing the
 * method.
 */
#include "manager/client/remote_activity.h"

#include "async_activity_fake.h"
#include "manager/client/exception.h"
#include "platform/base/guid.h"
#include "platform/base/ui_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace activity_fake;
using namespace std::chrono_literals;

namespace {

class RemoteActivityTest : public ::testing::Test {
protected:
    // The dispatcher is installed for the fixture's lifetime so Subscribe can find a
    // user-interface thread; the destructor clears it so no later test sees a pointer to this
    // destroyed member.
    RemoteActivityTest() { platform::SetUiDispatcher(&ui); }
    ~RemoteActivityTest() override { platform::SetUiDispatcher(nullptr); }

    platform::QueuedUiDispatcher ui;
    ActivityProvider fake;
};

// Records completions and the thread they arrived on.
struct Listener final : IcAsyncCallNotify {
    explicit Listener(platform::QueuedUiDispatcher& ui) : ui(ui) {}
    void OnCompleted(HRESULT hr) override {
        codes.push_back(hr);
        // Stays true only while every completion so far arrived on the dispatcher's user-interface
        // thread; a single call from elsewhere latches it to false.
        onUiThread = onUiThread && ui.IsUiThread();
    }
    platform::QueuedUiDispatcher& ui;
    std::vector<HRESULT> codes;
    bool onUiThread = true;
};

// Runs the action and returns the exception of type E it throws. E is caught first, so an E
// derived from Exception is taken before the general handler. Any other Exception is recorded as a
// failure and rethrown, and an action that throws nothing records a failure and throws
// std::logic_error, so the caller never gets a value back.
template <class E, class F>
E Catch(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error;
    } catch (const Exception& other) {
        ADD_FAILURE() << "another exception: " << other.GetMessage();
        throw;
    }
    ADD_FAILURE() << "no exception";
    throw std::logic_error("no exception");
}

} // namespace

TEST_F(RemoteActivityTest, StartingPutsAFreshBracedGuidIntoTheActivityIdContextValue) {
    const auto first = fake.StartGetSize(true);
    // The fake keeps only the context of the most recent call, so each identifier is read right
    // after its own start.
    const std::string firstId = fake.provider.lastContext.at("ActivityId");
    const auto second = fake.StartGetSize(false);
    const std::string secondId = fake.provider.lastContext.at("ActivityId");

    EXPECT_EQ(fake.provider.CountCalls("ExecMethodAsync Tessaro_Repository.Name=\"alpha\".GetSize"), 2u);
    EXPECT_EQ(first->GetActivityId(), firstId);
    EXPECT_EQ(second->GetActivityId(), secondId);
    EXPECT_NE(firstId, secondId);
    for (const std::string& id : {firstId, secondId}) {
        // 38 characters is the braced textual form: 32 hex digits, four hyphens and the two
        // braces.
        ASSERT_EQ(id.size(), 38u) << id;
        EXPECT_EQ(id.front(), '{');
        EXPECT_EQ(id.back(), '}');
        EXPECT_TRUE(platform::ParseGuid(id)) << id;
    }
    // The boolean given to StartGetSize decides whether the activity reports progress.
    EXPECT_TRUE(first->HasProgress());
    EXPECT_FALSE(second->HasProgress());
}

TEST_F(RemoteActivityTest, StartFailuresAreRaisedAndAResultTypeNeedsAReader) {
    fake.provider.faults.push_back(CallFailure(WBEM_E_ACCESS_DENIED, "no", ExtendedError("Denied.", "", "", 3)));
    const auto denied = Catch<WMIClientException>([&] { fake.StartGetSize(true); });
    EXPECT_EQ(denied.GetDescription(), "Denied.");

    // Counting calls before the second start shows that a missing reader is refused locally,
    // before anything is sent.
    const std::size_t callsBefore = fake.provider.calls.size();
    const auto noReader = Catch<ComException>([&] {
        // A non-void result type given no reader function is refused with E_INVALIDARG.
        StartRemoteActivity<std::uint64_t>(fake.connection, fake.activityClass, kRepositoryPath, "GetSize", WMIObject(),
                                           true);
    });
    EXPECT_EQ(noReader.GetHResult(), E_INVALIDARG);
    EXPECT_EQ(fake.provider.calls.size(), callsBefore) << "nothing started on the server";
}

TEST_F(RemoteActivityTest, PollingAndResultFollowTheCall) {
    const auto activity = fake.StartGetSize(false);
    EXPECT_FALSE(activity->IsCompleted());
    // Asking for the result before the call has ended raises WBEM_E_INVALID_OPERATION rather than
    // waiting.
    EXPECT_EQ(Catch<ComException>([&] { activity->GetResult(); }).GetHResult(), WBEM_E_INVALID_OPERATION);

    // The value exceeds 32 bits, so the result must be carried as a full 64-bit integer.
    fake.CompleteGetSize(123456789012345u);
    EXPECT_TRUE(activity->IsCompleted());
    EXPECT_EQ(activity->GetResult(), 123456789012345u);
}

TEST_F(RemoteActivityTest, AFailedCallRaisesTheProvidersExplanation) {
    const auto activity = fake.StartGetSize(false);
    fake.FailCall(WBEM_E_FAILED, "The repository is locked.");
    // Both the poll and the result read raise the same exception, built from the extended error
    // that FailCall attaches.
    for (const auto& action : {std::function<void()>([&] { activity->IsCompleted(); }),
                               std::function<void()>([&] { activity->GetResult(); })}) {
        const auto failure = Catch<WMIClientException>(action);
        EXPECT_EQ(failure.GetHResult(), WBEM_E_FAILED);
        EXPECT_EQ(failure.GetDescription(), "The repository is locked.");
        EXPECT_EQ(failure.GetProbableReason(), 7u);
    }
}

TEST_F(RemoteActivityTest, AVoidActivityChecksTheOutcomeOnly) {
    auto activity = StartRemoteActivity<void>(fake.connection, fake.activityClass, kRepositoryPath,
                                              "CheckReplicationConsistency", WMIObject(), true);
    // Completes with the method's out-parameter object; the void activity has no reader, and
    // GetResult only checks that the call succeeded.
    fake.call->Complete(TessaroSchema().Get("Tessaro_Repository")->GetMethod("CheckReplicationConsistency").SpawnOutParameters());
    EXPECT_TRUE(activity->IsCompleted());
    activity->GetResult();
}

TEST_F(RemoteActivityTest, StatusAnswersAsTheServerReportsThem) {
    const auto activity = fake.StartGetSize(true);
    // Each case queues one answer that the fake returns to the next status query, then compares
    // what GetStatus makes of it.
    const struct {
        const char* what;
        StatusAnswer answer;
        std::optional<ActivityStatus> expected;
    } cases[] = {
        {"nothing to report", StatusAnswer::None(), std::nullopt},
        {"text and percentage", StatusAnswer::Report("Counting files", 40), ActivityStatus{"Counting files", 40}},
        {"NULL percentage", StatusAnswer::Report("Preparing", std::nullopt), ActivityStatus{"Preparing", -1}},
        {"zero percent", StatusAnswer::Report("", 0), ActivityStatus{"", 0}},
    };
    for (const auto& c : cases) {
        fake.statusAnswers.push_back(c.answer);
        EXPECT_EQ(activity->GetStatus(), c.expected) << c.what;
    }
    // A failing status query surfaces its code as a ComException.
    fake.statusAnswers.push_back(StatusAnswer::Fail(WBEM_E_ACCESS_DENIED));
    EXPECT_EQ(Catch<ComException>([&] { activity->GetStatus(); }).GetHResult(), WBEM_E_ACCESS_DENIED);

    // The first Cancel succeeds; once cancelFailure is set, the second one raises that code.
    activity->Cancel();
    fake.cancelFailure = WBEM_E_NOT_SUPPORTED;
    EXPECT_EQ(Catch<ComException>([&] { activity->Cancel(); }).GetHResult(), WBEM_E_NOT_SUPPORTED);
    // Five status queries and two cancels make seven requests, each carrying this activity's
    // identifier.
    EXPECT_EQ(fake.askedIds, std::vector<std::string>(7, activity->GetActivityId()));
}

TEST_F(RemoteActivityTest, ASubscriberIsToldOnceOnTheUiThread) {
    const auto good = fake.StartGetSize(false);
    Listener listener(ui);
    // Holding the returned subscription keeps the listener registered; nothing is delivered while
    // the call is still running.
    const auto subscription = good->Subscribe(listener);
    ui.RunPending();
    EXPECT_TRUE(listener.codes.empty()) << "still running";

    // Completion comes from another thread; RunUntil pumps the user-interface queue for up to five
    // seconds until the listener hears of it.
    std::thread([&] { fake.CompleteGetSize(1); }).join();
    ASSERT_TRUE(ui.RunUntil([&] { return !listener.codes.empty(); }, 5s));
    EXPECT_EQ(listener.codes, std::vector<HRESULT>{S_OK});
    EXPECT_TRUE(listener.onUiThread);

    // A call that has ended already is reported too, with its failure code.
    fake.call = std::make_shared<FakeCallResult>();
    fake.provider.asyncResult = fake.call;
    const auto failed = fake.StartGetSize(false);
    // The call fails before anyone subscribes, so Subscribe itself must report the stored outcome.
    fake.FailCall(WBEM_E_CALL_CANCELLED, "Cancelled.");
    Listener second(ui);
    const auto secondSubscription = failed->Subscribe(second);
    ASSERT_TRUE(ui.RunUntil([&] { return !second.codes.empty(); }, 5s));
    // One more short pump gives a duplicate notification the chance to arrive before the counts
    // are checked.
    ui.RunOne(50ms);
    EXPECT_EQ(second.codes, std::vector<HRESULT>{WBEM_E_CALL_CANCELLED});
    EXPECT_EQ(listener.codes.size(), 1u);
}

TEST_F(RemoteActivityTest, ADroppedSubscriptionMissesALateCompletion) {
    const auto activity = fake.StartGetSize(false);
    Listener listener(ui);
    auto subscription = activity->Subscribe(listener);
    subscription.reset(); // e.g. the page that waited was closed
    fake.CompleteGetSize(5);
    // Completion is still posted to the user-interface thread, but with the subscription gone the
    // delivery reaches no listener.
    EXPECT_TRUE(ui.RunOne(5s)) << "the worker still reports to the user-interface thread";
    ui.RunPending();
    EXPECT_TRUE(listener.codes.empty());
    EXPECT_TRUE(activity->IsCompleted()) << "the call itself is unaffected";
}

TEST_F(RemoteActivityTest, SubscribingWithoutAUiThreadFails) {
    const auto activity = fake.StartGetSize(false);
    // Clearing the dispatcher before Subscribe makes it raise E_UNEXPECTED, because completion
    // would have no user-interface thread to be delivered on.
    platform::SetUiDispatcher(nullptr);
    Listener listener(ui);
    EXPECT_EQ(Catch<ComException>([&] { activity->Subscribe(listener); }).GetHResult(), E_UNEXPECTED);
    fake.CompleteGetSize(0);
}

#ifdef TESSARO_HAVE_PROVIDER
#include "manager/client/async_call_monitor_headless.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

namespace {

// Activities of the real provider (on a temporary root, with its test-only classes), waited for
// by the headless monitor.
class RemoteActivityRealProvider : public ::testing::Test {
protected:
    // Members, including the in-process server and its locator, are built before this body runs,
    // so the locator is installed before the connection opens. The destructor removes both global
    // hooks before the members they point to are destroyed.
    RemoteActivityRealProvider() {
        platform::SetUiDispatcher(&ui);
        platform::wmi::SetLocator(&locator);
        connection.Connect("\\\\.\\root\\Tessaro", RPC_C_IMP_LEVEL_IMPERSONATE);
    }
    ~RemoteActivityRealProvider() override {
        platform::wmi::SetLocator(nullptr);
        platform::SetUiDispatcher(nullptr);
    }

    // Starts the diagnostic Sleep method with progress enabled; the reader turns the
    // out-parameters' ReturnValue into the activity's result.
    std::unique_ptr<CRemoteActivity<std::uint32_t>> StartSleep(std::uint32_t milliseconds, std::uint32_t steps) {
        WMIObject in = connection.GetClass("Tessaro_Diagnostics").GetMethodParameters("Sleep");
        in.SetUInt32("Milliseconds", milliseconds);
        in.SetUInt32("Steps", steps);
        return StartRemoteActivity<std::uint32_t>(connection, activityClass, "Tessaro_Diagnostics", "Sleep", in, true,
                                                  [](const WMIObject& out) { return out.GetUInt32("ReturnValue"); });
    }

    // Short polling keeps the tests quick and the timeout bounds a run that never ends; cancel
    // makes the monitor request cancellation as soon as it starts.
    static HeadlessAsyncCallMonitor::Options Options(bool cancel) {
        HeadlessAsyncCallMonitor::Options options;
        options.pollInterval = 20ms;
        options.cancelAtStart = cancel;
        options.timeout = 20s;
        return options;
    }

    testing_support::TempRoot root;
    // Static because it is called from the initializer of server, before the fixture object is
    // complete; test mode provides the test-only classes used below.
    static provider::ProviderOptions ServerOptions(const std::filesystem::path& folder) {
        provider::ProviderOptions options;
        options.root = folder / "root";
        options.testMode = true;
        return options;
    }

    testing_support::TempDir temp;
    // Declared after temp, whose folder it uses, and before locator, which refers to it; member
    // order is construction order.
    provider::Provider server{ServerOptions(temp.path())};
    provider::InProcessLocator locator{server};
    platform::QueuedUiDispatcher ui;
    WMIConnection connection;
    // Follows connection, which it refers to.
    WMIClassCache activityClass{"Tessaro_Activity", &connection};
};

} // namespace

TEST_F(RemoteActivityRealProvider, ProgressIsReportedUntilTheCallEnds) {
    const auto activity = StartSleep(400, 4);
    HeadlessAsyncCallMonitor monitor(ui, Options(false));
    // Run returns only after the call ends and collects each status it polled along the way.
    monitor.Run(*activity);
    // The test expects the step count back as the result.
    EXPECT_EQ(activity->GetResult(), 4u);
    ASSERT_FALSE(monitor.Statuses().empty());
    for (const ActivityStatus& status : monitor.Statuses()) {
        EXPECT_TRUE(status.description == "Starting" || status.description.starts_with("Step ")) << status.description;
        EXPECT_GE(status.percent, 0);
        EXPECT_LE(status.percent, 100);
    }
}

TEST_F(RemoteActivityRealProvider, ACancelledActivityEndsWithTheCancellationFailure) {
    // A twenty-second sleep cancelled at start must end well under ten seconds, which shows the
    // cancel cut the call short; the monitor must have asked to cancel exactly once.
    const auto activity = StartSleep(20000, 200);
    HeadlessAsyncCallMonitor monitor(ui, Options(true));
    const auto started = std::chrono::steady_clock::now();
    try {
        monitor.Run(*activity);
        FAIL() << "no failure";
    } catch (const ComException& failure) {
        EXPECT_EQ(failure.GetHResult(), WBEM_E_CALL_CANCELLED) << failure.GetMessage();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(monitor.CancelRequests(), 1);
}

TEST_F(RemoteActivityRealProvider, AFailingMethodRaisesItsExtendedError) {
    WMIObject in = connection.GetClass("Tessaro_Diagnostics").GetMethodParameters("Fail");
    in.SetString("Description", "The disk is full.");
    in.SetUInt32("ProbableReason", 4);
    // Runs without progress; the description and probable reason given to Fail must come back on
    // the WMIClientException.
    auto activity = StartRemoteActivity<void>(connection, activityClass, "Tessaro_Diagnostics", "Fail", in, false);
    HeadlessAsyncCallMonitor monitor(ui, Options(false));
    try {
        monitor.Run(*activity);
        FAIL() << "no failure";
    } catch (const WMIClientException& failure) {
        EXPECT_EQ(failure.GetDescription(), "The disk is full.");
        EXPECT_EQ(failure.GetProbableReason(), 4u);
    }
}
#endif
