/*
 * Tests the shell helpers against desktop conventions: known folders found through HOME,
 * XDG_DATA_HOME and a user-dirs file written under a temporary root; targets and log folders
 * handed to an opener script named by TESSARO_OPENER; clear failures when PATH holds no tools; and
 * the offset of a path's name part. EnvOverride changes one environment variable for a scope, and
 * WaitForFile waits for the record the detached opener writes.
 */
#include "manager/client/exception.h"
#include "manager/client/shell_helpers.h"

#include "platform/base/win32_error.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Points an environment variable elsewhere for the object's lifetime.
class EnvOverride {
public:
    // Any value already set is saved before it is overwritten (setenv's last argument 1), so the
    // destructor can put it back.
    EnvOverride(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        // had_ is kept apart from saved_ because an empty saved_ cannot tell an unset variable
        // from one set to "". The destructor removes a variable that was unset instead of leaving
        // it empty.
        had_ = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~EnvOverride() {
        if (had_) setenv(name_, saved_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

// Waits (at most a few seconds) for a detached program to leave its record.
std::string WaitForFile(const fs::path& path) {
    // 500 tries 10 ms apart bound the wait to about five seconds. A record counts only once it
    // ends in a newline, so a file caught half written is read again.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (!text.str().empty() && text.str().back() == '\n') return text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace

TEST(KnownFolderPath, HonoursXdgFoldersAndReportsFailures) {
    testing_support::TempRoot root;
    EnvOverride home("HOME", (root.path() / "home").string());
    EnvOverride data("XDG_DATA_HOME", (root.path() / "data").string());
    root.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");

    // The documents folder comes from the user-dirs entry with $HOME expanded. KF_FLAG_DONT_VERIFY
    // lets it be returned although home/Papers was never created.
    EXPECT_EQ(KnownFolderPath(platform::FOLDERID_Documents, platform::KF_FLAG_DONT_VERIFY),
              (root.path() / "home/Papers").string());
    // KF_FLAG_CREATE makes the roaming data folder, taken from XDG_DATA_HOME, exist afterwards, as
    // the next check sees.
    EXPECT_EQ(KnownFolderPath(platform::FOLDERID_RoamingAppData, platform::KF_FLAG_CREATE),
              (root.path() / "data").string());
    EXPECT_TRUE(fs::is_directory(root.path() / "data"));
    try {
        // Without flags the folder is verified, and the missing Papers folder fails as a
        // ComException carrying ERROR_FILE_NOT_FOUND.
        KnownFolderPath(platform::FOLDERID_Documents, 0);
        ADD_FAILURE() << "a missing folder was verified";
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetContext(), "Cannot get known folder path");
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
    }
}

TEST(OpenWithShell, HandsTheTargetToTheOpener) {
    testing_support::TempRoot root;
    const auto record = root.path() / "opened";
    // The opener writes its first argument and a newline to the record. Quoting "$1" keeps any
    // shell characters in the target literal.
    const auto opener = root.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    EnvOverride use("TESSARO_OPENER", opener.string());

    // The & and $(id) must arrive unchanged, showing that the target is passed as one argument and
    // not evaluated by a shell.
    EXPECT_TRUE(OpenWithShell("https://example.com/?a=1&b=$(id)"));
    EXPECT_EQ(WaitForFile(record), "https://example.com/?a=1&b=$(id)\n");
    EXPECT_FALSE(OpenWithShell(""));

    // The event viewer opens the server's log folder through the same opener.
    fs::create_directories(root.path() / "root/logs/TessaroServer");
    // The old record is removed so that WaitForFile sees only what the next opening writes.
    fs::remove(record);
    // An empty computer name opens the local log folder root/logs/<source>. A remote computer name
    // returns false.
    EXPECT_TRUE(OpenEventViewer("", "TessaroServer"));
    EXPECT_EQ(WaitForFile(record), (root.path() / "root/logs/TessaroServer").string() + "\n");
    EXPECT_FALSE(OpenEventViewer("elsewhere.example", "TessaroServer"));
}

TEST(ShellHelpers, MissingDesktopToolsRaiseClearFailures) {
    testing_support::TempRoot root;
    // With PATH pointing at an empty folder and TESSARO_TERMINAL blank, no helper program can be
    // found.
    EnvOverride path("PATH", root.path().string());  // nothing installed
    EnvOverride terminal("TESSARO_TERMINAL", "");
    try {
        OpenControlPanelItem("Microsoft.WindowsFirewall");
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetContext(), "Cannot open control panel");
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
    }
    try {
        // An item name the helper does not know fails with E_INVALIDARG, unlike the missing-tool
        // case above.
        OpenControlPanelItem("Microsoft.Unknown");
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    }
    try {
        OpenToolsShell("/opt/tessaro/tsrovars.sh", "");
        ADD_FAILURE();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot find a terminal emulator");
    }
}

TEST(FileNameOffset, FindsTheNamePart) {
    // The name starts after the last slash or backslash, or after a drive colon:
    // "C:\\dir\\file.txt" gives 7 and "C:file" gives 2. Trailing separators stay part of the name,
    // so "C:\\dir\\" gives 3 and "dir//" gives 0.
    const struct {
        const char* path;
        std::size_t offset;
    } cases[] = {
        {"C:\\dir\\file.txt", 7}, {"C:\\dir\\", 3},   {"file", 0},        {"C:file", 2},     {"/srv/repos/x", 11},
        {"\\\\srv\\share", 6},    {"a/b\\c", 4},      {"", 0},            {"dir//", 0},      {"C:\\dir\\\\x", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameOffset(c.path), c.offset) << c.path;
}
