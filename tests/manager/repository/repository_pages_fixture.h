#pragma once

// The pages of a repository's property sheet over the real provider: a repository made through
// the model, its folder on disk, the page in a sheet as the console opens it, and a way to let the
// test decide when background completions arrive.

#include "manager/client/model.h"
#include "platform/base/ui_thread.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/ui/property_page.h"
#include "platform/ui/property_sheet.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <filesystem>
#include <memory>
#include <string>

namespace repository_test {

/// Holds back the completions of background calls for its lifetime: they wait in `queue` until
/// the test pumps it, whatever the Qt event loop does meanwhile.
class HeldCompletions {
public:
    HeldCompletions() : previous_(platform::CurrentUiDispatcher()) { platform::SetUiDispatcher(&queue); }
    ~HeldCompletions() { platform::SetUiDispatcher(previous_); }
    HeldCompletions(const HeldCompletions&) = delete;
    HeldCompletions& operator=(const HeldCompletions&) = delete;

    platform::QueuedUiDispatcher queue;

private:
    platform::UiDispatcher* previous_;
};

class RepositoryPagesTest : public accounts_test::AccountsTest {
protected:
    /// The repository's folder, found from the drive path in the model's record.
    std::filesystem::path FolderOf(const std::string& repository) {
        const RemoteRepositoryInfo info = model_->GetRepository(repository);
        EXPECT_TRUE(info.path.has_value()) << repository;
        const auto local = platform::ToLocalPath(platform::CurrentDriveMap(), info.path.value_or(""));
        EXPECT_TRUE(local.has_value()) << info.path.value_or("");
        return local.value_or(std::filesystem::path());
    }

    /// Puts `page` (owned by the test) into a new sheet and opens it as the console would, without
    /// a modal run; the page is the current one.
    platform::PropertySheet& OpenInSheet(platform::PropertyPage& page) {
        sheet_ = std::make_unique<platform::PropertySheet>();
        sheet_->AddPage(page);
        sheet_->PrepareModal();
        return *sheet_;
    }

    std::unique_ptr<platform::PropertySheet> sheet_;
};

} // namespace repository_test
