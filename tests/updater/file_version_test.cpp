#include "tests/updater/updater_test_support.h"
#include "updater/UMain.h"
#include "updater/Utils/FileVersion.h"

#include <gtest/gtest.h>

#include <filesystem>

using updater_testing::TTempFolder;

TEST(FileVersion, ReadsTheNoteOfBuiltPrograms)
{
    const struct {
        const char* path;
        const char* version;
    } cases[] = {
        {KORIN_TEST_UPDATER, KORIN_TEST_UPDATER_VERSION},
        {KORIN_TEST_UPDATER_NEXT, KORIN_TEST_UPDATER_NEXT_VERSION},
        {KORIN_TEST_APP_V4, "4.2.0.7"},
        {KORIN_TEST_APP_V5, "5.1.0.0"},
        {KORIN_TEST_APP_V10, "10.0.3.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TFKorinLiveUpdate::GetFileVersion(QString::fromUtf8(c.path)), QString::fromUtf8(c.version)) << c.path;
    }
}

TEST(FileVersion, FilesWithoutAReadableNoteHaveNone)
{
    TTempFolder folder;
    std::string updater = updater_testing::ReadText(KORIN_TEST_UPDATER);
    // The updater must be larger than 4 KiB, so its 200-byte prefix below is a cut-off program.
    ASSERT_GT(updater.size(), 4096u);
    const auto truncated = folder.write("truncated", updater.substr(0, 200));
    const auto script = folder.write("script.sh", "#!/bin/sh\necho hi\n");
    // Seven header bytes plus 57 filler bytes make 64 bytes: a file that starts like a program but
    // has nothing after its header.
    const auto fakeHeader = folder.write("header-only", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\xff'));
    // A missing path, a folder and a system shell must give no version either.
    const std::filesystem::path cases[] = {truncated, script, fakeHeader, folder.path() / "missing", folder.path(),
                                           "/bin/sh"};
    for (const auto& path : cases) {
        EXPECT_FALSE(ReadFileVersion(QString::fromStdString(path.string())).has_value()) << path;
        EXPECT_EQ(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(path.string())), QStringLiteral("0.0.0.0"));
    }
}

TEST(FileVersion, FoundThroughTheNoteSegmentWhenTheSectionTableIsGone)
{
    TTempFolder folder;
    std::string program = updater_testing::ReadText(KORIN_TEST_APP_V5);
    // This check guarantees the file has the 64-bit layout that the offset cleared on the next
    // line assumes.
    ASSERT_EQ(program.compare(0, 5, "\x7f" "ELF\x02"), 0);
    program.replace(0x28, 8, std::string(8, '\0')); // e_shoff of a 64-bit file
    const auto stripped = folder.write("stripped", program);
    EXPECT_EQ(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(stripped.string())), QStringLiteral("5.1.0.0"));
}
