// Work folders left by a killed provider are taken over; those of a provider at work are not.

#include "provider/handlers/work_folder.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace crash_test {
namespace {

namespace fs = std::filesystem;

TEST(WorkFolderRecovery, TakesOnlyTheFoldersNoLivingProviderHolds) {
    testing_support::TempDir temp;
    const fs::path root = temp.path();
    provider::WorkFolder live(root, "renaming");
    live.WriteNote("old\nnew");
    // Left by a provider that died: the final name, nobody holds its lock.
    const fs::path abandoned = root / ".deleting-0123456789abcdef";
    fs::create_directories(abandoned / "repository" / "db");
    std::ofstream(abandoned / "note") << "doomed";
    // ... with a folder of its change beside it (a hot copy being handed over).
    std::ofstream(abandoned / "companion") << ".backup-copy-42";
    fs::create_directories(root / ".backup-copy-42" / "repository");
    // Left by a provider that died while making it, and folders that are no work folders.
    const fs::path making = root / ".new~0123456789abcdef";
    fs::create_directories(making);
    for (const char* other : {".keep-me", ".new-0123456789ABCDEF", "repo-0123456789abcdef"}) {
        fs::create_directories(root / other);
    }

    std::vector<std::string> seen;
    provider::WorkFolder::RecoverAbandoned(root, [&](provider::WorkFolder& work) {
        seen.push_back(work.Purpose() + ":" + work.Note() + (work.HasRepository() ? " with a repository" : ""));
    });

    EXPECT_EQ(seen, std::vector<std::string>{"deleting:doomed with a repository"});
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(root / ".backup-copy-42"));
    EXPECT_TRUE(fs::exists(live.Repository().parent_path())) << "a folder in use was taken";
    EXPECT_EQ(live.Note(), "old\nnew");
    EXPECT_FALSE(fs::exists(making));
    for (const char* other : {".keep-me", ".new-0123456789ABCDEF", "repo-0123456789abcdef"}) {
        EXPECT_TRUE(fs::exists(root / other)) << other;
    }
}

} // namespace
} // namespace crash_test
