#pragma once

// Small helpers of the fixtures that run outside programs (servers, their tools).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testing_support {

/// The full path of the installed program `name` in the usual system folders. Throws
/// std::runtime_error saying that scripts/install-deps installs `packages` when it is missing.
inline std::string FindInstalledProgram(const char* name, const char* packages) {
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error(std::string(name) + " is missing: scripts/install-deps installs " + packages);
}

/// The last 2000 characters of a file (a log's tail for an error message); empty when unreadable.
inline std::string FileTail(const std::filesystem::path& file) {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

} // namespace testing_support
