/*
 * Tests KnownFolderPath, which maps a folder ID to a directory built from HOME, the XDG variables,
 * the user-dirs.dirs file, TMPDIR and TESSARO_ROOT, and which can also verify or create the
 * folder. The fixture points HOME into a TempRoot and unsets the other variables so the host's
 * settings cannot leak in; ScopedEnv puts them back afterwards. Path turns a failure into "error
 * N", so one EXPECT_EQ compares both outcomes.
 */
#include "platform/shell/known_folders.h"
#include "platform/base/system_root.h"

#include "platform/base/win32_error.h"
#include "tests/platform/shell/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A temporary root with HOME and every XDG variable pointing into it.
class KnownFolders : public ::testing::Test {
protected:
    KnownFolders() {
        env.set("HOME", home())
            .unset("XDG_DATA_HOME")
            .unset("XDG_STATE_HOME")
            .unset("XDG_DOCUMENTS_DIR")
            .unset("XDG_DESKTOP_DIR")
            .unset("XDG_DOWNLOAD_DIR")
            .unset("TMPDIR");
    }
    std::string home() const { return (root.path() / "home").string(); }
    std::string config() const { return (root.path() / "config").string(); }  // XDG_CONFIG_HOME of TempRoot

    // KF_FLAG_DONT_VERIFY is the default so folders that do not exist yet still give their paths.
    static std::string Path(const KnownFolderId& id, std::uint32_t flags = KF_FLAG_DONT_VERIFY) {
        std::string path;
        const auto error = KnownFolderPath(id, flags, path);
        return error == ERROR_SUCCESS ? path : "error " + std::to_string(error);
    }

    testing_support::TempRoot root;
    ScopedEnv env;
};

} // namespace

TEST_F(KnownFolders, DefaultsFollowTheHomeFolderAndTheRoot) {
    // The ProgramData and Program Files expectations sit under the root folder of the TempRoot.
    const std::string rootPath = (root.path() / "root").string();
    const struct {
        KnownFolderId id;
        std::string path;
    } cases[] = {
        {FOLDERID_Profile, home()},
        {FOLDERID_Desktop, home() + "/Desktop"},
        {FOLDERID_Documents, home() + "/Documents"},
        {FOLDERID_Downloads, home() + "/Downloads"},
        {FOLDERID_RoamingAppData, home() + "/.local/share"},
        {FOLDERID_LocalAppData, home() + "/.local/state"},
        {FOLDERID_Temp, "/tmp"},
        {FOLDERID_ProgramData, rootPath + "/ProgramData"},
        {FOLDERID_ProgramFiles, rootPath + "/Program Files"},
        {FOLDERID_ComputerFolder, "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(Path(c.id), c.path) << GuidToString(c.id);

    // With TESSARO_ROOT unset, SystemRoot falls back to the tessaro folder under the home data
    // directory.
    env.unset("TESSARO_ROOT");
    EXPECT_EQ(platform::SystemRoot().string(), home() + "/.local/share/tessaro");
}

TEST_F(KnownFolders, HonoursTheXdgVariablesAndUserDirs) {
    // Entries here are read from the config folder: $HOME is expanded, a trailing slash is dropped
    // (/srv/docs/ gives /srv/docs), and a relative entry is ignored.
    root.write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                        "XDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n"
                                        "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                        "XDG_DOWNLOAD_DIR=\"relative/ignored\"\n"
                                        "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    // Absolute values are used with any trailing slash removed, while a relative XDG_STATE_HOME
    // falls back to the home default.
    env.set("XDG_DATA_HOME", "/data/home/")
        .set("XDG_STATE_HOME", "relative/state")  // not absolute: ignored
        .set("XDG_DOWNLOAD_DIR", "/env/downloads")
        .set("TMPDIR", "/var/tmp")
        .set("TESSARO_ROOT", "/opt/root/");
    const struct {
        KnownFolderId id;
        std::string path;
    } cases[] = {
        {FOLDERID_Desktop, home() + "/Work Desk"},
        {FOLDERID_Documents, "/srv/docs"},
        {FOLDERID_Downloads, "/env/downloads"},
        {FOLDERID_RoamingAppData, "/data/home"},
        {FOLDERID_LocalAppData, home() + "/.local/state"},
        {FOLDERID_Temp, "/var/tmp"},
        {FOLDERID_ProgramData, "/opt/root/ProgramData"},
    };
    for (const auto& c : cases) EXPECT_EQ(Path(c.id), c.path) << GuidToString(c.id);
}

TEST_F(KnownFolders, VerifiesOrCreatesOnRequest) {
    // Flags 0 ask for verification: a missing folder gives ERROR_FILE_NOT_FOUND, and a plain file
    // in its place gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(Path(FOLDERID_Documents, 0), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    root.write("home/Desktop", "a file, not a folder");
    EXPECT_EQ(Path(FOLDERID_Desktop, 0), "error " + std::to_string(ERROR_PATH_NOT_FOUND));

    const std::string documents = home() + "/Documents";
    // KF_FLAG_CREATE makes the folder with mode 0700, so the verifying call afterwards succeeds.
    EXPECT_EQ(Path(FOLDERID_Documents, KF_FLAG_CREATE), documents);
    struct stat info {};
    ASSERT_EQ(stat(documents.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(Path(FOLDERID_Documents, 0), documents);

    // An ID that no known folder uses is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(Path(MakeGuid("{00000000-1111-2222-3333-444444444444}")), "error " + std::to_string(ERROR_INVALID_PARAMETER));
}
