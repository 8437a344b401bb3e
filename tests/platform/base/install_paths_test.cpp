// How installed programs find each other and which root they serve.

#include "platform/base/install_paths.h"
#include "platform/base/system_root.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

// FindShippedFile looks beside the calling program first, then in the other installed folder, and
// only then at a non-empty build path; with an empty build path and no file found it returns the
// name beside the program anyway.
TEST(InstallPaths, ShippedFilesAreFoundBesideThenAcrossTheInstalledFolders) {
    testing_support::TempRoot temp;
    const fs::path prefix = temp.path() / "usr";
    // Empty files suffice, since only whether a file exists decides the lookup.
    temp.write("usr/bin/tessaro-provider", "");
    temp.write("usr/bin/both", "");
    temp.write("usr/lib/tessaro/tessaro-service", "");
    temp.write("usr/lib/tessaro/both", "");
    temp.write("usr/lib/tessaro/mod_authn_tessaro.so", "");
    const fs::path bin = prefix / "bin", helpers = prefix / "lib" / "tessaro";

    struct Case {
        fs::path from;
        const char* name;
        const char* buildPath;
        fs::path expected;
    };
    const Case cases[] = {
        {bin, "tessaro-service", "/build/tessaro-service", helpers / "tessaro-service"},
        {bin, "mod_authn_tessaro.so", nullptr, helpers / "mod_authn_tessaro.so"},
        {helpers, "tessaro-provider", nullptr, bin / "tessaro-provider"},
        {bin, "both", nullptr, bin / "both"},          // beside the program wins
        {helpers, "both", nullptr, helpers / "both"},
        {bin, "missing", "/build/missing", "/build/missing"},
        {bin, "missing", "", bin / "missing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FindShippedFile(c.name, c.buildPath, c.from), c.expected) << c.name << " from " << c.from;
    }
}

// SystemRootFor returns the system server's root only for programs in the installed bin or helper
// folder, trailing slash allowed, and only when provider.db exists there; the build tree, other
// folders or a bare root give the per-user folder, and TESSARO_ROOT set to /srv/tessaro is
// returned as is.
TEST(InstallPaths, InstalledProgramsServeTheSystemServerOnceItIsInstalled) {
    testing_support::TempRoot temp;
    // XDG_DATA_HOME points into the temporary tree, so the per-user fallback is a known path and
    // the real home is untouched.
    const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
    const fs::path perUser = temp.path() / "data" / "tessaro";
    const fs::path installed = temp.path() / "installed";
    const fs::path bare = temp.path() / "bare";
    temp.write("installed/provider.db", "");
    fs::create_directories(bare);
    const fs::path build = temp.path() / "build" / "provider";

    struct Case {
        const char* environmentRoot;
        fs::path programFolder;
        fs::path systemServerRoot;
        fs::path expected;
    };
    // The expected root depends on both the folder and whether provider.db was written: installed
    // has it, bare does not.
    const Case cases[] = {
        {"", "/usr/bin", installed, installed},
        {"", "/usr/lib/tessaro", installed, installed},
        {"", "/usr/bin/", installed, installed},
        {"", platform::InstalledBinFolder(), installed, installed},
        {"", "/usr/bin", bare, perUser},     // no system server installed
        {"", build, installed, perUser},     // a program of the build tree
        {"", "/opt/bin", installed, perUser},
        {"/srv/tessaro", "/usr/bin", installed, "/srv/tessaro"},
    };
    for (const Case& c : cases) {
        const ScopedEnv root("TESSARO_ROOT", c.environmentRoot);
        EXPECT_EQ(platform::SystemRootFor(c.programFolder, c.systemServerRoot), c.expected)
            << "from " << c.programFolder << " with TESSARO_ROOT=" << c.environmentRoot;
    }
}

// MachineHiveRootFor gives the system server's root only to uid 0; uid 1000 gets the per-user
// folder even with provider.db present, unless TESSARO_ROOT is set.
TEST(InstallPaths, OnlyRootKeepsItsMachineHivesInTheSystemServersRoot) {
    testing_support::TempRoot temp;
    const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
    const fs::path perUser = temp.path() / "data" / "tessaro";
    const fs::path installed = temp.path() / "installed";
    temp.write("installed/provider.db", "");

    struct Case {
        const char* environmentRoot;
        uid_t user;
        fs::path expected;
    };
    const Case cases[] = {
        {"", 0, installed},
        {"", 1000, perUser},  // an administrator reaching the system server through its socket
        {"/srv/tessaro", 1000, "/srv/tessaro"},
    };
    for (const Case& c : cases) {
        const ScopedEnv root("TESSARO_ROOT", c.environmentRoot);
        EXPECT_EQ(platform::MachineHiveRootFor("/usr/bin", installed, c.user), c.expected)
            << "uid " << c.user << " with TESSARO_ROOT=" << c.environmentRoot;
    }
}

} // namespace
