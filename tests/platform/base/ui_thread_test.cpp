/*
 * Tests UI-thread dispatch: PostToUiThread queues work on the installed dispatcher from any thread
 * and RunUntil runs it on the pumping thread; also missing versus empty entries in the string
 * table and the scripted RecordingPresenter.
 */
#include "platform/base/presenter.h"
#include "platform/base/string_table.h"
#include "platform/base/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(UiThread, WorkPostedFromWorkersRunsOnThePumpingThread) {
    platform::QueuedUiDispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    std::atomic<int> ranOnUi{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            EXPECT_FALSE(dispatcher.IsUiThread());
            for (int j = 0; j < 25; ++j)
                platform::PostToUiThread([&] { ranOnUi += dispatcher.IsUiThread() ? 1 : 0; });
        });
    // Each of the 4 workers posts 25 items that add one only when run on the UI thread, so
    // reaching 100 proves every item ran there.
    EXPECT_TRUE(dispatcher.RunUntil([&] { return ranOnUi == 100; }, std::chrono::seconds(10)));
    for (auto& worker : workers) worker.join();
    platform::SetUiDispatcher(nullptr);
    EXPECT_FALSE(platform::PostToUiThread([] {})) << "nothing installed, nothing posted";
}

TEST(StringTable, TellsMissingFromEmpty) {
    // 9002 is registered with empty text, so FindString returns "" for it but nullopt for the
    // unregistered 9003, which LoadString turns into "".
    platform::RegisterStrings({{9001, "Nine thousand one"}, {9002, ""}});
    EXPECT_EQ(platform::LoadString(9001), "Nine thousand one");
    EXPECT_EQ(platform::FindString(9002), std::optional<std::string>(""));
    EXPECT_EQ(platform::FindString(9003), std::nullopt);
    EXPECT_EQ(platform::LoadString(9003), "");
}

TEST(RecordingPresenter, RecordsAndAnswersFromItsScript) {
    platform::RecordingPresenter presenter;
    // Answer scripts only the next reply; after it, replies take the first button, IDYES here and
    // 100 for the task dialog, and all three calls are recorded.
    presenter.Answer(platform::IDNO);
    EXPECT_EQ(platform::CurrentPresenter().MessageBox(nullptr, "Delete?", "Caption", platform::MB_YESNO), platform::IDNO);
    EXPECT_EQ(platform::CurrentPresenter().MessageBox(nullptr, "Again?", "Caption", platform::MB_YESNO), platform::IDYES)
        << "unscripted answers take the first button";
    platform::TaskDialogSpec taskDialog;
    taskDialog.buttons = {{100, "&Retry"}, {101, "&Skip"}};
    EXPECT_EQ(platform::CurrentPresenter().TaskDialog(nullptr, taskDialog, {}).button, 100);
    ASSERT_EQ(presenter.count(), 3u);
    EXPECT_EQ(presenter.entries()[0].text, "Delete?");
    EXPECT_EQ(presenter.last().taskDialog.buttons.size(), 2u);
}
