/*
 * Creates temporary folders and, for TempRoot, points process environment variables at subfolders
 * of one for the object's lifetime, saving each variable's earlier value or absence in the
 * constructor and putting it back in the destructor. Saved values live in members, except
 * XDG_RUNTIME_DIR's, kept in a static map keyed by object address under a mutex. Because setenv
 * and unsetenv change process-wide state, overlapping TempRoots restore the original values only
 * when destroyed in reverse order of creation.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so destruction never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    // Binary mode writes content byte for byte; an existing file is truncated.
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
}

// Leaves saved and had untouched when the variable is unset, so had keeps its false default.
static void remember(const char* name, std::string& saved, bool& had) {
    if (const char* value = std::getenv(name)) {
        saved = value;
        had = true;
    }
}

static void restore(const char* name, const std::string& saved, bool had) {
    // A variable that was absent is removed, not set empty.
    if (had) setenv(name, saved.c_str(), 1);
    else unsetenv(name);
}

// XDG_RUNTIME_DIR as each TempRoot found it (kept here rather than in the class so that its
// layout, which every test sees, stays as it is).
static std::mutex savedRuntimeMutex;
static std::map<const TempRoot*, std::optional<std::string>> savedRuntime;

TempRoot::TempRoot() {
    remember("TESSARO_ROOT", savedRoot_, hadRoot_);
    remember("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
    std::filesystem::create_directories(path() / "root");
    std::filesystem::create_directories(path() / "config");
    setenv("TESSARO_ROOT", (path() / "root").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), 1);
    remember("TESSARO_HKCU", savedHkcu_, hadHkcu_);
    unsetenv("TESSARO_HKCU");
    // The console's update check goes to a loopback port where nothing listens, never outside.
    remember("TESSARO_UPDATE_URL", savedUpdateUrl_, hadUpdateUrl_);
    setenv("TESSARO_UPDATE_URL", kUnreachableUpdateService, 1);
    // Per-user runtime files (such as shared ssh connections) stay in the folder too.
    {
        std::lock_guard lock(savedRuntimeMutex);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // Absence is stored as nullopt, so the destructor can tell unset from set to an empty
        // value.
        savedRuntime[this] = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    }
    std::filesystem::create_directories(path() / "runtime");
    // owner_all replaces every permission bit, leaving the folder to its owner alone.
    std::filesystem::permissions(path() / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (path() / "runtime").c_str(), 1);
}

TempRoot::~TempRoot() {
    restore("TESSARO_ROOT", savedRoot_, hadRoot_);
    restore("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
    restore("TESSARO_HKCU", savedHkcu_, hadHkcu_);
    restore("TESSARO_UPDATE_URL", savedUpdateUrl_, hadUpdateUrl_);
    // Only an object found in the map restores XDG_RUNTIME_DIR; its entry is erased so the map
    // does not grow.
    std::lock_guard lock(savedRuntimeMutex);
    if (const auto saved = savedRuntime.find(this); saved != savedRuntime.end()) {
        restore("XDG_RUNTIME_DIR", saved->second.value_or(""), saved->second.has_value());
        savedRuntime.erase(saved);
    }
}

} // namespace testing_support
