/*
 * Tests drive-letter path handling: parsing and normalising drive paths, joining path pieces,
 * recognising network paths, translating between drive paths and local folders through an
 * InMemoryDriveMap, and looking a drive path up on disk. Each test builds its own map except
 * DefaultFollowsTheSystemRoot. That test checks the process-wide map returned by CurrentDriveMap,
 * and it ends with SetDriveMap(nullptr) so later tests see the default map again.
 */
#include "platform/fs/drive_path.h"
#include "platform/base/system_root.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::InMemoryDriveMap;
using platform::PathLookup;

namespace {

std::string Parsed(std::string_view text) {
    const auto path = platform::ParseDrivePath(text);
    return path ? platform::FormatDrivePath(*path) : "<none>";
}

} // namespace

// Leading .. segments are dropped at the root rather than rejected, so "C:\..\..\etc\passwd" stays
// on drive C. Drive-relative, network, rooted and non-letter forms are refused, as is any path
// with |, ?, a second colon or a tab in a segment.
TEST(ParseDrivePath, Forms) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"C:", "C:\\"},
        {"c:\\", "C:\\"},
        {"C:/data/repos", "C:\\data\\repos"},
        {"d:\\a\\\\b/c\\", "D:\\a\\b\\c"},
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\..\\etc\\passwd", "C:\\etc\\passwd"},
        {"C:\\a\\..\\..", "C:\\"},
        {"C:\\name with blanks\\\xC3\xA9t\xC3\xA9", "C:\\name with blanks\\\xC3\xA9t\xC3\xA9"},
        {"C:relative", "<none>"},
        {"relative\\path", "<none>"},
        {"\\\\server\\share", "<none>"},
        {"\\rooted", "<none>"},
        {"1:\\x", "<none>"},
        {"C:\\a|b", "<none>"},
        {"C:\\what?", "<none>"},
        {"C:\\x\\y:z", "<none>"},
        {"C:\\tab\there", "<none>"},
        {"", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.text;
    // The name holds only valid letters, so this path is refused for its length alone: three
    // characters of prefix plus kMaxDrivePathLength letters.
    EXPECT_EQ(Parsed("C:\\" + std::string(platform::kMaxDrivePathLength, 'a')), "<none>");
}

TEST(JoinWindowsPath, ExactlyOneSeparator) {
    // Separators meeting at the join collapse to one, so "C:\a\\" and "\b" give a single backslash
    // between a and b. An empty side yields the other side unchanged, with no separator added.
    EXPECT_EQ(platform::JoinWindowsPath("C:\\a\\\\", "\\b"), "C:\\a\\b");
    EXPECT_EQ(platform::JoinWindowsPath("a", "b"), "a\\b");
    EXPECT_EQ(platform::JoinWindowsPath("", "b"), "b");
    EXPECT_EQ(platform::JoinWindowsPath("a", ""), "a");
}

TEST(IsNetworkPath, Forms) {
    EXPECT_TRUE(platform::IsNetworkPath("\\\\server\\share"));
    // Two backslashes alone, or three in a row, leave no server name, so neither counts as a
    // network path.
    EXPECT_FALSE(platform::IsNetworkPath("\\\\"));
    EXPECT_FALSE(platform::IsNetworkPath("\\\\\\x"));
    EXPECT_FALSE(platform::IsNetworkPath("C:\\x"));
}

TEST(DriveTranslation, BothWays) {
    InMemoryDriveMap map;
    // Letters are accepted in either case and a trailing slash on the folder is not kept. Drive
    // D's folder lies inside drive C's, so the reverse translations below must choose between
    // overlapping mappings.
    map.Map('c', "/srv/drive_c/");
    map.Map('D', "/srv/drive_c/nested");
    EXPECT_EQ(platform::ToLocalPath(map, "C:\\Repositories\\r1"), std::filesystem::path("/srv/drive_c/Repositories/r1"));
    EXPECT_EQ(platform::ToLocalPath(map, "c:"), std::filesystem::path("/srv/drive_c"));
    // Dot-dot segments are resolved on the drive path before mapping, so they cannot climb out of
    // the drive's folder.
    EXPECT_EQ(platform::ToLocalPath(map, "C:\\..\\..\\etc"), std::filesystem::path("/srv/drive_c/etc"));
    // An unmapped letter, or text that is not a drive path, gives an empty result.
    EXPECT_FALSE(platform::ToLocalPath(map, "E:\\x"));
    EXPECT_FALSE(platform::ToLocalPath(map, "x"));

    EXPECT_EQ(platform::ToDrivePath(map, "/srv/drive_c/a/b"), "C:\\a\\b");
    EXPECT_EQ(platform::ToDrivePath(map, "/srv/drive_c"), "C:\\");
    EXPECT_EQ(platform::ToDrivePath(map, "/srv/drive_c/nested/x"), "D:\\x"); // the deeper drive wins
    // Reverse translation resolves . and .. in the local path first, and a backslash inside a
    // local name becomes a separator in the drive path.
    EXPECT_EQ(platform::ToDrivePath(map, "/srv/drive_c/a/../b/./c"), "C:\\b\\c");
    EXPECT_EQ(platform::ToDrivePath(map, "/srv/drive_c/new\\name"), "C:\\new\\name");
    // Each of these gives no drive path: leaving the folder, sharing only a name prefix with it
    // (drive_cx), containing a character drive paths forbid, or climbing out through backslash
    // segments.
    EXPECT_FALSE(platform::ToDrivePath(map, "/srv/drive_c/../etc"));
    EXPECT_FALSE(platform::ToDrivePath(map, "/srv/drive_cx"));
    EXPECT_FALSE(platform::ToDrivePath(map, "/srv/drive_c/bad:name"));
    EXPECT_FALSE(platform::ToDrivePath(map, "/srv/drive_c/a\\..\\..\\x"));
    EXPECT_FALSE(platform::ToDrivePath(map, "relative/path"));
}

