/*
 * Tests for CMessageOnlyWindow with a queued UI dispatcher installed for the lifetime of each
 * test. Post may be called from any thread, but it only queues the message. The subscriber
 * receives messages, in posting order, when the UI thread runs the queue with RunPending. Message
 * numbers are offsets from kWmUser, bounded so that the sum stays within 0xFFFF. Messages still
 * queued when the window is destroyed are dropped, and creation fails off the UI thread or when no
 * dispatcher is set.
 */
#include "manager/client/message_only_window.h"

#include "manager/client/exception.h"
#include "platform/base/ui_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Subscriber final : IcMsgOnlyWindowSubscriber {
    explicit Subscriber(platform::QueuedUiDispatcher& ui) : ui(ui) {}
    // Records every message. onUiThread turns false for good if any message arrives on another
    // thread.
    void OnMessage(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) override {
        messages.emplace_back(code, wParam, lParam);
        onUiThread = onUiThread && ui.IsUiThread();
    }
    platform::QueuedUiDispatcher& ui;
    std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t>> messages;
    bool onUiThread = true;
};

class MessageOnlyWindowTest : public ::testing::Test {
protected:
    // The dispatcher is installed for exactly the fixture's lifetime, so the global never points
    // to a destroyed object. ui is declared before subscriber, which holds a reference to it.
    MessageOnlyWindowTest() { platform::SetUiDispatcher(&ui); }
    ~MessageOnlyWindowTest() override { platform::SetUiDispatcher(nullptr); }

    platform::QueuedUiDispatcher ui;
    Subscriber subscriber{ui};
};

} // namespace

TEST_F(MessageOnlyWindowTest, WorkerMessagesReachTheSubscriberOnTheUiThreadInOrder) {
    CMessageOnlyWindow window(subscriber);
    std::thread worker([&] {
        EXPECT_TRUE(window.Post(1, 10, -1));
        EXPECT_TRUE(window.Post(2, 20, 2));
        // kWmUser plus this number equals 0xFFFF, the highest accepted message. One more makes
        // Post return false.
        EXPECT_TRUE(window.Post(0xFFFF - kWmUser, 0, 0)) << "the last message number";
        EXPECT_FALSE(window.Post(0xFFFF - kWmUser + 1)) << "beyond the message range";
    });
    worker.join();
    EXPECT_TRUE(subscriber.messages.empty()) << "nothing runs before the user-interface thread pumps";
    // subscriber.onUiThread staying true confirms that the thread calling RunPending counts as the
    // UI thread.
    ui.RunPending();
    using M = std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t>;
    EXPECT_EQ(subscriber.messages, (std::vector<M>{{1, 10, -1}, {2, 20, 2}, {0xFFFF - kWmUser, 0, 0}}));
    EXPECT_TRUE(subscriber.onUiThread);
}

TEST_F(MessageOnlyWindowTest, MessagesPendingAtDestructionAreDropped) {
    {
        CMessageOnlyWindow window(subscriber);
        window.Post(7);
    }
    // The queued task still runs, so RunPending reports 1. Because the window no longer exists,
    // the subscriber receives nothing.
    EXPECT_EQ(ui.RunPending(), 1u);
    EXPECT_TRUE(subscriber.messages.empty());
}

TEST_F(MessageOnlyWindowTest, CreationNeedsTheUiThread) {
    // Returns the context of the Win32Exception from construction, or "created" when construction
    // succeeds.
    auto creationFailure = [&] {
        try {
            CMessageOnlyWindow window(subscriber);
        } catch (const Win32Exception& failure) {
            return failure.GetContext();
        }
        return std::string("created");
    };
    std::string otherThread;
    // The first attempt is made from a fresh thread while the dispatcher is set, and the second
    // from the test thread with no dispatcher. Both must fail with the same context.
    std::thread([&] { otherThread = creationFailure(); }).join();
    EXPECT_EQ(otherThread, "Cannot create message only window");

    platform::SetUiDispatcher(nullptr);
    EXPECT_EQ(creationFailure(), "Cannot create message only window");
}
