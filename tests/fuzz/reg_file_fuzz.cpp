// Registry .reg import on arbitrary text, applied to the hives of a private root: a malformed
// text fails with a line and message, never a crash.

#include "fuzz_input.h"

#include "platform/registry/reg_file.h"

#include <cstdlib>
#include <filesystem>

namespace {

// The hives live in a root of this process, removed when it ends.
struct PrivateRoot {
    PrivateRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-fuzz-root-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
        ::setenv("TESSARO_ROOT", pattern.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    }
    ~PrivateRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PrivateRoot root;
    platform::registry::ImportError error;
    const std::uint32_t status = platform::registry::ImportRegText(fuzz::Text(data, size), error);
    if (status != 0 && error.message.empty()) std::abort();
    return 0;
}