TEST(DriveMap, MappingRules) {
    InMemoryDriveMap map;
    // Map throws invalid_argument for a non-letter drive and for a relative folder. Mapping one
    // letter twice in different case replaces the folder instead of adding a drive, and Drives
    // reports the letter in upper case.
    EXPECT_THROW(map.Map('1', "/x"), std::invalid_argument);
    EXPECT_THROW(map.Map('C', "relative"), std::invalid_argument);
    map.Map('d', "/d");
    map.Map('C', "/c1");
    map.Map('c', "/c2");
    ASSERT_EQ(map.Drives().size(), 2u);
    EXPECT_EQ(map.Drives()[0].letter, 'C');
    EXPECT_EQ(map.Folder('C'), std::filesystem::path("/c2"));
    map.Unmap('C');
    EXPECT_FALSE(map.Folder('c'));
}

TEST(DriveMap, DefaultFollowsTheSystemRoot) {
    // TempRoot points the system root at a temporary folder while it lives, and the default map
    // puts drive C in that root's drive_c subfolder.
    testing_support::TempRoot root;
    EXPECT_EQ(platform::SystemRoot(), (root.path() / "root").lexically_normal());
    EXPECT_EQ(platform::CurrentDriveMap().Folder('C'), root.path() / "root" / "drive_c");

    InMemoryDriveMap installed;
    installed.Map('Z', "/z");
    // An installed map replaces the default completely, so C is unmapped while it is in place;
    // nullptr goes back to the default.
    platform::SetDriveMap(&installed);
    EXPECT_FALSE(platform::CurrentDriveMap().Folder('C'));
    platform::SetDriveMap(nullptr);
    EXPECT_TRUE(platform::CurrentDriveMap().Folder('C'));
}

TEST(LookupDrivePath, Outcomes) {
    testing_support::TempDir dir;
    dir.write("c/folder/file.txt", "x");
    InMemoryDriveMap map;
    // Drive C maps onto the temporary folder's c subfolder, which holds folder/file.txt.
    map.Map('C', dir.path() / "c");

    auto lookup = platform::LookupDrivePath(map, "C:\\folder");
    EXPECT_EQ(lookup.status, PathLookup::Status::Found);
    EXPECT_TRUE(lookup.isFolder);
    lookup = platform::LookupDrivePath(map, "C:/folder/file.txt");
    EXPECT_EQ(lookup.status, PathLookup::Status::Found);
    EXPECT_FALSE(lookup.isFolder);
    EXPECT_EQ(lookup.local, dir.path() / "c" / "folder" / "file.txt");
    EXPECT_EQ(platform::LookupDrivePath(map, "C:\\folder\\missing").status, PathLookup::Status::NotFound);
    // A path that continues below a file is NotFound, like a missing entry or an unmapped drive.
    // Only text that is not a drive path at all, including a network path, gives NotAPath.
    EXPECT_EQ(platform::LookupDrivePath(map, "C:\\folder\\file.txt\\below").status, PathLookup::Status::NotFound);
    EXPECT_EQ(platform::LookupDrivePath(map, "Q:\\folder").status, PathLookup::Status::NotFound);
    EXPECT_EQ(platform::LookupDrivePath(map, "folder").status, PathLookup::Status::NotAPath);
    EXPECT_EQ(platform::LookupDrivePath(map, "\\\\server\\share").status, PathLookup::Status::NotAPath);

    if (geteuid() != 0) { // root reads through any permission
        ::chmod((dir.path() / "c" / "folder").c_str(), 0);
        lookup = platform::LookupDrivePath(map, "C:\\folder\\file.txt");
        ::chmod((dir.path() / "c" / "folder").c_str(), 0755);
        EXPECT_EQ(lookup.status, PathLookup::Status::Failed);
        EXPECT_EQ(lookup.error, E_ACCESSDENIED);
    }
}
